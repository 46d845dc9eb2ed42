#include "FormPictures.h"

#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyle>

#include <cstddef>
#include <utility>

namespace {

// One of the program's PNG pictures, read by Qt's built-in PNG reader. A
// reader left to detect the format (as QIcon::addFile and QPixmap's
// constructor leave it) loads every installed image format plugin and asks
// each one about the file first; named as PNG with detection off, it asks none.
QPixmap ReadPng(const QString& file) {
    QImageReader reader(file, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

// Gives a label its picture when it first shows rather than at start: the
// about page's icon is seldom seen.
class TPictureOnFirstShow : public QObject {
public:
    TPictureOnFirstShow(QLabel* label, QString file)
        : QObject(label), Label(label), File(std::move(file)) {
        Label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == Label && event->type() == QEvent::Show && Label->pixmap().isNull()) {
            Label->setPixmap(ReadPng(File));
            Label->removeEventFilter(this);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLabel* Label;
    QString File;
};

} // namespace

// The Fusion style draws each group box's frame from a picture it loads by
// name, and loading by name makes Qt load every installed image format plugin
// (GIF, ICO, JPEG and their libraries) to ask each about the file first. Read
// here by the built-in PNG reader and put in the pixmap cache under the key
// QPixmap::load files it under (its path, its modification time and size in
// seconds and bytes, each byte low digit first, and the plain pixmap type), the
// frame draws the same picture without a plugin. Should a later Qt file it
// under another key, the style loads it as before: the window test checks
// that no plugin is loaded.
void CacheGroupBoxFrame(const QStyle* style) {
    if (!style || style->name() != QLatin1String("fusion"))
        return;
    const QFileInfo info(
        QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png"));
    if (!info.exists())
        return;
    const auto hex = [](auto value) {
        QString digits;
        for (std::size_t byte = 0; byte < sizeof(value); ++byte) {
            const auto bits = static_cast<unsigned>((value >> (8 * byte)) & 0xffu);
            digits += QLatin1Char("0123456789abcdef"[bits & 0xfu]);
            digits += QLatin1Char("0123456789abcdef"[bits >> 4]);
        }
        return digits;
    };
    const QString key = QStringLiteral("qt_pixmap") + info.absoluteFilePath() +
                        hex(static_cast<quint32>(info.lastModified().toSecsSinceEpoch())) +
                        hex(static_cast<quint64>(info.size())) + hex(quint32{0});
    QPixmap cached;
    if (!QPixmapCache::find(key, &cached))
        QPixmapCache::insert(key, ReadPng(info.filePath()));
}

// The window's own icon: the sizes a window frame and a task switcher show.
// Qt decodes every size it is given, and under X11 sends them all to the
// server as the window appears; the desktop finds the large ones itself, in
// the installed icon theme, through the desktop id.
QIcon ProgramIconSet() {
    QIcon icon;
    for (int size : {16, 24, 32, 48})
        icon.addPixmap(ReadPng(QStringLiteral(":/icons/%1/dunvelo.png").arg(size)));
    return icon;
}

void SetPictureOnFirstShow(QLabel* label, const QString& file) {
    new TPictureOnFirstShow(label, file);
}
