#pragma once

// Runs a piece of the test in a forked copy of the test process: to see what
// survives the process being killed, or to change what only a process of its
// own may change (its mount namespace) without touching the test process. The
// body writes what the test should see to the descriptor it is given; the test
// checks it in the parent, where its assertions count.
//
//     const ForkedOutcome child = RunForked([](int out) { ...; return 0; }, 30s);
//     ASSERT_TRUE(child.Exited()) << child.output;
//
// Fork only while the test process runs no other thread of its own: the child
// gets a copy of the memory, not of the threads. The child is killed when the
// test process dies (PR_SET_PDEATHSIG) and by its pid when it outlives
// timeout; it is always reaped.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

struct ForkedOutcome {
    int status = 0;        // as waitpid gives it
    bool timedOut = false; // killed here because it ran past the time-out
    std::string output;    // what the body wrote to its descriptor
    bool Exited(int code = 0) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    bool KilledBy(int signal) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }
};

inline ForkedOutcome RunForked(const std::function<int(int out)>& body,
                               std::chrono::milliseconds timeout) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe for a forked child");
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        throw std::runtime_error("cannot fork");
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::close(pipeFds[0]);
        int code = 126;
        try {
            code = body(pipeFds[1]);
        } catch (...) {
        }
        // No exit handlers and no static destructors: they belong to the
        // parent's copy of the test.
        ::_exit(code);
    }
    ::close(pipeFds[1]);

    ForkedOutcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   deadline - std::chrono::steady_clock::now())
            .count();
    };
    for (;;) {
        if (left() <= 0) {
            outcome.timedOut = true;
            break;
        }
        pollfd readable{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the child has closed its end: it has ended or is ending
        outcome.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    // A child that closed its end may still be on its way out: give it until
    // the deadline before the kill.
    for (;;) {
        const pid_t done = ::waitpid(pid, &outcome.status, WNOHANG);
        if (done == pid)
            return outcome;
        if (done < 0 && errno != EINTR)
            return outcome;
        if (outcome.timedOut || left() <= 0) {
            outcome.timedOut = true;
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &outcome.status, 0) < 0 && errno == EINTR) {
            }
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
