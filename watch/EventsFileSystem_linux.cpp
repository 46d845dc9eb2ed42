// The events file's system calls on Linux, and where the file goes by default.
//
// The file is opened O_APPEND, so two dunvelo processes writing the same file
// interleave whole writes rather than overwrite each other, and O_CLOEXEC, so a
// program dunvelo starts (a browser, a sound player) does not inherit it. It is
// created 0600 and its directories 0700: the log names the user's interfaces
// and addresses, which are nobody else's business, and the XDG base directory
// rules ask for 0700 on the state directory.

#include "EventsFile.h"
#include "EventsFileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace EventsFileSystem {

namespace {

std::string Reason(int error) {
    return std::system_category().message(error);
}

std::string ParentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// mkdir -p with mode 0700 for every directory it makes. A component that is
// there but is no directory fails as ENOTDIR, the way open would say it.
int MakeDirectories(const std::string& directory) {
    if (::mkdir(directory.c_str(), 0700) == 0)
        return 0;
    int error = errno;
    if (error == EEXIST) {
        struct stat status {};
        if (::stat(directory.c_str(), &status) != 0)
            return errno;
        return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
    }
    const std::string parent = ParentOf(directory);
    if (error != ENOENT || parent == directory)
        return error;
    if (const int parentError = MakeDirectories(parent); parentError != 0)
        return parentError;
    if (::mkdir(directory.c_str(), 0700) == 0 || errno == EEXIST)
        return 0;
    return errno;
}

constexpr int AppendFlags = O_WRONLY | O_APPEND | O_CLOEXEC;

} // namespace

std::string TAppendFile::Open(const std::string& path, bool& created) {
    Close();
    created = false;
    int fd = ::open(path.c_str(), AppendFlags);
    if (fd < 0 && errno == ENOENT) {
        if (const int error = MakeDirectories(ParentOf(path)); error != 0)
            return Reason(error);
        fd = ::open(path.c_str(), AppendFlags | O_CREAT | O_EXCL, 0600);
        created = fd >= 0;
        // Another process made it in between: it is there now, which is all we need.
        if (fd < 0 && errno == EEXIST)
            fd = ::open(path.c_str(), AppendFlags);
    }
    if (fd < 0)
        return Reason(errno);
    Handle = fd;
    return {};
}

void TAppendFile::Close() {
    if (Handle >= 0)
        ::close(static_cast<int>(Handle));
    Handle = -1;
}

std::string TAppendFile::Size(std::uintmax_t& size) const {
    struct stat status {};
    if (::fstat(static_cast<int>(Handle), &status) != 0)
        return Reason(errno);
    size = static_cast<std::uintmax_t>(status.st_size);
    return {};
}

std::string TAppendFile::Write(std::string_view bytes, std::size_t& written) {
    written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::write(static_cast<int>(Handle), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Reason(errno);
        }
        // A regular file takes at least one byte or says why not; zero would
        // loop forever, so it counts as a full disk.
        if (n == 0)
            return Reason(ENOSPC);
        written += static_cast<std::size_t>(n);
    }
    return {};
}

std::string TAppendFile::Truncate(std::uintmax_t size) {
    if (::ftruncate(static_cast<int>(Handle), static_cast<off_t>(size)) != 0)
        return Reason(errno);
    return {};
}

std::string TAppendFile::Sync() {
    if (::fsync(static_cast<int>(Handle)) != 0)
        return Reason(errno);
    return {};
}

std::string Replace(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return Reason(errno);
    return {};
}

std::string SyncDirectoryOf(const std::string& path) {
    const int fd = ::open(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Reason(errno);
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    return result == 0 ? std::string() : Reason(error);
}

bool LocalTime(std::time_t moment, std::tm& local) {
    return ::localtime_r(&moment, &local) != nullptr;
}

} // namespace EventsFileSystem

std::string DefaultEventsFilePath() {
    // A relative XDG_STATE_HOME is invalid by the XDG rules and is ignored, as
    // an empty one is.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return std::string(state) + "/dunvelo/events.log";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0')
        return {};
    return std::string(home) + "/.local/state/dunvelo/events.log";
}
