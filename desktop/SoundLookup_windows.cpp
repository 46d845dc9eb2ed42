// Finding the alert sound on Windows: a file in the working directory wins, so
// that a sound of one's own replaces the shipped one; otherwise the one the
// installer put beside the program, in the folder of the executable.

#include "AlertSound.h"
#include "WindowsText.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

namespace {

bool IsThere(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

// The folder of this program's executable, or an empty path when the system
// does not say.
std::filesystem::path ProgramFolder() {
    // Paths may be longer than MAX_PATH: grow the buffer until the name fits.
    std::wstring name(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 8; ++attempt) {
        const DWORD length =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0)
            return {};
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name).parent_path();
        }
        name.resize(name.size() * 2);
    }
    return {};
}

std::string Text(const std::filesystem::path& path) {
    return Utf8(path.native());
}

} // namespace

std::string FindSoundFile(const std::string& fileName, std::vector<std::string>* searched) {
    const std::filesystem::path name(Utf16(fileName));
    if (IsThere(name))
        return fileName;
    const std::filesystem::path folder = ProgramFolder();
    if (!folder.empty() && IsThere(folder / name))
        return Text(folder / name);

    if (searched != nullptr) {
        searched->clear();
        std::error_code error;
        const auto here = std::filesystem::current_path(error);
        searched->push_back(error ? std::string(".") : Text(here));
        if (!folder.empty())
            searched->push_back(Text(folder));
    }
    return "";
}
