#pragma once

// A private session bus with python3-dbusmock's notification daemon on it, for
// tests of desktop notifications:
//
//     PrivateNotifications desktop;       // temporary directory only
//     desktop.StartBus();                 // dbus-daemon; sets DBUS_SESSION_BUS_ADDRESS
//     desktop.StartService();             // the mock, owning org.freedesktop.Notifications
//     ...
//     EXPECT_EQ(desktop.Notifications(), (std::vector<std::string>{"dunvelo|summary|body"}));
//
// Leaving StartService out gives a session bus without a notification
// service. Both processes are stopped by their pids when the object goes out
// of scope, on every path. DBUS_SESSION_BUS_ADDRESS is then left pointing at
// the removed socket, so that nothing later in the process reaches a real
// session bus.
//
// Failures to start throw std::runtime_error with the reason. Needs
// dbus-daemon, python3-dbusmock, python3-dbus.

#include "PrivateBus.h"

#include <memory>
#include <string>
#include <vector>

class PrivateNotifications : public PrivateMockBus {
public:
    PrivateNotifications();

    void StartService();
    void StopService() { StopMock(); }

    // Replaces Notify with Python code (dbusmock's AddMethod), e.g.
    // "import time; time.sleep(30); ret = 1".
    void ReplaceNotify(const std::string& code);

    // The notifications received so far, oldest first, each as
    // "app name|summary|body|hints" with hints as "key=value" joined by ",".
    std::vector<std::string> Notifications() const;
    // Their buttons and time-outs, oldest first, each as
    // "key,label,key,label|expire timeout".
    std::vector<std::string> Buttons() const;
    // The calls of one of the service's methods, each as its arguments
    // separated by blanks ("1" for CloseNotification(1)).
    std::vector<std::string> MethodCalls(const std::string& method) const;

    // Sends a signal of the service's, as dbusmock's EmitSignal does: args is
    // a Python list, e.g. EmitSignal("ActionInvoked", "us", "[1, 'cancel']").
    void EmitSignal(const std::string& name, const std::string& signature, const std::string& args);
};
