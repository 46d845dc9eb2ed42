// The waits of a private libdbus connection, run by a loop of our own.
//
// libdbus is given watch functions, the hooks it offers to main loops: it
// says which descriptors it needs to read or write (the socket, through the
// whole authentication too), the loop polls them, together with the wake-up's
// descriptor, for no longer than the time left, and hands what it saw back
// with dbus_watch_handle. Everything therefore happens on the calling thread,
// a bus daemon that has stopped (SIGSTOP) costs the time left and no more, a
// wake-up from another thread ends a wait at once, and a connection that only
// waits for signals sleeps in poll(2) without waking up by itself.
//
// Messages are taken off the connection's queue here, not dispatched: the
// answer awaited is recognised by its reply serial, signals are kept for
// NextSignal, and anything else is dropped. No pending calls are used, so no
// answer of libdbus's own stands in for one that did not come.
//
// The one wait that is not ours is connect(2) on the bus's Unix socket, which
// blocks only while the daemon's listen backlog (thousands of connections) is
// full.

#include "BusConnection.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <system_error>

namespace {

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

// An answer that is an error: its name and, when it has one, its text.
void FillError(TBusReply& reply) {
    reply.Outcome = TBusOutcome::Failed;
    const char* name = dbus_message_get_error_name(reply.Message.get());
    reply.ErrorName = name != nullptr ? name : DBUS_ERROR_FAILED;
    std::string text;
    if (reply.ReadString(text))
        reply.ErrorMessage = text;
}

// Milliseconds until deadline for poll(2): -1 for no deadline at all.
int TimeLeft(TBusClock::time_point deadline) {
    if (deadline == TBusClock::time_point::max())
        return -1;
    const auto ms =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - TBusClock::now()).count();
    return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
}

dbus_bool_t AddWatch(DBusWatch* watch, void* data) {
    auto* watches = static_cast<std::vector<DBusWatch*>*>(data);
    try {
        watches->push_back(watch);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

void RemoveWatch(DBusWatch* watch, void* data) {
    std::erase(*static_cast<std::vector<DBusWatch*>*>(data), watch);
}

// Whether a watch is enabled is asked at every poll.
void ToggleWatch(DBusWatch*, void*) {}

} // namespace

TBusWakeup::TBusWakeup() : Event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!Event.Valid())
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

void TBusWakeup::Wake() const {
    const std::uint64_t one = 1;
    // A counter that is full already wakes its reader as well.
    [[maybe_unused]] const ssize_t written = ::write(Event.Get(), &one, sizeof one);
}

void TBusWakeup::Drain() const {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t taken = ::read(Event.Get(), &count, sizeof count);
}

void TBusWakeup::Sleep(std::chrono::milliseconds limit) const {
    pollfd wake{Event.Get(), POLLIN, 0};
    const auto deadline = TBusClock::now() + limit;
    int ready = 0;
    do {
        ready = ::poll(&wake, 1, TimeLeft(deadline));
    } while (ready < 0 && errno == EINTR);
    Drain();
}

void TBusConnectionClose::operator()(DBusConnection* connection) const {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

TBusConnection::TBusConnection(const TBusWakeup* wakeup, TStop stop)
    : Wakeup(wakeup), Stop(std::move(stop)) {}

TBusConnection::~TBusConnection() {
    Connection.reset();
}

TBusReply TBusConnection::Open(TBus bus, TBusClock::time_point deadline) {
    TBusReply reply;
    Connection.reset();
    std::string address;
    if (!BusAddress(bus, address, reply)) {
        reply.Outcome = TBusOutcome::NoBus;
        return reply;
    }

    TErrorHolder error;
    Connection.reset(dbus_connection_open_private(address.c_str(), error.Get()));
    if (!Connection) {
        reply.Outcome = TBusOutcome::NoBus;
        reply.ErrorName = error.Name();
        reply.ErrorMessage = error.Message();
        return reply;
    }
    // A private connection must not end the program when the bus goes.
    dbus_connection_set_exit_on_disconnect(Connection.get(), FALSE);
    if (!dbus_connection_set_watch_functions(Connection.get(), AddWatch, RemoveWatch, ToggleWatch,
                                             &Watches, nullptr))
        throw std::bad_alloc();

    // A bus daemon expects Hello first; its answer also shows that the daemon
    // let this program in.
    reply =
        Call(TBusMethod(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"), deadline);
    if (reply.Outcome == TBusOutcome::CallTimedOut)
        reply.Outcome = TBusOutcome::BusTimedOut;
    if (reply.Outcome != TBusOutcome::Answered)
        Connection.reset();
    return reply;
}

std::uint32_t TBusConnection::Queue(const TBusMethod& method, bool answerWanted) {
    // A copy, so that the caller's method can be sent again.
    TBusMessagePtr call(dbus_message_copy(method.Message()));
    if (!call)
        throw std::bad_alloc();
    dbus_message_set_no_reply(call.get(), answerWanted ? FALSE : TRUE);
    dbus_uint32_t serial = 0;
    if (!dbus_connection_send(Connection.get(), call.get(), &serial))
        throw std::bad_alloc();
    return serial;
}

TBusReply TBusConnection::Call(const TBusMethod& method, TBusClock::time_point deadline) {
    TBusReply reply;
    if (!Connection) {
        reply.Outcome = TBusOutcome::Disconnected;
        return reply;
    }
    Awaited = Queue(method, true);
    Answer.reset();
    const TWaitEnd end = Wait(deadline, [this] { return Answer != nullptr; });
    Awaited = 0;
    switch (end) {
    case TWaitEnd::TimedOut:
        reply.Outcome = TBusOutcome::CallTimedOut;
        break;
    case TWaitEnd::Stopped:
        reply.Outcome = TBusOutcome::Stopped;
        break;
    case TWaitEnd::Disconnected:
        reply.Outcome = TBusOutcome::Disconnected;
        break;
    case TWaitEnd::Ready:
        reply.Message = std::move(Answer);
        if (dbus_message_get_type(reply.Message.get()) == DBUS_MESSAGE_TYPE_ERROR)
            FillError(reply);
        else
            reply.Outcome = TBusOutcome::Answered;
        break;
    }
    return reply;
}

bool TBusConnection::Send(const TBusMethod& method, TBusClock::time_point deadline) {
    if (!Connection)
        return false;
    Queue(method, false);
    DBusConnection* const connection = Connection.get();
    return Wait(deadline, [connection] {
               return !dbus_connection_has_messages_to_send(connection);
           }) == TWaitEnd::Ready;
}

TBusConnection::TEvent TBusConnection::NextSignal(TBusClock::time_point deadline,
                                                  TBusMessagePtr& signal) {
    if (!Connection && Signals.empty())
        return TEvent::Disconnected;
    switch (Wait(deadline, [this] { return !Signals.empty(); })) {
    case TWaitEnd::Ready:
        signal = std::move(Signals.front());
        Signals.pop_front();
        return TEvent::Signal;
    case TWaitEnd::TimedOut:
        return TEvent::TimedOut;
    case TWaitEnd::Stopped:
        return TEvent::Stopped;
    case TWaitEnd::Disconnected:
        break;
    }
    return TEvent::Disconnected;
}

void TBusConnection::Receive() {
    while (DBusMessage* raw = dbus_connection_pop_message(Connection.get())) {
        TBusMessagePtr message(raw);
        const int type = dbus_message_get_type(raw);
        if ((type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) &&
            Awaited != 0 && dbus_message_get_reply_serial(raw) == Awaited) {
            Answer = std::move(message);
            Awaited = 0;
        } else if (type == DBUS_MESSAGE_TYPE_SIGNAL &&
                   !dbus_message_has_path(raw, DBUS_PATH_LOCAL)) {
            Signals.push_back(std::move(message));
        }
    }
}

TBusConnection::TWaitEnd TBusConnection::Wait(TBusClock::time_point deadline,
                                              const std::function<bool()>& ready) {
    if (!Connection)
        return ready() ? TWaitEnd::Ready : TWaitEnd::Disconnected;
    DBusConnection* const connection = Connection.get();
    std::vector<pollfd> polled;
    std::vector<DBusWatch*> watched;
    for (;;) {
        Receive();
        if (ready())
            return TWaitEnd::Ready;
        if (!dbus_connection_get_is_connected(connection))
            return TWaitEnd::Disconnected;
        if (Stop && Stop())
            return TWaitEnd::Stopped;

        polled.clear();
        watched.clear();
        for (DBusWatch* watch : Watches) {
            if (!dbus_watch_get_enabled(watch))
                continue;
            const unsigned flags = dbus_watch_get_flags(watch);
            short events = 0;
            if (flags & DBUS_WATCH_READABLE)
                events |= POLLIN;
            if (flags & DBUS_WATCH_WRITABLE)
                events |= POLLOUT;
            polled.push_back({dbus_watch_get_unix_fd(watch), events, 0});
            watched.push_back(watch);
        }
        if (Wakeup != nullptr)
            polled.push_back({Wakeup->Fd(), POLLIN, 0});

        const int ms = TimeLeft(deadline);
        if (ms == 0)
            return TWaitEnd::TimedOut;
        const int count = ::poll(polled.data(), polled.size(), ms);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        if (Wakeup != nullptr && polled.back().revents != 0)
            Wakeup->Drain();
        for (std::size_t i = 0; i < watched.size(); ++i) {
            const short seen = polled[i].revents;
            if (seen == 0)
                continue;
            // Handling one watch can remove others (the connection closing).
            DBusWatch* const watch = watched[i];
            if (std::find(Watches.begin(), Watches.end(), watch) == Watches.end() ||
                !dbus_watch_get_enabled(watch))
                continue;
            unsigned flags = 0;
            if (seen & POLLIN)
                flags |= DBUS_WATCH_READABLE;
            if (seen & POLLOUT)
                flags |= DBUS_WATCH_WRITABLE;
            if (seen & POLLERR)
                flags |= DBUS_WATCH_ERROR;
            if (seen & POLLHUP)
                flags |= DBUS_WATCH_HANGUP;
            if (!dbus_watch_handle(watch, flags))
                throw std::bad_alloc();
        }
    }
}

TBusMethod AddMatchCall(const std::string& rule) {
    TBusMethod call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "AddMatch");
    call.AddString(rule);
    return call;
}

bool IsSignal(DBusMessage* message, const char* path, const char* interface, const char* member,
              const char* signature) {
    return message != nullptr && dbus_message_is_signal(message, interface, member) &&
           dbus_message_has_path(message, path) && dbus_message_has_signature(message, signature);
}
