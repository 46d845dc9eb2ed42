#pragma once

// A private directory under $TMPDIR (or /tmp) for one test's daemons, sockets
// and files, removed with everything in it when the object goes out of scope.
// The Windows build's tests (run under Wine) get one under the system's
// temporary folder, its path written with forward slashes like the Linux one.
//
//     TempDir dir("logind");          // e.g. /tmp/dunvelo-logind-AbC123
//     std::string conf = dir.File("bus.conf");

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

class TempDir {
public:
    explicit TempDir(const std::string& purpose = "test") {
#ifdef _WIN32
        const auto base = std::filesystem::temp_directory_path();
        static unsigned next = 0;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const auto candidate = base / ("dunvelo-" + purpose + "-" +
                                           std::to_string(::_getpid()) + "-" +
                                           std::to_string(next++));
            if (std::filesystem::create_directory(candidate))
                path_ = candidate.lexically_normal().generic_string();
        }
        if (path_.empty())
            throw std::runtime_error("cannot create a temporary directory under " + base.string());
#else
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                              "/dunvelo-" + purpose + "-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary directory from " + pattern);
        }
        path_ = std::filesystem::path(buffer.data()).lexically_normal().string();
#endif
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

    // True when path names something inside this directory (not the directory
    // itself, and not outside it through "..").
    bool Contains(const std::string& path) const {
        const auto inner = std::filesystem::path(path).lexically_normal().string();
        return inner.size() > path_.size() + 1 &&
               inner.compare(0, path_.size() + 1, path_ + "/") == 0;
    }

private:
    std::string path_;
};
