#pragma once

// The login manager (systemd-logind) on the system bus, which the power
// actions, the sleep lock and the sleep watcher ask: a call of its manager
// object, and how a failure to reach it is told.

#include "MessageBus.h"

#include <string>

inline const TBusPeer LogindPeer{"system bus", "login manager",
                                 "no login manager (systemd-logind) runs on the system bus"};

// A call of the login manager's METHOD; the caller adds its arguments.
inline TBusMethod LogindCall(const std::string& method) {
    return TBusMethod("org.freedesktop.login1", "/org/freedesktop/login1",
                      "org.freedesktop.login1.Manager", method);
}
