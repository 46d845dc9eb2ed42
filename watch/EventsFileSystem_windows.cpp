// The events file's system calls on Windows, and where the file goes by default.
//
// The file is opened with every sharing mode, so the user can read it while
// dunvelo runs and a second dunvelo can rename it when it grows too large, and
// without an inheritable handle, so programs dunvelo starts do not get it. Each
// write names the end of the file as its offset, which appends atomically as
// FILE_APPEND_DATA would, yet keeps the GENERIC_WRITE access FlushFileBuffers
// asks for. The file and its directories take the access rules of the user's
// local application data folder they are made in.

#include "EventsFile.h"
#include "EventsFileSystem.h"

#include <cstdlib>
#include <windows.h>

namespace EventsFileSystem {

namespace {

std::wstring Wide(const std::string& text) {
    if (text.empty())
        return {};
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                              length);
    return wide;
}

std::string Utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                              length, nullptr, nullptr);
    return narrow;
}

// The system's sentence for an error, without its closing full stop and line
// break, so that it reads as the end of the report's line.
std::string Reason(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr)
        return "error " + std::to_string(error);
    std::wstring sentence(text, length);
    ::LocalFree(text);
    while (!sentence.empty() &&
           (sentence.back() == L'\r' || sentence.back() == L'\n' || sentence.back() == L'.'))
        sentence.pop_back();
    return Utf8(sentence);
}

std::wstring ParentOf(const std::wstring& path) {
    const auto separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring(L".") : path.substr(0, separator);
}

// Creates directory and its missing parents. A component that is there but is
// no directory fails as ERROR_DIRECTORY.
DWORD MakeDirectories(const std::wstring& directory) {
    if (::CreateDirectoryW(directory.c_str(), nullptr))
        return 0;
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = ::GetFileAttributesW(directory.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return ::GetLastError();
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ERROR_DIRECTORY;
    }
    const std::wstring parent = ParentOf(directory);
    if (error != ERROR_PATH_NOT_FOUND || parent == directory)
        return error;
    if (const DWORD parentError = MakeDirectories(parent); parentError != 0)
        return parentError;
    if (::CreateDirectoryW(directory.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS)
        return 0;
    return ::GetLastError();
}

HANDLE OpenWith(const std::wstring& path, DWORD disposition) {
    return ::CreateFileW(path.c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE AsHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

std::string TAppendFile::Open(const std::string& path, bool& created) {
    Close();
    created = false;
    const std::wstring widePath = Wide(path);
    HANDLE file = OpenWith(widePath, OPEN_EXISTING);
    DWORD error = file == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        if (const DWORD made = MakeDirectories(ParentOf(widePath)); made != 0)
            return Reason(made);
        file = OpenWith(widePath, CREATE_NEW);
        error = file == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
        created = error == 0;
        // Another process made it in between: it is there now, which is all we need.
        if (error == ERROR_FILE_EXISTS) {
            file = OpenWith(widePath, OPEN_EXISTING);
            error = file == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
        }
    }
    if (error != 0)
        return Reason(error);
    Handle = reinterpret_cast<std::intptr_t>(file);
    return {};
}

void TAppendFile::Close() {
    if (AsHandle(Handle) != INVALID_HANDLE_VALUE)
        ::CloseHandle(AsHandle(Handle));
    Handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

std::string TAppendFile::Size(std::uintmax_t& size) const {
    LARGE_INTEGER length{};
    if (!::GetFileSizeEx(AsHandle(Handle), &length))
        return Reason(::GetLastError());
    size = static_cast<std::uintmax_t>(length.QuadPart);
    return {};
}

std::string TAppendFile::Write(std::string_view bytes, std::size_t& written) {
    written = 0;
    while (written < bytes.size()) {
        // Both offsets all ones: at the end of the file, whoever moved it.
        OVERLAPPED atEnd{};
        atEnd.Offset = 0xFFFFFFFF;
        atEnd.OffsetHigh = 0xFFFFFFFF;
        const std::size_t left = bytes.size() - written;
        const DWORD part = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD done = 0;
        if (!::WriteFile(AsHandle(Handle), bytes.data() + written, part, &done, &atEnd))
            return Reason(::GetLastError());
        if (done == 0)
            return Reason(ERROR_DISK_FULL);
        written += done;
    }
    return {};
}

std::string TAppendFile::Truncate(std::uintmax_t size) {
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFilePointerEx(AsHandle(Handle), position, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(AsHandle(Handle)))
        return Reason(::GetLastError());
    return {};
}

std::string TAppendFile::Sync() {
    if (!::FlushFileBuffers(AsHandle(Handle)))
        return Reason(::GetLastError());
    return {};
}

std::string Replace(const std::string& from, const std::string& to) {
    if (!::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return Reason(::GetLastError());
    return {};
}

std::string SyncDirectoryOf(const std::string&) {
    // NTFS keeps directory entries in its own journal; there is nothing to flush.
    return {};
}

bool LocalTime(std::time_t moment, std::tm& local) {
    return ::localtime_s(&local, &moment) == 0;
}

} // namespace EventsFileSystem

std::string DefaultEventsFilePath() {
    const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
    if (local == nullptr || local[0] == L'\0')
        return {};
    return EventsFileSystem::Utf8(local) + "\\dunvelo\\events.log";
}
