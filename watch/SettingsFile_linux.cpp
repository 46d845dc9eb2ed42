// The settings file's system part on Linux (and any POSIX system): the XDG
// configuration directory, and plain descriptors for reading and for the
// atomic replace (mkstemp, fsync, rename, then fsync of the directory so the
// rename itself survives a power cut). Every error is turned into words here,
// from errno, once.

#include "SettingsFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The system's words for an errno value. Callers copy errno first: building
// the rest of a message may change it.
std::string Reason(int error) {
    return std::generic_category().message(error);
}

// Closes a descriptor on every path.
class TDescriptor {
public:
    explicit TDescriptor(int fd) : Fd(fd) {}
    ~TDescriptor() {
        if (Fd >= 0)
            ::close(Fd);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return Fd; }
    // Closes now, for the caller to see close's own error (a delayed write
    // error on some file systems).
    int Close() {
        const int result = ::close(Fd);
        Fd = -1;
        return result;
    }

private:
    int Fd;
};

// Creates dir and its missing parents, each owner-only, as the XDG directories
// are meant to be.
std::optional<std::string> MakeDirectories(const fs::path& dir) {
    std::vector<fs::path> missing;
    for (fs::path at = dir; !at.empty(); at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return PathText(at) + " is not a directory";
            break;
        }
        if (const int error = errno; error != ENOENT)
            return "cannot reach " + PathText(at) + ": " + Reason(error);
        missing.push_back(at);
        if (at == at.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), 0700) != 0)
            if (const int error = errno; error != EEXIST)
                return "cannot create " + PathText(*it) + ": " + Reason(error);
    return std::nullopt;
}

std::optional<std::string> WriteAll(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            return Reason(error);
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return std::nullopt;
}

} // namespace

std::optional<fs::path> UserConfigDirectory() {
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return fs::path(config);
    const char* home = std::getenv("HOME");
    if (!home || home[0] == '\0') {
        const passwd* user = ::getpwuid(::getuid());
        home = user ? user->pw_dir : nullptr;
    }
    if (!home || home[0] == '\0')
        return std::nullopt;
    return fs::path(home) / ".config";
}

std::string PathText(const fs::path& path) {
    return path.string();
}

TFileRead ReadFileUpTo(const fs::path& file, std::size_t limit) {
    TFileRead result;
    // Not blocking, so a pipe in the file's place cannot hold the start-up.
    TDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.Get() < 0) {
        const int error = errno;
        result.State = error == ENOENT ? TFileRead::TState::Missing : TFileRead::TState::Failed;
        result.Error = Reason(error);
        return result;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
        const int error = errno;
        result.State = TFileRead::TState::Failed;
        result.Error = Reason(error);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.State = TFileRead::TState::Failed;
        result.Error = S_ISDIR(info.st_mode) ? "it is a directory" : "it is not a regular file";
        return result;
    }
    // One byte past the limit tells a file of exactly the limit from a longer one.
    std::string bytes(limit + 1, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd.Get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue; // Interrupted before anything was read: read again.
        if (got < 0) {
            const int error = errno;
            result.State = TFileRead::TState::Failed;
            result.Error = Reason(error);
            return result;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    result.State = TFileRead::TState::Read;
    result.Truncated = filled > limit;
    bytes.resize(result.Truncated ? limit : filled);
    result.Bytes = std::move(bytes);
    return result;
}

std::optional<std::string> ReplaceFileAtomically(const fs::path& file, std::string_view contents) {
    const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    if (auto failure = MakeDirectories(dir))
        return failure;

    std::string pattern = (dir / ("." + file.filename().string() + ".XXXXXX")).string();
    TDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.Get() < 0) {
        const int error = errno;
        return "cannot create a temporary file in " + PathText(dir) + ": " + Reason(error);
    }
    const fs::path temporary = pattern;
    // Each step that fails takes the temporary file away again.
    const auto failed = [&](const char* doing, const std::string& reason) {
        ::unlink(temporary.c_str());
        return std::string(doing) + " " + PathText(temporary) + ": " + reason;
    };
    if (auto failure = WriteAll(fd.Get(), contents))
        return failed("cannot write", *failure);
    if (::fsync(fd.Get()) != 0) {
        const int error = errno;
        return failed("cannot flush", Reason(error));
    }
    if (fd.Close() != 0) {
        const int error = errno;
        return failed("cannot write", Reason(error));
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int error = errno;
        return failed("cannot rename into place", Reason(error));
    }
    // The rename is only lasting once the directory is on the disk too; the
    // new file is in place either way, so a failure here is not reported.
    TDescriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.Get() >= 0)
        ::fsync(dirFd.Get());
    return std::nullopt;
}

std::optional<std::string> RemoveFileIfThere(const fs::path& file) {
    if (::unlink(file.c_str()) != 0)
        if (const int error = errno; error != ENOENT)
            return "cannot remove " + PathText(file) + ": " + Reason(error);
    return std::nullopt;
}
