#pragma once

// The window's pictures, read without loading any image format plugin: the
// program's icon, the about page's picture (when it is first shown), and the
// frame the Fusion style draws group boxes with.

#include <QIcon>
#include <QString>

class QLabel;
class QStyle;

// The window's own icon: the sizes a window frame and a task switcher show.
QIcon ProgramIconSet();
// Gives the label the picture in file when it is first shown.
void SetPictureOnFirstShow(QLabel* label, const QString& file);
// Puts Fusion's group-box frame in the pixmap cache, read by the built-in PNG
// reader, so that drawing a group box loads no image format plugin.
void CacheGroupBoxFrame(const QStyle* style);
