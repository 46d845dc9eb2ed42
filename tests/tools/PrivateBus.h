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

// Runs a mock's control script (python3 -c SCRIPT ADDRESS ARGUMENT...) against
// the bus at ADDRESS and returns what it printed. Throws std::runtime_error,
// naming the mock and the command, when the bus is not running or the script
// fails.
std::string ControlMock(const ChildProcess* bus, const std::string& mock, const char* script,
                        const std::string& address, const std::vector<std::string>& arguments);

// A control script's output, one entry per line.
std::vector<std::string> OutputLines(const std::string& output);
