// Bounded method calls over libdbus.
//
// Every wait here is a poll of our own with the time left: the private
// connection is opened, the call and the bus's Hello are queued, and
// dbus_connection_read_write_dispatch is given the remaining time until the
// answer has come. libdbus authenticates inside those same iterations, so a
// bus daemon that has stopped (SIGSTOP) costs the limit and no more, and the
// calling thread is the only one involved: no worker is left waiting on a
// frozen bus, and nothing needs to be cleaned up when the program ends.
//
// QtDBus is not used for these calls: it connects on its own manager thread
// and waits for that connection without a time limit, so one frozen bus would
// hold every later call, and the program's exit, until the bus came back.
//
// The one wait that is not ours is connect(2) on the bus's Unix socket, which
// blocks only while the daemon's listen backlog (thousands of connections) is
// full.
//
// libdbus aborts the process on arguments it considers invalid, such as a
// string that is not UTF-8; strings are therefore made valid before they are
// added, and every name given to it is a constant of this program.

#include "MessageBus.h"

#include <dbus/dbus.h>

#include <QString>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct TConnectionClose {
    void operator()(DBusConnection* connection) const {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using TConnectionPtr = std::unique_ptr<DBusConnection, TConnectionClose>;

struct TPendingUnref {
    void operator()(DBusPendingCall* pending) const {
        if (!dbus_pending_call_get_completed(pending))
            dbus_pending_call_cancel(pending);
        dbus_pending_call_unref(pending);
    }
};
using TPendingPtr = std::unique_ptr<DBusPendingCall, TPendingUnref>;

// Frees a DBusError's texts when it goes.
class TErrorHolder {
public:
    TErrorHolder() { dbus_error_init(&Error); }
    ~TErrorHolder() { dbus_error_free(&Error); }
    TErrorHolder(const TErrorHolder&) = delete;
    TErrorHolder& operator=(const TErrorHolder&) = delete;
    DBusError* Get() { return &Error; }
    std::string Name() const { return Error.name != nullptr ? Error.name : ""; }
    std::string Message() const { return Error.message != nullptr ? Error.message : ""; }

private:
    DBusError Error;
};

std::string ValidUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .toUtf8()
        .toStdString();
}

void Check(dbus_bool_t appended) {
    if (!appended)
        throw std::bad_alloc();
}

void AppendString(DBusMessageIter* iter, const std::string& value) {
    const std::string valid = ValidUtf8(value);
    const char* text = valid.c_str();
    Check(dbus_message_iter_append_basic(iter, DBUS_TYPE_STRING, &text));
}

bool IsSocket(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The address of the bus, or false with the reason in reply. Addresses that
// would start a bus daemon of their own are refused: this program only talks
// to buses that are already there.
bool BusAddress(TBus bus, std::string& address, TBusReply& reply) {
    const char* variable =
        bus == TBus::System ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS";
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
        address = value;
    } else if (bus == TBus::System) {
        address = "unix:path=/var/run/dbus/system_bus_socket";
    } else {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const std::string socket = runtime != nullptr ? std::string(runtime) + "/bus" : "";
        if (runtime == nullptr || *runtime == '\0' || !IsSocket(socket)) {
            reply.ErrorName = DBUS_ERROR_BAD_ADDRESS;
            reply.ErrorMessage = "no session bus: DBUS_SESSION_BUS_ADDRESS is not set";
            return false;
        }
        address = "unix:path=" + socket;
    }
    if (address.find("autolaunch:") != std::string::npos ||
        address.find("launchd:") != std::string::npos) {
        reply.ErrorName = DBUS_ERROR_BAD_ADDRESS;
        reply.ErrorMessage = std::string(variable) + " asks for a bus to be started: " + address;
        return false;
    }
    return true;
}

enum class TWait { Answered, TimedOut, Disconnected };

// Sends message and waits for its answer until deadline.
TWait Await(DBusConnection* connection, DBusMessage* message, Clock::time_point deadline,
            TBusMessagePtr& answer) {
    const auto left = [deadline] {
        const auto ms =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
    };
    DBusPendingCall* raw = nullptr;
    if (left() == 0)
        return TWait::TimedOut;
    if (!dbus_connection_send_with_reply(connection, message, &raw, left()))
        throw std::bad_alloc();
    if (raw == nullptr)
        return TWait::Disconnected;
    TPendingPtr pending(raw);
    while (!dbus_pending_call_get_completed(raw)) {
        const int ms = left();
        if (ms == 0)
            return TWait::TimedOut;
        if (!dbus_connection_read_write_dispatch(connection, ms) &&
            !dbus_pending_call_get_completed(raw))
            return TWait::Disconnected;
    }
    answer.reset(dbus_pending_call_steal_reply(raw));
    if (!answer)
        return TWait::Disconnected;
    // libdbus answers the calls still open on a connection that has gone with
    // an error of its own; the truth is that the connection went.
    if (dbus_message_get_type(answer.get()) == DBUS_MESSAGE_TYPE_ERROR &&
        !dbus_connection_get_is_connected(connection))
        return TWait::Disconnected;
    return TWait::Answered;
}

// The first argument of a message into value, when it has that basic type.
bool ReadFirst(DBusMessage* message, int type, void* value) {
    DBusMessageIter iter;
    if (message == nullptr || !dbus_message_iter_init(message, &iter) ||
        dbus_message_iter_get_arg_type(&iter) != type)
        return false;
    dbus_message_iter_get_basic(&iter, value);
    return true;
}

void FillError(TBusReply& reply) {
    reply.Outcome = TBusOutcome::Failed;
    const char* name = dbus_message_get_error_name(reply.Message.get());
    reply.ErrorName = name != nullptr ? name : DBUS_ERROR_FAILED;
    std::string text;
    if (reply.ReadString(text))
        reply.ErrorMessage = text;
}

} // namespace

void TBusMessageUnref::operator()(DBusMessage* message) const {
    dbus_message_unref(message);
}

TBusMethod::TBusMethod(const std::string& destination, const std::string& path,
                       const std::string& interface, const std::string& method)
    : MethodName(method), Call(dbus_message_new_method_call(destination.c_str(), path.c_str(),
                                                            interface.c_str(), method.c_str())) {
    if (!Call)
        throw std::bad_alloc();
}

TBusMethod& TBusMethod::AddString(const std::string& value) {
    DBusMessageIter iter;
    dbus_message_iter_init_append(Call.get(), &iter);
    AppendString(&iter, value);
    return *this;
}

TBusMethod& TBusMethod::AddBool(bool value) {
    const dbus_bool_t flag = value ? TRUE : FALSE;
    Check(dbus_message_append_args(Call.get(), DBUS_TYPE_BOOLEAN, &flag, DBUS_TYPE_INVALID));
    return *this;
}

TBusMethod& TBusMethod::AddUint32(unsigned value) {
    const dbus_uint32_t number = value;
    Check(dbus_message_append_args(Call.get(), DBUS_TYPE_UINT32, &number, DBUS_TYPE_INVALID));
    return *this;
}

TBusMethod& TBusMethod::AddInt32(int value) {
    const dbus_int32_t number = value;
    Check(dbus_message_append_args(Call.get(), DBUS_TYPE_INT32, &number, DBUS_TYPE_INVALID));
    return *this;
}

TBusMethod& TBusMethod::AddStringArray(const std::vector<std::string>& values) {
    DBusMessageIter iter;
    DBusMessageIter array;
    dbus_message_iter_init_append(Call.get(), &iter);
    Check(dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING,
                                           &array));
    for (const std::string& value : values)
        AppendString(&array, value);
    Check(dbus_message_iter_close_container(&iter, &array));
    return *this;
}

TBusMethod&
TBusMethod::AddStringDict(const std::vector<std::pair<std::string, std::string>>& entries) {
    DBusMessageIter iter;
    DBusMessageIter dict;
    dbus_message_iter_init_append(Call.get(), &iter);
    Check(dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{sv}", &dict));
    for (const auto& [key, value] : entries) {
        DBusMessageIter entry;
        DBusMessageIter variant;
        Check(dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry));
        AppendString(&entry, key);
        Check(dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT,
                                               DBUS_TYPE_STRING_AS_STRING, &variant));
        AppendString(&variant, value);
        Check(dbus_message_iter_close_container(&entry, &variant));
        Check(dbus_message_iter_close_container(&dict, &entry));
    }
    Check(dbus_message_iter_close_container(&iter, &dict));
    return *this;
}

bool TBusReply::ReadString(std::string& value) const {
    const char* text = nullptr;
    if (!ReadFirst(Message.get(), DBUS_TYPE_STRING, &text))
        return false;
    value = text != nullptr ? text : "";
    return true;
}

bool TBusReply::ReadFd(TUniqueFd& fd) const {
    // libdbus hands out a duplicate, which the caller owns.
    int raw = -1;
    if (!ReadFirst(Message.get(), DBUS_TYPE_UNIX_FD, &raw))
        return false;
    fd.Reset(raw);
    return fd.Valid();
}

bool TBusReply::ReadUint32(unsigned& value) const {
    dbus_uint32_t number = 0;
    if (!ReadFirst(Message.get(), DBUS_TYPE_UINT32, &number))
        return false;
    value = number;
    return true;
}

std::string TBusReply::ErrorText() const {
    return ErrorMessage.empty() ? ErrorName : ErrorName + ": " + ErrorMessage;
}

TBusReply CallMethod(TBus bus, const TBusMethod& method, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    TBusReply reply;
    std::string address;
    if (!BusAddress(bus, address, reply)) {
        reply.Outcome = TBusOutcome::NoBus;
        return reply;
    }

    TErrorHolder error;
    TConnectionPtr connection(dbus_connection_open_private(address.c_str(), error.Get()));
    if (!connection) {
        reply.Outcome = TBusOutcome::NoBus;
        reply.ErrorName = error.Name();
        reply.ErrorMessage = error.Message();
        return reply;
    }
    // A private connection must not end the program when the bus goes.
    dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);

    // A bus daemon expects Hello first; its answer also shows that the daemon
    // let this program in.
    TBusMessagePtr hello(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                      DBUS_INTERFACE_DBUS, "Hello"));
    if (!hello)
        throw std::bad_alloc();
    switch (Await(connection.get(), hello.get(), deadline, reply.Message)) {
    case TWait::TimedOut:
        reply.Outcome = TBusOutcome::BusTimedOut;
        return reply;
    case TWait::Disconnected:
        reply.Outcome = TBusOutcome::Disconnected;
        return reply;
    case TWait::Answered:
        if (dbus_message_get_type(reply.Message.get()) == DBUS_MESSAGE_TYPE_ERROR) {
            FillError(reply);
            return reply;
        }
        break;
    }

    // A copy, so that the caller's method can be sent again.
    TBusMessagePtr call(dbus_message_copy(method.Message()));
    if (!call)
        throw std::bad_alloc();
    reply.Message.reset();
    switch (Await(connection.get(), call.get(), deadline, reply.Message)) {
    case TWait::TimedOut:
        reply.Outcome = TBusOutcome::CallTimedOut;
        break;
    case TWait::Disconnected:
        reply.Outcome = TBusOutcome::Disconnected;
        break;
    case TWait::Answered:
        if (dbus_message_get_type(reply.Message.get()) == DBUS_MESSAGE_TYPE_ERROR)
            FillError(reply);
        else
            reply.Outcome = TBusOutcome::Answered;
        break;
    }
    return reply;
}

std::string DescribeFailure(const TBusReply& reply, const TBusPeer& peer,
                            std::chrono::milliseconds limit) {
    const std::string detail = reply.ErrorName.empty() ? "" : " (" + reply.ErrorText() + ")";
    const std::string timeOut =
        " (time-out after " +
        (limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000) + " s"
                                   : std::to_string(limit.count()) + " ms") +
        ")";
    switch (reply.Outcome) {
    case TBusOutcome::NoBus:
        return std::string("the ") + peer.Bus + " is not available" + detail;
    case TBusOutcome::BusTimedOut:
        return std::string("the ") + peer.Bus + " does not answer" + timeOut;
    case TBusOutcome::CallTimedOut:
        return std::string("the ") + peer.Service + " does not answer" + timeOut;
    case TBusOutcome::Disconnected:
        return std::string("the ") + peer.Bus + " closed the connection";
    case TBusOutcome::Answered:
    case TBusOutcome::Failed:
        break;
    }
    const std::string& name = reply.ErrorName;
    if (name == DBUS_ERROR_SERVICE_UNKNOWN || name == DBUS_ERROR_NAME_HAS_NO_OWNER)
        return peer.Absent + detail;
    if (name == DBUS_ERROR_NO_REPLY || name == DBUS_ERROR_TIMEOUT)
        return std::string("the ") + peer.Service + " does not answer" + detail;
    return std::string("the ") + peer.Service + " answered with an error" + detail;
}
