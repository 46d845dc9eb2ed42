#pragma once

// Daemons and commands started by tests. A ChildProcess is stopped by its own
// process id when it goes out of scope (SIGTERM, then SIGKILL after a grace
// period), and is also killed by the kernel if the test process dies first
// (PR_SET_PDEATHSIG), so nothing a test starts outlives it.
//
//     ChildProcess daemon({"/usr/bin/dbus-daemon", "--nofork", ...}, dir.File("bus.log"));
//     ...
//     daemon.Stop();                   // or let the destructor do it
//
//     CommandResult r = RunCommand({"/usr/bin/sox", ...}, std::chrono::seconds(10));
//     ASSERT_EQ(r.exitCode, 0) << r.output;

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

class ChildProcess {
public:
    // Starts argv[0] (a full path; PATH is not searched) with the current
    // environment, changed by env ("NAME=value" entries). Its stdout and
    // stderr go to logPath, appended. Throws std::runtime_error when the
    // process cannot be started.
    explicit ChildProcess(const std::vector<std::string>& argv,
                          const std::string& logPath = "/dev/null",
                          const std::vector<std::string>& env = {});
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }

    // False once the process has ended (it is reaped here).
    bool Running();

    // Sends a signal to this process only, e.g. SIGSTOP/SIGCONT.
    void Signal(int signal) const;

    // SIGTERM (SIGCONT first, in case it is stopped), up to grace for it to
    // end, then SIGKILL; always reaps. Safe to call more than once.
    void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

private:
    pid_t pid_ = -1;
};

struct CommandResult {
    int exitCode = -1;  // -1 when it was killed, timed out or did not start
    std::string output; // stdout and stderr together
};

// Runs a command to its end with the current environment and stdin from
// /dev/null, and kills it by pid if it has not ended within timeout.
CommandResult RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);
