// The settings file's system part on Windows: %APPDATA% read as wide text, so
// a user name outside the ANSI code page still leads to the right folder, and
// the Win32 file calls for reading and for the atomic replace (a new file,
// FlushFileBuffers, then MoveFileExW with MOVEFILE_REPLACE_EXISTING and
// MOVEFILE_WRITE_THROUGH). Every error is turned into words here, from
// GetLastError, once.

#include "SettingsFile.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>

namespace fs = std::filesystem;

namespace {

// The system's words for a Win32 error code, without the closing line break.
std::string Reason(DWORD error) {
    char* buffer = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text =
        length > 0 && buffer ? std::string(buffer, length) : "error " + std::to_string(error);
    if (buffer)
        ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    return text;
}

// Closes a handle on every path.
class THandle {
public:
    explicit THandle(HANDLE handle) : Handle(handle) {}
    ~THandle() {
        if (Handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(Handle);
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return Handle; }
    bool Close() {
        const BOOL closed = ::CloseHandle(Handle);
        Handle = INVALID_HANDLE_VALUE;
        return closed != 0;
    }

private:
    HANDLE Handle;
};

std::optional<std::string> MakeDirectories(const fs::path& dir) {
    std::error_code error;
    if (fs::is_directory(dir, error))
        return std::nullopt;
    fs::create_directories(dir, error);
    if (error)
        return "cannot create " + PathText(dir) + ": " + error.message();
    return std::nullopt;
}

} // namespace

std::optional<fs::path> UserConfigDirectory() {
    const wchar_t* appData = ::_wgetenv(L"APPDATA");
    if (!appData || appData[0] == L'\0')
        return std::nullopt;
    return fs::path(appData);
}

std::string PathText(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

TFileRead ReadFileUpTo(const fs::path& file, std::size_t limit) {
    TFileRead result;
    THandle handle(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle.Get() == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // Before the first save even the program's folder is missing.
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        result.State = missing ? TFileRead::TState::Missing : TFileRead::TState::Failed;
        result.Error = Reason(error);
        return result;
    }
    if (::GetFileType(handle.Get()) != FILE_TYPE_DISK) {
        result.State = TFileRead::TState::Failed;
        result.Error = "it is not a regular file";
        return result;
    }
    // One byte past the limit tells a file of exactly the limit from a longer one.
    std::string bytes(limit + 1, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(bytes.size() - filled);
        if (!::ReadFile(handle.Get(), bytes.data() + filled, want, &got, nullptr)) {
            const DWORD error = ::GetLastError();
            result.State = TFileRead::TState::Failed;
            result.Error = Reason(error);
            return result;
        }
        if (got == 0)
            break;
        filled += got;
    }
    result.State = TFileRead::TState::Read;
    result.Truncated = filled > limit;
    bytes.resize(result.Truncated ? limit : filled);
    result.Bytes = std::move(bytes);
    return result;
}

std::optional<std::string> ReplaceFileAtomically(const fs::path& file, std::string_view contents) {
    const fs::path dir = file.parent_path().empty() ? fs::path(L".") : file.parent_path();
    if (auto failure = MakeDirectories(dir))
        return failure;

    // The process id keeps two running copies from sharing a temporary file;
    // CREATE_NEW refuses one left behind by a copy that died.
    const fs::path temporary = dir / (file.filename().wstring() + L"." +
                                      std::to_wstring(::GetCurrentProcessId()) + L".tmp");
    THandle handle(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle.Get() == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return "cannot create " + PathText(temporary) + ": " + Reason(error);
    }
    // Each step that fails takes the temporary file away again.
    const auto failed = [&](const char* doing, DWORD error) {
        handle.Close();
        ::DeleteFileW(temporary.c_str());
        return std::string(doing) + " " + PathText(temporary) + ": " + Reason(error);
    };
    while (!contents.empty()) {
        DWORD written = 0;
        if (!::WriteFile(handle.Get(), contents.data(), static_cast<DWORD>(contents.size()),
                         &written, nullptr))
            return failed("cannot write", ::GetLastError());
        contents.remove_prefix(written);
    }
    if (!::FlushFileBuffers(handle.Get()))
        return failed("cannot flush", ::GetLastError());
    if (!handle.Close()) {
        const DWORD error = ::GetLastError();
        ::DeleteFileW(temporary.c_str());
        return "cannot write " + PathText(temporary) + ": " + Reason(error);
    }
    if (!::MoveFileExW(temporary.c_str(), file.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = ::GetLastError();
        ::DeleteFileW(temporary.c_str());
        return "cannot rename into place " + PathText(temporary) + ": " + Reason(error);
    }
    return std::nullopt;
}

std::optional<std::string> RemoveFileIfThere(const fs::path& file) {
    if (!::DeleteFileW(file.c_str())) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)
            return "cannot remove " + PathText(file) + ": " + Reason(error);
    }
    return std::nullopt;
}
