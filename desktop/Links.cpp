/*
 * Parses the UTF-8 address into a QUrl for Qt's desktop services.
 */
#include "Links.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

void OpenAddress(const std::string& address) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}
