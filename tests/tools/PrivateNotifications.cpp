/*
 * Runs a mock notification service as a child process on a private session bus and steers it
 * through a small Python script. Each method hands the script a command word with its arguments,
 * and the reading methods return the lines it prints, one print per recorded call. The bus has to
 * be started first, then the service, because apart from waiting for the service the commands talk
 * to the mock that owns the notification name.
 */
#include "PrivateNotifications.h"

#include "PrivateBus.h"

#include <cstdlib>
#include <stdexcept>

namespace {

// Talks to the mock through dbus-python: argv is the bus address, a command
// and its arguments.
constexpr const char* ControlScript = R"PY(
import ast, sys, time, dbus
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
elif command == 'buttons':
    for stamp, args in mock.GetMethodCalls('Notify'):
        print(','.join(args[5]) + '|' + str(args[7]))
elif command == 'method-calls':
    for stamp, args in mock.GetMethodCalls(rest[0]):
        print(' '.join(str(a) for a in args))
elif command == 'emit':
    mock.EmitSignal(name, rest[0], rest[1], dbus.Array(ast.literal_eval(rest[2]), signature='v'))
else:
    sys.exit('unknown command ' + command)
)PY";

} // namespace

PrivateNotifications::PrivateNotifications()
    : PrivateMockBus("notify", "session", "notification", ControlScript) {}

void PrivateNotifications::StartService() {
    // Without a bus there is no address to hand to the mock below.
    if (!bus_) {
        throw std::runtime_error("start the private session bus before the notification service");
    }
    mock_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--session", "-t",
                                 "notification_daemon", "-l", dir_.File("mock.log")},
        dir_.File("mock.out"), std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + address_});
    // Starting the process does not mean the name is taken yet, so the script polls for an owner
    // for up to 15 seconds. If that fails, the mock is stopped before the error goes on to the
    // caller.
    try {
        Control({"wait", "15"});
    } catch (...) {
        StopService();
        throw;
    }
}

// The code has to leave an unsigned number in `ret`, since the script registers Notify with the
// answer type "u".
void PrivateNotifications::ReplaceNotify(const std::string& code) {
    Control({"notify", code});
}

std::vector<std::string> PrivateNotifications::Notifications() const {
    return OutputLines(Control({"calls"}));
}

std::vector<std::string> PrivateNotifications::Buttons() const {
    return OutputLines(Control({"buttons"}));
}

std::vector<std::string> PrivateNotifications::MethodCalls(const std::string& method) const {
    return OutputLines(Control({"method-calls", method}));
}

void PrivateNotifications::EmitSignal(const std::string& name, const std::string& signature,
                                      const std::string& args) {
    // The script parses args with literal_eval, so only Python literals work there, not
    // expressions or calls.
    Control({"emit", name, signature, args});
}
