#pragma once

// A private X server for tests that show the real window. Xvfb picks a free
// display itself (-displayfd) and is stopped by its pid when the object goes
// out of scope, or killed by the kernel should the test die first.
//
//     TempDir dir("window");
//     XvfbServer x(dir);                    // x.Display() is ":N"
//     std::vector<std::string> env = x.Environment();  // DISPLAY, HOME, XDG_RUNTIME_DIR
//     XClient app({"/path/to/dunvelo"}, dir.File("app.log"), env);
//     ...
//     EXPECT_EQ(app.WaitForExit(std::chrono::seconds(10)), 0);
//
// Needs the target dunvelo_testtools (TestTools.cmake) for ChildProcess.

#include "ChildProcess.h"
#include "TempDir.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

class XvfbServer {
public:
    explicit XvfbServer(const TempDir& dir, const std::string& screen = "1024x768x24",
                        std::chrono::milliseconds startTimeout = std::chrono::seconds(15))
        : home_(dir.Path()), runtime_(dir.File("xdg-runtime")) {
        std::filesystem::create_directories(runtime_);
        ::chmod(runtime_.c_str(), 0700);

        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
        // Only the write end goes to Xvfb, which writes the display number to it.
        ::fcntl(fds[1], F_SETFD, 0);
        try {
            server_ = std::make_unique<ChildProcess>(
                std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]),
                                         "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                dir.File("xvfb.log"));
        } catch (...) {
            ::close(fds[0]);
            ::close(fds[1]);
            throw;
        }
        ::close(fds[1]);
        std::string number = ReadLine(fds[0], startTimeout);
        ::close(fds[0]);
        if (number.empty()) {
            server_->Stop();
            throw std::runtime_error("Xvfb did not report a display (see " + dir.File("xvfb.log") +
                                     ")");
        }
        display_ = ":" + number;
    }
    ~XvfbServer() { Stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& Display() const { return display_; }
    pid_t Pid() const { return server_ ? server_->Pid() : -1; }

    // The environment a client on this display needs, with HOME and the runtime
    // directory inside the test's directory and the X platform plugin for Qt.
    std::vector<std::string> Environment() const {
        return {"DISPLAY=" + display_, "HOME=" + home_, "XDG_RUNTIME_DIR=" + runtime_,
                "QT_QPA_PLATFORM=xcb",
                // A dead bus, so that no client starts a session bus of its own.
                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime_ + "/no-bus"};
    }

    void Stop() {
        if (server_)
            server_->Stop();
    }

private:
    static std::string ReadLine(int fd, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string line;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0)
                return {};
            pollfd pfd{fd, POLLIN, 0};
            const int ready = ::poll(&pfd, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return {};
            char c = 0;
            const ssize_t n = ::read(fd, &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return {};
            if (c == '\n')
                return line;
            line += c;
        }
    }

    std::string home_;
    std::string runtime_;
    std::string display_;
    std::unique_ptr<ChildProcess> server_;
};

// A program under test whose exit code matters (ChildProcess stops daemons and
// does not keep one). Started with the current environment changed by env,
// output appended to logPath; killed by the kernel if the test dies first, and
// stopped by its pid (SIGTERM, then SIGKILL) when it is still running at the end.
class XClient {
public:
    XClient(const std::vector<std::string>& argv, const std::string& logPath,
            const std::vector<std::string>& env) {
        if (argv.empty())
            throw std::runtime_error("no command given");
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string current = *entry;
            const std::string name = current.substr(0, current.find('=') + 1);
            if (std::none_of(env.begin(), env.end(),
                             [&](const std::string& e) { return e.rfind(name, 0) == 0; }))
                environment.push_back(current);
        }
        environment.insert(environment.end(), env.begin(), env.end());
        std::vector<char*> args, envp;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("cannot fork for " + argv[0] + ": " + std::strerror(errno));
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
                ::_exit(127);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
    }
    ~XClient() { Stop(); }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    pid_t Pid() const { return pid_; }

    // The exit code once the program has ended by itself within timeout;
    // 128 + the signal when a signal ended it; -1 when it is still running.
    int WaitForExit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return exitCode_;
    }

    void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000)) {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        if (WaitForExit(grace) == -1 && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int exitCode_ = -1;
};
