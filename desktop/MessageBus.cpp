// Bounded method calls over libdbus: the messages, their arguments, and how
// a failure is told. The waiting itself is TBusConnection's (see
// BusConnection.cpp): every wait is a poll of our own with the time left, so
// a bus daemon that has stopped (SIGSTOP) costs the limit and no more, and the
// calling thread is the only one involved: no worker is left waiting on a
// frozen bus, and nothing needs to be cleaned up when the program ends.
//
// QtDBus is not used for these calls: it connects on its own manager thread
// and waits for that connection without a time limit, so one frozen bus would
// hold every later call, and the program's exit, until the bus came back.
//
// libdbus aborts the process on arguments it considers invalid, such as a
// string that is not UTF-8; strings are therefore made valid before they are
// added, and every name given to it is a constant of this program.

#include "MessageBus.h"

#include "BusConnection.h"

#include <dbus/dbus.h>

#include <QString>

#include <new>

namespace {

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

// The first argument of a message into value, when it has that basic type.
bool ReadFirst(DBusMessage* message, int type, void* value) {
    DBusMessageIter iter;
    if (message == nullptr || !dbus_message_iter_init(message, &iter) ||
        dbus_message_iter_get_arg_type(&iter) != type)
        return false;
    dbus_message_iter_get_basic(&iter, value);
    return true;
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
    const auto deadline = TBusClock::now() + limit;
    TBusConnection connection;
    TBusReply reply = connection.Open(bus, deadline);
    if (reply.Outcome != TBusOutcome::Answered)
        return reply;
    return connection.Call(method, deadline);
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
    case TBusOutcome::Stopped:
        return std::string("dunvelo stopped waiting for the ") + peer.Service;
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
