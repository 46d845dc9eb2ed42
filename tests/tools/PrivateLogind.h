#pragma once

// A private system bus with python3-dbusmock's logind on it, for tests of
// powering off. Nothing here can reach the machine's real login manager:
//
//     PrivateLogind logind;               // temporary directory only
//     logind.StartBus();                  // dbus-daemon; sets DBUS_SYSTEM_BUS_ADDRESS
//     logind.StartLogind("challenge");    // the mock, answering CanPowerOff
//     ASSERT_TRUE(logind.SystemBusIsOurs());   // before anything can call PowerOff
//     ...
//     EXPECT_EQ(logind.MethodCalls("PowerOff"), std::vector<std::string>{"false"});
//
// StartBus runs dbus-daemon with a bus of type "system" that listens only on
// a socket in the temporary directory, allows everything and starts no
// services, then points DBUS_SYSTEM_BUS_ADDRESS at that socket for this
// process (and the programs it starts). StartLogind runs
// `/usr/bin/python3 -m dbusmock --system -t logind` on it and waits until
// org.freedesktop.login1 has an owner. Leaving StartLogind out gives a bus
// without a login manager.
//
// Both processes are stopped by their pids when the object goes out of scope
// (mock first), on every path, and killed by the kernel if the test process
// dies. DBUS_SYSTEM_BUS_ADDRESS is then left pointing at the removed socket
// on purpose: a later call in the same process fails instead of reaching the
// real system bus.
//
// FreezeBus stops the bus daemon (SIGSTOP) so that connecting to it and
// every call on it hang; ThawBus lets it go on. A frozen bus is thawed before
// it is stopped. Control calls (MethodCalls, SetCanPowerOff, ...) need a
// running bus.
//
// Failures to start throw std::runtime_error with the reason (GoogleTest
// reports it as a failure of the test). Needs dbus-daemon, python3-dbusmock,
// python3-dbus.

#include "PrivateBus.h"

#include <memory>
#include <string>
#include <vector>

class PrivateLogind : public PrivateMockBus {
public:
    PrivateLogind();

    // canPowerOff: what CanPowerOff answers ("yes", "challenge", "no", ...).
    void StartLogind(const std::string& canPowerOff = "yes");
    void StopLogind() { StopMock(); }

    // True when DBUS_SYSTEM_BUS_ADDRESS is exactly this bus's address and its
    // socket lies in this object's temporary directory. Check it before
    // anything can call PowerOff.
    bool SystemBusIsOurs() const;

    // Changes CanPowerOff's answer of the running mock.
    void SetCanPowerOff(const std::string& answer);
    // Makes PowerOff answer with a D-Bus error from now on.
    void FailPowerOff(const std::string& errorName = "org.freedesktop.DBus.Error.AccessDenied",
                      const std::string& message = "Access denied");
    // Replaces a method of the login manager with Python code (dbusmock's
    // AddMethod: `args` holds the arguments, `ret` the answer), e.g.
    // AddMethod("CanPowerOff", "", "s", "import time; time.sleep(30); ret = 'yes'").
    void AddMethod(const std::string& method, const std::string& inSignature,
                   const std::string& outSignature, const std::string& code);

    // Sends a signal of the login manager's, as dbusmock's EmitSignal does:
    // args is a Python list of its arguments, e.g.
    // EmitSignal("PrepareForSleep", "b", "[False]").
    void EmitSignal(const std::string& name, const std::string& signature, const std::string& args);

    // The inhibitor locks the login manager holds now, each as
    // "what|who|why|mode".
    std::vector<std::string> Inhibitors() const;

    // The calls of one method of the login manager received so far, oldest
    // first, each as its arguments separated by blanks ("false" for a
    // PowerOff(false), "" for a call without arguments).
    std::vector<std::string> MethodCalls(const std::string& method) const;
    void ClearCalls() const;
};
