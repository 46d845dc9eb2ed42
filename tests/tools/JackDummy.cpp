#include "JackDummy.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* Registry = "/dev/shm/jack-shm-registry";

std::optional<std::string> Getenv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void Restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

// Takes the lock that JACK test servers share; returns its descriptor.
int LockShmOnce() {
    const int fd = ::open("/dev/shm", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot open /dev/shm");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::close(fd);
            throw std::runtime_error("another JACK test server held /dev/shm for a minute");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fd;
}

void RemoveRegistry() {
    std::error_code ignored;
    std::filesystem::remove(Registry, ignored);
}

// The JACK library of this process keeps the registry it first attached to,
// so the registry has to outlive every server of the process: the lock is
// taken at the first server and kept, and a registry this process created is
// removed when the process ends.
void ClaimJackForThisProcess() {
    static std::once_flag once;
    std::call_once(once, [] {
        LockShmOnce(); // held until the process ends
        if (!std::filesystem::exists(Registry)) {
            std::atexit(RemoveRegistry);
        }
    });
}

} // namespace

JackDummy::JackDummy() : dir_("jack") {
    ClaimJackForThisProcess();
    static std::atomic<int> counter{0};
    name_ = "dunvelo-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    previousServer_ = Getenv("JACK_DEFAULT_SERVER");
    previousNoStart_ = Getenv("JACK_NO_START_SERVER");
    ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);

    try {
        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/jackd", "--no-realtime", "--name", name_, "-d",
                                     "dummy", "-r", "44100", "-p", "256", "-P", "2", "-C", "0"},
            dir_.File("jackd.log"), std::vector<std::string>{"HOME=" + dir_.Path()});
        // Ready once its playback ports can be listed; it usually takes well
        // under a second.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            if (!server_->Running()) {
                throw std::runtime_error("jackd ended at start; see " + dir_.File("jackd.log"));
            }
            const auto ports =
                RunCommand({"/usr/bin/jack_lsp", "-s", name_}, std::chrono::seconds(5));
            if (ports.exitCode == 0 &&
                ports.output.find("system:playback_2") != std::string::npos) {
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("jackd did not come up within 10 s");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    } catch (...) {
        Release();
        throw;
    }
}

JackDummy::~JackDummy() {
    Release();
}

void JackDummy::Release() {
    Stop();
    Restore("JACK_DEFAULT_SERVER", previousServer_);
    Restore("JACK_NO_START_SERVER", previousNoStart_);
}

void JackDummy::Pause() const {
    if (server_) {
        server_->Signal(SIGSTOP);
    }
}

void JackDummy::Resume() const {
    if (server_) {
        server_->Signal(SIGCONT);
    }
}

void JackDummy::Stop() {
    if (server_) {
        server_->Stop();
        server_.reset();
    }
}
