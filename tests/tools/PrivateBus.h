#pragma once

// A dbus-daemon for one test: a bus of the given type ("system" or "session")
// that listens only on DIR/<type>_bus_socket, allows everything and starts no
// services. Used by PrivateLogind and PrivateNotifications.
//
//     std::unique_ptr<ChildProcess> bus = StartBusDaemon(dir, "session");
//     std::string address = BusAddress(dir, "session");   // unix:path=...
//
// Returns once the socket is there; throws std::runtime_error when the daemon
// does not come up (its output is in DIR/<type>-bus.log). The ChildProcess
// stops the daemon by its pid when it goes (thawing it first if frozen).

#include "ChildProcess.h"
#include "TempDir.h"

#include <memory>
#include <string>
#include <vector>

std::unique_ptr<ChildProcess> StartBusDaemon(const TempDir& dir, const std::string& type);

inline std::string BusAddress(const TempDir& dir, const std::string& type) {
    return "unix:path=" + dir.File(type + "_bus_socket");
}

// A control script's output, one entry per line.
std::vector<std::string> OutputLines(const std::string& output);

// What a private bus with one python3-dbusmock service on it is, whichever
// bus and service: a temporary directory, the bus daemon and the mock (both
// stopped by their pids when the object goes, mock first), freezing the bus,
// and a control script run against the mock. PrivateLogind and
// PrivateNotifications add their service's own start and calls.
class PrivateMockBus {
public:
    PrivateMockBus(const PrivateMockBus&) = delete;
    PrivateMockBus& operator=(const PrivateMockBus&) = delete;

    // Starts dbus-daemon, once DBUS_<TYPE>_BUS_ADDRESS names its socket for
    // this process and the programs it starts.
    void StartBus();
    void StopBus();
    // SIGSTOP: connecting to the bus and every call on it hang until ThawBus.
    // A frozen bus is thawed before it is stopped.
    void FreezeBus();
    void ThawBus();

    // How many connections the bus has besides the mock's (and the one this
    // question is asked on): the program's own, while they are open.
    int ClientConnections() const;

    // "unix:path=<temporary directory>/<type>_bus_socket".
    const std::string& Address() const { return address_; }
    const TempDir& Dir() const { return dir_; }

protected:
    // type: "system" or "session"; mock: the service as errors name it;
    // controlScript: dbus-python code run with the bus address, a command and
    // its arguments.
    PrivateMockBus(const std::string& purpose, const std::string& type, const std::string& mock,
                   const char* controlScript);
    ~PrivateMockBus();

    void StopMock();
    // Runs the control script with these arguments; returns what it printed.
    // Throws std::runtime_error when the bus is not running or the script fails.
    std::string Control(const std::vector<std::string>& arguments) const;

    TempDir dir_;
    std::string type_;
    std::string mockName_;
    const char* controlScript_;
    std::string address_;
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> mock_;
};
