#include "PrivateNotifications.h"

#include "PrivateBus.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace {

// Talks to the mock through dbus-python: argv is the bus address, a command
// and its arguments.
constexpr const char* ControlScript = R"PY(
import sys, time, dbus
address, command, *rest = sys.argv[1:]
bus = dbus.bus.BusConnection(address)
name = 'org.freedesktop.Notifications'
if command == 'wait':
    deadline = time.monotonic() + float(rest[0])
    while not bus.name_has_owner(name):
        if time.monotonic() > deadline:
            sys.exit(name + ' got no owner')
        time.sleep(0.05)
    sys.exit(0)
mock = dbus.Interface(bus.get_object(name, '/org/freedesktop/Notifications', introspect=False),
                      'org.freedesktop.DBus.Mock')
if command == 'notify':
    mock.AddMethod(name, 'Notify', 'susssasa{sv}i', 'u', rest[0])
elif command == 'calls':
    for stamp, args in mock.GetMethodCalls('Notify'):
        app, replaces, icon, summary, body, actions, hints, timeout = args
        pairs = ','.join('%s=%s' % (k, hints[k]) for k in sorted(hints))
        print('|'.join([app, summary, body, pairs]))
else:
    sys.exit('unknown command ' + command)
)PY";

} // namespace

PrivateNotifications::PrivateNotifications()
    : dir_("notify"), address_(BusAddress(dir_, "session")) {}

PrivateNotifications::~PrivateNotifications() {
    StopService();
    if (bus_) {
        bus_->Stop();
    }
}

void PrivateNotifications::StartBus() {
    if (bus_) {
        throw std::runtime_error("the private session bus is already running");
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    bus_ = StartBusDaemon(dir_, "session");
}

void PrivateNotifications::StartService() {
    if (!bus_) {
        throw std::runtime_error("start the private session bus before the notification service");
    }
    mock_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--session", "-t",
                                 "notification_daemon", "-l", dir_.File("mock.log")},
        dir_.File("mock.out"), std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + address_});
    try {
        Control({"wait", "15"});
    } catch (...) {
        StopService();
        throw;
    }
}

void PrivateNotifications::StopService() {
    if (mock_) {
        mock_->Stop();
        mock_.reset();
    }
}

void PrivateNotifications::ReplaceNotify(const std::string& code) {
    Control({"notify", code});
}

void PrivateNotifications::FreezeBus() {
    if (!bus_) {
        throw std::runtime_error("the private session bus is not running");
    }
    bus_->Signal(SIGSTOP);
}

void PrivateNotifications::ThawBus() {
    if (bus_) {
        bus_->Signal(SIGCONT);
    }
}

std::vector<std::string> PrivateNotifications::Notifications() const {
    return OutputLines(Control({"calls"}));
}

std::string PrivateNotifications::Control(const std::vector<std::string>& arguments) const {
    return ControlMock(bus_.get(), "notification", ControlScript, address_, arguments);
}
