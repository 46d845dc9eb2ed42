/*
 * Runs a python3-dbusmock login manager on a private system bus and lets a test set its answers,
 * make it fail, emit its signals and read the calls it received. StartLogind needs a running bus
 * and returns only when the service name has an owner. The other methods each pass a command word
 * and strings through Control to the script below, which opens a connection of its own for every
 * command. The state they change lives in the mock process, not in this object.
 */
#include "PrivateLogind.h"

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
if command == 'wait':
    deadline = time.monotonic() + float(rest[0])
    while not bus.name_has_owner('org.freedesktop.login1'):
        if time.monotonic() > deadline:
            sys.exit('org.freedesktop.login1 got no owner')
        time.sleep(0.05)
    sys.exit(0)
mock = dbus.Interface(bus.get_object('org.freedesktop.login1', '/org/freedesktop/login1',
                                     introspect=False), 'org.freedesktop.DBus.Mock')
manager = 'org.freedesktop.login1.Manager'
if command == 'answer':
    mock.AddMethod(manager, 'CanPowerOff', '', 's', 'ret = %r' % rest[0])
elif command == 'fail':
    mock.AddMethod(manager, 'PowerOff', 'b', '',
                   'raise dbus.exceptions.DBusException(%r, name=%r)' % (rest[1], rest[0]))
elif command == 'method':
    mock.AddMethod(manager, *rest)
elif command == 'emit':
    mock.EmitSignal(manager, rest[0], rest[1], dbus.Array(ast.literal_eval(rest[2]), signature='v'))
elif command == 'inhibitors':
    manager_object = dbus.Interface(bus.get_object('org.freedesktop.login1',
                                                   '/org/freedesktop/login1', introspect=False),
                                    manager)
    for what, who, why, mode, uid, pid in manager_object.ListInhibitors():
        print('|'.join([what, who, why, mode]))
elif command == 'calls':
    def text(value):
        if isinstance(value, dbus.Boolean):
            return 'true' if value else 'false'
        return str(value)
    for stamp, args in mock.GetMethodCalls(rest[0]):
        print(' '.join(text(a) for a in args))
elif command == 'clear':
    mock.ClearCalls()
else:
    sys.exit('unknown command ' + command)
)PY";

// Escapes just quotes and backslashes, so a"b becomes "a\"b"; control characters pass through
// unchanged and don't belong in the text.
std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

PrivateLogind::PrivateLogind() : PrivateMockBus("logind", "system", "logind", ControlScript) {}

void PrivateLogind::StartLogind(const std::string& canPowerOff) {
    if (!bus_) {
        throw std::runtime_error("start the private system bus before the login manager");
    }
    if (mock_) {
        throw std::runtime_error("the login manager is already running");
    }
    // The mock is started with --system and finds its bus through this variable. Without the
    // check, a changed variable could put it on another bus, even the machine's own.
    if (!SystemBusIsOurs()) {
        throw std::runtime_error("DBUS_SYSTEM_BUS_ADDRESS no longer names the private bus");
    }
    mock_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--system", "-t", "logind",
                                 "-l", dir_.File("mock.log"), "-p",
                                 "{\"CanPowerOff\": " + JsonString(canPowerOff) + "}"},
        dir_.File("mock.out"));
    try {
        // If no owner appears within 15 seconds, the script exits with a message and Control turns
        // that into an exception.
        Control({"wait", "15"});
    } catch (...) {
        StopLogind();
        throw;
    }
    // An owned name alone doesn't prove that this child is alive. The reset matters because a
    // mock_ that is set makes the next StartLogind refuse.
    if (!mock_->Running()) {
        mock_.reset();
        throw std::runtime_error("the logind mock ended at start; see " + dir_.File("mock.out"));
    }
}

bool PrivateLogind::SystemBusIsOurs() const {
    const char* current = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string prefix = "unix:path=";
    // rfind with position 0 is a starts-with test. Beyond matching address_, the socket path after
    // the prefix has to lie in this object's directory.
    return current != nullptr && current == address_ && address_.rfind(prefix, 0) == 0 &&
           dir_.Contains(address_.substr(prefix.size()));
}

// The script writes the answer as a Python literal, so yes becomes the method body ret = 'yes',
// and quotes in the answer do no harm.
void PrivateLogind::SetCanPowerOff(const std::string& answer) {
    Control({"answer", answer});
}

void PrivateLogind::FailPowerOff(const std::string& errorName, const std::string& message) {
    Control({"fail", errorName, message});
}

// code is Python that the mock runs when the method is called; it sets ret to give a result.
void PrivateLogind::AddMethod(const std::string& method, const std::string& inSignature,
                              const std::string& outSignature, const std::string& code) {
    Control({"method", method, inSignature, outSignature, code});
}

// args is a Python list literal with one entry per signal argument, such as "[True]" for signature
// "b"; a signal without arguments takes "[]".
void PrivateLogind::EmitSignal(const std::string& name, const std::string& signature,
                               const std::string& args) {
    Control({"emit", name, signature, args});
}

// Each entry has the form what|who|why|mode; the uid and pid are dropped.
std::vector<std::string> PrivateLogind::Inhibitors() const {
    return OutputLines(Control({"inhibitors"}));
}

// One entry per call, with the arguments joined by spaces and booleans as true or false. A call
// without arguments gives an empty entry, so the size is still the number of calls.
std::vector<std::string> PrivateLogind::MethodCalls(const std::string& method) const {
    return OutputLines(Control({"calls", method}));
}

void PrivateLogind::ClearCalls() const {
    Control({"clear"});
}
