#pragma once

// One method call on a D-Bus message bus that never outlasts its time limit:
// connecting, authenticating, registering with the bus and waiting for the
// answer all count against the same limit, and nothing is left behind when it
// runs out. The power-off, the sleep lock and the desktop notification are
// built on it.
//
//     TBusMethod call("org.freedesktop.login1", "/org/freedesktop/login1",
//                     "org.freedesktop.login1.Manager", "CanPowerOff");
//     TBusReply reply = CallMethod(TBus::System, call, std::chrono::seconds(5));
//     std::string answer;
//     if (reply.Outcome == TBusOutcome::Answered && reply.ReadString(answer)) ...
//
// Each call opens its own private connection and closes it before returning.
// A shared connection would stay dead after the bus daemon restarts, and the
// callers ask rarely enough that a fresh connection costs nothing worth saving.
// A thread that keeps a connection open to listen for signals uses
// TBusConnection (BusConnection.h), which these calls are made with.

#include "UniqueFd.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct DBusMessage;

enum class TBus {
    // DBUS_SYSTEM_BUS_ADDRESS, else the standard socket.
    System,
    // DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when it is there.
    Session
};

// Owns one libdbus message reference.
struct TBusMessageUnref {
    void operator()(DBusMessage* message) const;
};
using TBusMessagePtr = std::unique_ptr<DBusMessage, TBusMessageUnref>;

// A method call and its arguments, in the order they are added.
class TBusMethod {
public:
    TBusMethod(const std::string& destination, const std::string& path,
               const std::string& interface, const std::string& method);

    TBusMethod& AddString(const std::string& value);
    TBusMethod& AddBool(bool value);
    TBusMethod& AddUint32(unsigned value);
    TBusMethod& AddInt32(int value);
    TBusMethod& AddStringArray(const std::vector<std::string>& values);
    // A dictionary "a{sv}" whose values are all strings.
    TBusMethod& AddStringDict(const std::vector<std::pair<std::string, std::string>>& entries);

    const std::string& Method() const { return MethodName; }
    DBusMessage* Message() const { return Call.get(); }

private:
    std::string MethodName;
    TBusMessagePtr Call;
};

enum class TBusOutcome {
    Answered,     // the method returned; the reply's arguments can be read
    Failed,       // an error reply, from the service or from the bus daemon
    NoBus,        // no bus to connect to at that address
    BusTimedOut,  // the bus daemon did not let this program in within the limit
    CallTimedOut, // the call got no answer within the limit
    Disconnected, // the bus daemon closed the connection before the answer
    Stopped       // another thread of this program ended the wait (TBusConnection)
};

struct TBusReply {
    TBusOutcome Outcome = TBusOutcome::NoBus;
    // For Failed: the D-Bus error name and its message; for NoBus the reason
    // the connection failed, in the same form.
    std::string ErrorName;
    std::string ErrorMessage;
    TBusMessagePtr Message;

    // The first argument of an answer, when it has that type. ReadFd hands
    // over a descriptor of this process's own.
    bool ReadString(std::string& value) const;
    bool ReadFd(TUniqueFd& fd) const;
    bool ReadUint32(unsigned& value) const;

    // "name: message", or the name alone.
    std::string ErrorText() const;
};

// Calls the method and waits at most limit for everything, from connecting to
// the answer. Never throws for anything the bus or the peer does.
TBusReply CallMethod(TBus bus, const TBusMethod& method, std::chrono::milliseconds limit);

// How a failure is told to the user, for one service on one bus.
struct TBusPeer {
    const char* Bus;     // "system bus"
    const char* Service; // "login manager"
    const char* Absent;  // "no login manager (systemd-logind) runs on the system bus"
};

// What went wrong with a call that was not answered, in a few words a user can
// act on, the D-Bus error in parentheses where there is one: "the system bus
// does not answer (time-out after 5 s)". An error reply that names no
// particular cause reads "the login manager answered with an error (...)".
std::string DescribeFailure(const TBusReply& reply, const TBusPeer& peer,
                            std::chrono::milliseconds limit);
