/*
 * Starts child processes by fork and exec, and sees them through to their end. Both the long-lived
 * ChildProcess and the one-shot RunCommand go through Spawn, the first sending output to a log
 * file and the second into a pipe that it drains until end of file or the deadline. A pid is given
 * up once waitpid has reaped it, because the kernel may then hand the number to another process;
 * ChildProcess marks this with -1, and its methods test for that before they signal or wait.
 */
#include "ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The current environment with the "NAME=value" entries of changes put in.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string current = *entry;
        // The name keeps its equals sign, so a change to HOME= replaces HOME=/root but leaves
        // HOMEDIR=/x alone.
        const auto name = current.substr(0, current.find('=') + 1);
        const bool replaced = std::any_of(changes.begin(), changes.end(), [&name](const auto& c) {
            return c.compare(0, name.size(), name) == 0;
        });
        if (!replaced) {
            merged.push_back(current);
        }
    }
    merged.insert(merged.end(), changes.begin(), changes.end());
    return merged;
}

// The pointers refer into the given strings, which must outlive the result unchanged. The closing
// null is the end mark that execve needs.
std::vector<char*> Pointers(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (const auto& s : strings) {
        pointers.push_back(const_cast<char*>(s.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Forks and execs argv with stdin from /dev/null and stdout/stderr on
// outputFd (or the file logPath when outputFd is -1). Everything the child
// needs is prepared before the fork, and only async-signal-safe calls run in
// the child, as the test process may have other threads.
pid_t Spawn(const std::vector<std::string>& argv, int outputFd, const std::string& logPath,
            const std::vector<std::string>& env = {}) {
    if (argv.empty()) {
        throw std::runtime_error("no command given");
    }
    std::vector<char*> args = Pointers(argv);
    // Kept in a named variable because envp points into its strings until the exec.
    const std::vector<std::string> environment = MergedEnvironment(env);
    std::vector<char*> envp = Pointers(environment);
    // Taken before the fork so that the child can compare it with its own parent.
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("cannot fork for " + argv[0] + ": " + std::strerror(errno));
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal will come, so the child
        // ends itself.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        // A signal mask survives both fork and exec. Without this reset, a SIGTERM blocked in the
        // test thread would stay blocked in the child, and Stop would run through its whole grace
        // period.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out =
            outputFd >= 0 ? outputFd : ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // The copies made by dup2 do not inherit close-on-exec, so descriptors 1 and 2 stay open
        // across the exec while the original pipe ends close.
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) {
            ::_exit(127);
        }
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    // The pid is returned without waiting for the exec; a command that cannot be executed shows up
    // later as exit code 127.
    return pid;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& logPath,
                           const std::vector<std::string>& env)
    : pid_(Spawn(argv, -1, logPath, env)) {}

bool ChildProcess::Running() {
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    // WNOHANG gives 0 while the child still runs, and the pid once it has ended and been reaped.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void ChildProcess::Signal(int signal) const {
    // The test matters beyond skipping work: kill with -1 would signal every process the user may
    // signal.
    if (pid_ > 0) {
        ::kill(pid_, signal);
    }
}

void ChildProcess::Stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + grace;
    int status = 0;
    // Polls every 10 ms so that a quick exit returns early; a grace of zero goes straight to
    // SIGKILL.
    while (Clock::now() < deadline) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

CommandResult RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    int pipeFds[2];
    // Close-on-exec keeps the read end, and the spare write end, out of the command.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    pid_t pid = -1;
    try {
        pid = Spawn(argv, pipeFds[1], "");
    } catch (...) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        throw;
    }
    ::close(pipeFds[1]);

    CommandResult result;
    const auto deadline = Clock::now() + timeout;
    bool timedOut = false;
    char buffer[4096];
    for (;;) {
        // Rounded down to whole milliseconds, so a remainder under 1 ms counts as timed out.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd fd{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            // Zero means the time ran out; a negative result is a poll error, which ends the
            // reading without marking a time-out.
            timedOut = ready == 0;
            break;
        }
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of file arrives only when every copy of the write end is closed, which is why the
        // parent closed its own before this loop.
        if (n <= 0) {
            break;
        }
        result.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    // This only sends the signal; the loop below reaps the process.
    if (timedOut) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    // The pipe can close before the process ends; wait for it, but not past
    // the deadline.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A command ended by a signal or by the time-out keeps exit code -1, with the output gathered
    // so far.
    if (!timedOut && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}
