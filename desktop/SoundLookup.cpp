// Finding the alert sound: a file beside the user (the working directory) wins,
// so that a sound of one's own replaces the shipped one without installing
// anything; otherwise the shipped sound is found where the program's data was
// installed, through the XDG data directories, as desktop menus start programs
// from the home directory or from "/".

#include "AlertSound.h"

#include <QStandardPaths>
#include <QString>

#include <filesystem>
#include <system_error>

namespace {

const QString DataFolder = QStringLiteral("dunvelo");

bool IsThere(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

} // namespace

std::string FindSoundFile(const std::string& fileName, std::vector<std::string>* searched) {
    if (IsThere(fileName))
        return fileName;
    const QString relative = DataFolder + u'/' + QString::fromStdString(fileName);
    const QString installed = QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative);
    if (!installed.isEmpty())
        return installed.toStdString();

    if (searched != nullptr) {
        searched->clear();
        std::error_code error;
        const auto here = std::filesystem::current_path(error);
        searched->push_back(error ? std::string(".") : here.string());
        for (const QString& dir :
             QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
            searched->push_back((dir + u'/' + DataFolder).toStdString());
    }
    return "";
}
