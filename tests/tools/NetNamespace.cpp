/*
 * Runs shell commands and test functions in forked children, either where the process already is
 * or inside a network namespace, and hands their output back to the parent. RunChild is the core:
 * it forks, collects a pipe until the deadline and reaps the child, and both the shell commands
 * and RunInside go through it. Creating and deleting a namespace are themselves `ip netns`
 * commands run that way. For Run and RunInside, EnterHere is called in the child, because it
 * changes the whole process, and a failure there travels back as text on the pipe.
 */
#include "NetNamespace.h"

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno, so it belongs right after the call that failed.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Loops because write may take only part of the bytes and a signal may interrupt it. Any other
// error ends it silently: the callers are children about to exit, and the parent judges by what
// arrived.
void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

struct TChildResult {
    bool Exited = false; // false: killed at the deadline, or by a signal
    int Status = -1;
    std::string Output;
};

// Forks; the child runs body with its stdout and stderr on a pipe (and must not
// return). The parent collects the output until the deadline, then reaps the
// child, killing it by its pid if it is still there.
TChildResult RunChild(const std::function<void(int outputFd)>& body,
                      std::chrono::milliseconds timeout) {
    int pipeFds[2];
    // O_CLOEXEC keeps the pipe's own descriptors out of the program a child executes; the copies
    // that ExecShell makes with dup2 don't carry the flag and stay open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        Fail("pipe2");
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        Fail("fork");
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        // ExecShell comes back only when exec failed. The _exit then gives 127 and keeps the child
        // from running on in the parent's code.
        body(pipeFds[1]);
        ::_exit(127);
    }
    ::close(pipeFds[1]);

    const auto deadline = Clock::now() + timeout;
    TChildResult result;
    bool timedOut = false;
    char chunk[65536];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd waitFor{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&waitFor, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // Zero means the time ran out. A negative value is a poll error, which leaves timedOut
        // false, so the child still gets the rest of its time in the loop below.
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        const ssize_t got = ::read(pipeFds[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        // End of file comes once no process holds the write end, which is why the parent closed
        // its own copy. A background process that inherited the pipe holds it off until the
        // deadline.
        if (got <= 0)
            break;
        result.Output.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);

    int status = 0;
    bool killed = false;
    for (;;) {
        // The kill goes out once; the loop then continues until waitpid has reaped the child, so
        // no zombie stays behind.
        if (timedOut && !killed) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return result;
        if (done == 0) {
            // The output is closed but the child lingers: give it until the deadline.
            timedOut = Clock::now() >= deadline;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Exited stays false after a time-out or a death by signal, and Status then keeps its -1.
    if (!timedOut && WIFEXITED(status)) {
        result.Exited = true;
        result.Status = WEXITSTATUS(status);
    }
    return result;
}

// An exit status lies in 0 to 255, so -1 can't be mistaken for one.
TCommandResult ToCommandResult(TChildResult child) {
    return {child.Exited ? child.Status : -1, std::move(child.Output)};
}

void ExecShell(int outputFd, const std::string& command) {
    ::dup2(outputFd, STDOUT_FILENO);
    ::dup2(outputFd, STDERR_FILENO);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
}

// Namespaces this fixture made in a test process that died before its
// destructors ran (a crash, a kill): their names carry the pid that made them.
void DeleteOrphans() {
    DIR* dir = ::opendir("/run/netns");
    if (dir == nullptr)
        return;
    // Names are gathered first and deleted after closedir, so the directory doesn't change while
    // it is being read.
    std::vector<std::string> orphans;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind("dnv", 0) != 0)
            continue;
        // In "dnvt-1234-0" the dashes are at 4 and 9, so the pid is the 4 characters from 5:
        // "1234". A name with fewer than two dashes, or nothing between them, is passed over.
        const auto first = name.find('-');
        const auto last = name.rfind('-');
        if (first == std::string::npos || last <= first + 1)
            continue;
        const std::string pid = name.substr(first + 1, last - first - 1);
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Signal 0 only probes. Just ESRCH marks an orphan: another error, such as EPERM, means
        // the process exists and may still use its namespace.
        if (::kill(static_cast<pid_t>(std::stol(pid)), 0) != 0 && errno == ESRCH)
            orphans.push_back(name);
    }
    ::closedir(dir);
    for (const auto& name : orphans)
        RunShellCommand("ip netns delete " + name);
}

} // namespace

TCommandResult RunShellCommand(const std::string& command, std::chrono::milliseconds timeout) {
    return ToCommandResult(RunChild([&](int fd) { ExecShell(fd, command); }, timeout));
}

TNetNamespace::TNetNamespace(std::string_view tag) {
    static std::atomic<unsigned> counter{0};
    // Has to come before the counter++ below, which ends the "first namespace" state for this
    // process.
    if (counter == 0)
        DeleteOrphans();
    NsName = "dnv" + std::string(tag) + "-" + std::to_string(::getpid()) + "-" +
             std::to_string(counter++);
    const auto added = RunShellCommand("ip netns add " + NsName);
    if (added.Status != 0)
        throw std::runtime_error("ip netns add " + NsName + " failed: " + added.Output);
    // The destructor doesn't run for an object whose constructor throws, so the namespace is
    // deleted here before the error goes on.
    try {
        // IPv6 off before any link exists, so new links inherit it and stay quiet.
        Check("ip link set lo up && for f in /proc/sys/net/ipv6/conf/all/disable_ipv6 "
              "/proc/sys/net/ipv6/conf/default/disable_ipv6; do "
              "if [ -w $f ]; then echo 1 > $f; fi; done");
    } catch (...) {
        RunShellCommand("ip netns delete " + NsName);
        throw;
    }
}

TNetNamespace::~TNetNamespace() {
    RunShellCommand("ip netns delete " + NsName);
}

void TNetNamespace::EnterHere() const {
    const std::string path = "/run/netns/" + NsName;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail("open " + path);
    // setns moves only the calling thread, which is enough in a forked child, as it has just one.
    const int entered = ::setns(fd, CLONE_NEWNET);
    ::close(fd);
    if (entered != 0)
        Fail("setns " + NsName);
    // The sysfs shows the namespace of whoever mounts it: mount one of our own,
    // in a mount namespace of our own, with nothing propagating back.
    if (::unshare(CLONE_NEWNS) != 0)
        Fail("unshare(CLONE_NEWNS)");
    // As a slave, this mount tree passes nothing back to the parent's; otherwise detaching /sys
    // below could take it away from the parent as well.
    if (::mount("none", "/", "none", MS_SLAVE | MS_REC, nullptr) != 0)
        Fail("mount --make-rslave /");
    ::umount2("/sys", MNT_DETACH);
    if (::mount(NsName.c_str(), "/sys", "sysfs", 0, nullptr) != 0)
        Fail("mount sysfs");
}

TCommandResult TNetNamespace::Run(const std::string& command,
                                  std::chrono::milliseconds timeout) const {
    return ToCommandResult(RunChild(
        [&](int fd) {
            // No exception may leave the child's body, or it would unwind through the parent's
            // copied stack. The error text becomes the command's output, with status 126.
            try {
                EnterHere();
            } catch (const std::exception& error) {
                WriteAll(fd, error.what());
                ::_exit(126);
            }
            ExecShell(fd, command);
        },
        timeout));
}

std::string TNetNamespace::Check(const std::string& command,
                                 std::chrono::milliseconds timeout) const {
    auto result = Run(command, timeout);
    if (result.Status != 0)
        throw std::runtime_error("in " + NsName + ": `" + command + "` gave status " +
                                 std::to_string(result.Status) + ": " + result.Output);
    // The explicit move is needed because a member of a local is not moved implicitly on return.
    return std::move(result.Output);
}

std::string TNetNamespace::RunInside(const std::function<std::string()>& function,
                                     std::chrono::milliseconds timeout) const {
    // The child writes 'O' and the result, or 'E' and the error text.
    auto child = RunChild(
        [&](int fd) {
            std::string reply;
            try {
                EnterHere();
                // stdout and stderr are not redirected here, so what the function prints stays out
                // of the reply.
                reply = "O" + function();
            } catch (const std::exception& error) {
                reply = std::string("E") + error.what();
            } catch (...) {
                reply = "Eunknown exception";
            }
            // _exit skips destructors and exit handlers, so the child's copy of a TNetNamespace
            // doesn't delete the namespace the parent still uses.
            WriteAll(fd, reply);
            ::_exit(0);
        },
        timeout);
    // A proper reply has at least its mark: a function returning "" sends "O", which substr(1)
    // turns back into "". Empty output therefore means failure.
    if (!child.Exited || child.Status != 0 || child.Output.empty())
        throw std::runtime_error("RunInside in " + NsName + ": the child died or ran over time");
    if (child.Output[0] != 'O')
        throw std::runtime_error("RunInside in " + NsName + ": " + child.Output.substr(1));
    return child.Output.substr(1);
}

unsigned TNetNamespace::IndexOf(const std::string& interfaceName) const {
    // The file holds a decimal number and a newline; stoul stops at the newline, so "7\n" gives 7.
    // For an unknown interface cat fails and Check throws.
    return static_cast<unsigned>(
        std::stoul(Check("cat /sys/class/net/" + interfaceName + "/ifindex")));
}
