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

std::unique_ptr<ChildProcess> StartBusDaemon(const TempDir& dir, const std::string& type);

inline std::string BusAddress(const TempDir& dir, const std::string& type) {
    return "unix:path=" + dir.File(type + "_bus_socket");
}
