#pragma once

// Network namespaces for tests that read the kernel's interface tables.
//
// A TNetNamespace is a named namespace ("ip netns add") that lives exactly as
// long as the object: the constructor creates it with loopback up and IPv6 off
// (so the kernel sends nothing unasked on its links and counters stay still), the
// destructor deletes it. Its name ("dnv<tag>-<pid>-<n>") is unique per process
// and object, so tests that run in parallel never meet; the first namespace a
// process makes also deletes those left by test processes that died before their
// destructors ran. Needs root.
//
// Three ways in:
//   * Run / Check: a shell command inside the namespace, like `ip netns exec`,
//     with the namespace's own /sys. Bounded by a time-out; the command is killed
//     by its pid when it runs over.
//   * RunInside: a function of the test process, run in a forked child that
//     entered the namespace and mounted a sysfs of its own there (a bare setns
//     keeps the parent's /sys, which shows the parent's interfaces). The child
//     hands back the bytes the function returns; an exception in it comes back as
//     std::runtime_error. Assert in the parent on what came back: a gtest
//     assertion inside the child is lost with the child.
//   * EnterHere: the same entering for a child a test forks itself, e.g. to exec
//     the program inside the namespace and watch it:
//         pid_t pid = fork();
//         if (pid == 0) { ns.EnterHere(); execv(...); _exit(127); }
//     (the test then stops that pid on every path).
//
// Build: include(${DUNVELO_TEST_TOOLS}/NetNamespace.cmake) and link dunvelo_netns.
//
// Interfaces are made with plain ip commands, e.g.
//     a.Check("ip link add va type veth peer name vb netns " + b.Name());
// veth, bridge and ifb work on our test machines; dummy, macvlan and vlan don't.

#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct TCommandResult {
    int Status = -1;    // exit status, or -1 when killed or not started
    std::string Output; // stdout and stderr together
};

class TNetNamespace {
public:
    explicit TNetNamespace(std::string_view tag = "t");
    ~TNetNamespace();
    TNetNamespace(const TNetNamespace&) = delete;
    TNetNamespace& operator=(const TNetNamespace&) = delete;

    const std::string& Name() const { return NsName; }

    TCommandResult Run(const std::string& command,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Run, and throw std::runtime_error with the output unless the status is 0.
    std::string Check(const std::string& command,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    std::string RunInside(const std::function<std::string()>& function,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    // Moves the calling process into the namespace, with a private mount
    // namespace holding a sysfs of this namespace. For forked children only: it
    // changes the whole process. Throws std::runtime_error on failure.
    void EnterHere() const;

    // The interface index of an interface inside, read from its sysfs.
    unsigned IndexOf(const std::string& interfaceName) const;

private:
    std::string NsName;
};

// A command outside every test namespace, bounded like Run.
TCommandResult RunShellCommand(const std::string& command,
                               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Carrying plain records out of RunInside.
template <class T> std::string ToBytes(const std::vector<T>& rows) {
    static_assert(std::is_trivially_copyable_v<T>);
    return std::string(reinterpret_cast<const char*>(rows.data()), rows.size() * sizeof(T));
}

template <class T> std::vector<T> FromBytes(std::string_view bytes) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (bytes.size() % sizeof(T) != 0)
        throw std::runtime_error("FromBytes: size is not a whole number of records");
    std::vector<T> rows(bytes.size() / sizeof(T));
    if (!rows.empty())
        std::memcpy(rows.data(), bytes.data(), bytes.size());
    return rows;
}
