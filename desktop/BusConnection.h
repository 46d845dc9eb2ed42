#pragma once

// A private connection to a message bus, kept by one thread for as long as it
// needs it: it registers with the bus, makes method calls, sends calls that
// want no answer and waits for signals, every wait ending at a deadline of the
// caller's. Another thread can cut any wait short through a TBusWakeup, which
// is how the threads that listen for signals stop at once when their owner
// goes, even on a bus daemon that has stopped answering.
//
//     TBusConnection connection(&wakeup, [&] { return stopping.load(); });
//     TBusReply reply = connection.Open(TBus::System, deadline);
//     if (reply.Outcome == TBusOutcome::Answered)
//         reply = connection.Call(AddMatchCall(rule), deadline);
//     ...
//     TBusMessagePtr signal;
//     while (connection.NextSignal(TBusClock::time_point::max(), signal) ==
//            TBusConnection::TEvent::Signal) ...
//
// Signals that come while a call waits for its answer are kept, in order, for
// NextSignal, so a listener that subscribes and then calls loses none. The
// connection, the signals it keeps and the messages it hands out belong to
// the thread that uses it; only the wake-up is touched from other threads.
// CallMethod (MessageBus.h) is one Open and one Call on the caller's thread.

#include "MessageBus.h"
#include "UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct DBusConnection;
struct DBusWatch;

using TBusClock = std::chrono::steady_clock;

// Wakes the waits of a connection from another thread. A woken wait asks its
// stop predicate whether to end and goes on waiting otherwise, so waking when
// nothing is to stop costs one turn of the loop.
class TBusWakeup {
public:
    // Throws std::system_error when the kernel gives no descriptor.
    TBusWakeup();
    TBusWakeup(const TBusWakeup&) = delete;
    TBusWakeup& operator=(const TBusWakeup&) = delete;

    // Safe from any thread, any number of times.
    void Wake() const;
    // Waits until woken or until limit has passed, and takes the wake-up.
    void Sleep(std::chrono::milliseconds limit) const;

    int Fd() const { return Event.Get(); }
    // Takes a wake-up that has come, so that the next wait blocks again.
    void Drain() const;

private:
    TUniqueFd Event;
};

// Closes and lets go of a private libdbus connection.
struct TBusConnectionClose {
    void operator()(DBusConnection* connection) const;
};

class TBusConnection {
public:
    // Asked on the connection's thread each time a wait turns: true ends the
    // wait with Stopped.
    using TStop = std::function<bool()>;

    // Without a wake-up only the deadlines end the waits.
    explicit TBusConnection(const TBusWakeup* wakeup = nullptr, TStop stop = {});
    ~TBusConnection();
    TBusConnection(const TBusConnection&) = delete;
    TBusConnection& operator=(const TBusConnection&) = delete;

    // Connects to the bus and registers with it (Hello) before deadline.
    // Answered when that worked; otherwise NoBus, BusTimedOut, Disconnected,
    // Failed (the bus refused) or Stopped, and the connection is closed.
    TBusReply Open(TBus bus, TBusClock::time_point deadline);

    // Calls the method and waits for its answer until deadline: Answered,
    // Failed, CallTimedOut, Disconnected or Stopped. An answer that comes
    // after its call has timed out is dropped when it arrives.
    TBusReply Call(const TBusMethod& method, TBusClock::time_point deadline);

    // Sends the method, telling the peer that no answer is wanted, and waits
    // until it has been handed to the bus (written to its socket), at most
    // until deadline. A bus daemon that has stopped still gets it once it goes
    // on, as the socket keeps it.
    bool Send(const TBusMethod& method, TBusClock::time_point deadline);

    enum class TEvent {
        Signal,      // signal holds the next signal received
        TimedOut,    // none came before the deadline
        Stopped,     // the stop predicate said so
        Disconnected // the bus went (or the connection was never opened)
    };
    // Hands out the next signal received, the ones kept during calls first,
    // waiting for one until deadline (TBusClock::time_point::max() waits as
    // long as it takes). The connection's own "Disconnected" is not one.
    TEvent NextSignal(TBusClock::time_point deadline, TBusMessagePtr& signal);

private:
    enum class TWaitEnd { Ready, TimedOut, Stopped, Disconnected };
    TWaitEnd Wait(TBusClock::time_point deadline, const std::function<bool()>& ready);
    // Takes every message received so far off the connection's queue.
    void Receive();
    std::uint32_t Queue(const TBusMethod& method, bool answerWanted);

    const TBusWakeup* Wakeup;
    TStop Stop;
    // Declared before the connection so that closing the connection, which
    // removes its watches, still finds the list.
    std::vector<DBusWatch*> Watches;
    std::deque<TBusMessagePtr> Signals;
    // The call whose answer is awaited (0: none) and the answer once it came.
    std::uint32_t Awaited = 0;
    TBusMessagePtr Answer;
    std::unique_ptr<DBusConnection, TBusConnectionClose> Connection;
};

// The bus daemon's AddMatch: from then on the signals that match rule are
// routed to this connection.
TBusMethod AddMatchCall(const std::string& rule);

// Whether message is the signal interface.member sent from the object at path
// with exactly this signature ("b", "us"); its arguments can then be read with
// dbus_message_get_args without further checks.
bool IsSignal(DBusMessage* message, const char* path, const char* interface, const char* member,
              const char* signature);
