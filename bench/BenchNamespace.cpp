/*
 * Builds network namespaces for measuring and moves the process between them. The constructor
 * detaches the mounts, creates the sink, then fills one namespace per size through a forked ip
 * command; Enter later switches to one by its stored descriptor. Failed steps surface as
 * exceptions.
 */
#include "BenchNamespace.h"

#include "IPHLPAPI_linux.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

int OpenCurrentNetNs() {
    const int fd = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail("open /proc/thread-self/ns/net");
    return fd;
}

// Runs `ip -batch` on the commands inside the namespace ns.
void RunIpBatch(int ns, const std::string& commands) {
    char path[] = "/tmp/dunvelo-bench-XXXXXX";
    const int file = ::mkstemp(path);
    if (file < 0)
        Fail("mkstemp");
    const bool written =
        ::write(file, commands.data(), commands.size()) == static_cast<ssize_t>(commands.size());
    ::close(file);
    if (!written) {
        ::unlink(path);
        Fail("write batch file");
    }
    // The child joins ns by itself, so the parent stays in its own namespace; _exit skips the
    // parent's exit handlers if ip cannot be started.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setns(ns, CLONE_NEWNET) == 0)
            ::execlp("ip", "ip", "-batch", path, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = -1;
    if (pid > 0)
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    ::unlink(path);
    if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("ip -batch failed");
}

} // namespace

TBenchNamespaces::TBenchNamespaces(const std::vector<int>& sizes) {
    Original = OpenCurrentNetNs();
    if (::unshare(CLONE_NEWNS) != 0)
        Fail("unshare(CLONE_NEWNS)");
    // Stops later mounts on /sys from propagating back to the mount namespace the process came
    // from.
    if (::mount("none", "/", "none", MS_SLAVE | MS_REC, nullptr) != 0)
        Fail("mount --make-rslave /");
    Sink = NewNetNs();
    // Names the descriptor through this process's pid, since O_CLOEXEC closes the child's own copy
    // when ip starts.
    const std::string sinkPath =
        "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(Sink);
    for (const int size : sizes) {
        const int ns = NewNetNs();
        BySize[size] = ns;
        std::string commands = "link set lo up\n";
        for (int i = 0; i < size; ++i) {
            const std::string n = std::to_string(i);
            // All peers share the sink, so their names carry the size: p0s1 and p0s100 do not
            // clash.
            commands += "link add b" + n + " type veth peer name p" + n + "s" +
                        std::to_string(size) + " netns " + sinkPath + "\n";
            commands += "link set b" + n + " up\n";
        }
        RunIpBatch(ns, commands);
    }
}

int TBenchNamespaces::NewNetNs() {
    // unshare moves the caller into the new namespace; the descriptor keeps it alive after the
    // return to Original.
    if (::unshare(CLONE_NEWNET) != 0)
        Fail("unshare(CLONE_NEWNET)");
    const int fd = OpenCurrentNetNs();
    if (::setns(Original, CLONE_NEWNET) != 0)
        Fail("setns back");
    return fd;
}

void TBenchNamespaces::Enter(int size) {
    const int ns = BySize.at(size);
    if (Current == ns)
        return;
    if (::setns(ns, CLONE_NEWNET) != 0)
        Fail("setns");
    ::umount2("/sys", MNT_DETACH);
    // A sysfs mount shows the network namespace of the process mounting it, so this must follow
    // setns.
    if (::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
        Fail("mount sysfs");
    // Set only once both steps succeeded, so a failed Enter is not mistaken for a finished one.
    Current = ns;
    ForgetKernelTables();
}
