// PrepareForSleep from logind, read on a thread that owns its connection.
//
// The thread's waits are all TBusConnection's, which the destructor cuts
// short through the wake-up: a bus daemon that has stopped answering (SIGSTOP)
// holds the program's exit no longer than it takes the thread to notice.
// Between attempts the thread sleeps on the same wake-up.

#include "SleepWatcher.h"

#include "BusConnection.h"
#include "Logind.h"

#include <dbus/dbus.h>

#include <QMetaObject>
#include <QObject>

#include <system_error>

namespace {

const char* const Manager = "org.freedesktop.login1.Manager";
const char* const ManagerPath = "/org/freedesktop/login1";

// The signal alone, and only from the login manager.
const std::string Rule = "type='signal',sender='org.freedesktop.login1',"
                         "interface='org.freedesktop.login1.Manager',member='PrepareForSleep',"
                         "path='/org/freedesktop/login1'";

const std::string Opening = "Cannot tell when the computer wakes up: ";

} // namespace

namespace {

// Queues a call to the context's thread that does nothing once alive has
// been cleared there, as the watcher's destructor does.
template <class Call>
void Queue(QObject* context, const std::shared_ptr<std::atomic<bool>>& alive, Call call) {
    QMetaObject::invokeMethod(
        context,
        [alive, call = std::move(call)] {
            if (*alive)
                call();
        },
        Qt::QueuedConnection);
}

} // namespace

struct TSleepWatcher::TState {
    TState(QObject* context, std::shared_ptr<std::atomic<bool>> alive, TSleep onSleep,
           TFailure onFailure, std::chrono::milliseconds retry)
        : Context(context), Alive(std::move(alive)), OnSleep(std::move(onSleep)),
          OnFailure(std::move(onFailure)), Retry(retry) {}

    QObject* const Context;
    const std::shared_ptr<std::atomic<bool>> Alive;
    const TSleep OnSleep;
    const TFailure OnFailure;
    const std::chrono::milliseconds Retry;
    TBusWakeup Wakeup;
    std::atomic<bool> Stopping{false};
    std::atomic<bool> Listening{false};

    // Listens until the watcher goes or the connection is lost. Returns the
    // failure to tell ("" when stopped); listened says whether the match rule
    // was in place for a while.
    std::string ListenOnce(bool& listened) {
        TBusConnection connection(&Wakeup, [this] { return Stopping.load(); });
        const auto deadline = TBusClock::now() + SleepWatchLimit;
        TBusReply reply = connection.Open(TBus::System, deadline);
        if (reply.Outcome == TBusOutcome::Answered)
            reply = connection.Call(AddMatchCall(Rule), deadline);
        if (reply.Outcome == TBusOutcome::Stopped)
            return "";
        if (reply.Outcome != TBusOutcome::Answered)
            return Opening + DescribeFailure(reply, LogindPeer, SleepWatchLimit);

        listened = true;
        Listening = true;
        TBusMessagePtr signal;
        TBusConnection::TEvent event;
        while ((event = connection.NextSignal(TBusClock::time_point::max(), signal)) ==
               TBusConnection::TEvent::Signal) {
            dbus_bool_t sleeping = FALSE;
            if (OnSleep && IsSignal(signal.get(), ManagerPath, Manager, "PrepareForSleep", "b") &&
                dbus_message_get_args(signal.get(), nullptr, DBUS_TYPE_BOOLEAN, &sleeping,
                                      DBUS_TYPE_INVALID))
                Queue(Context, Alive,
                      [onSleep = OnSleep, asleep = sleeping != FALSE] { onSleep(asleep); });
        }
        Listening = false;
        if (event == TBusConnection::TEvent::Stopped)
            return "";
        TBusReply lost;
        lost.Outcome = TBusOutcome::Disconnected;
        return Opening + DescribeFailure(lost, LogindPeer, SleepWatchLimit);
    }

    void Run() {
        // Set once an outage has been told, cleared once listening again.
        bool told = false;
        while (!Stopping) {
            bool listened = false;
            std::string failure;
            try {
                failure = ListenOnce(listened);
            } catch (const std::exception& error) {
                failure = Opening + error.what();
            }
            Listening = false;
            if (Stopping)
                break;
            if (listened)
                told = false;
            if (!failure.empty() && !told && OnFailure) {
                Queue(Context, Alive, [onFailure = OnFailure, failure] { onFailure(failure); });
                told = true;
            }
            Wakeup.Sleep(Retry);
        }
    }
};

TSleepWatcher::TSleepWatcher(QObject* context, TSleep onSleep, TFailure onFailure,
                             std::chrono::milliseconds retry)
    : Alive(std::make_shared<std::atomic<bool>>(true)) {
    try {
        State = std::make_shared<TState>(context, Alive, std::move(onSleep), onFailure, retry);
        Thread = std::thread([state = State] { state->Run(); });
    } catch (const std::system_error& error) {
        // Without a descriptor or a thread there is nothing to watch with.
        State.reset();
        if (onFailure)
            Queue(context, Alive,
                  [onFailure, failure = Opening + error.what()] { onFailure(failure); });
    }
}

TSleepWatcher::~TSleepWatcher() {
    *Alive = false;
    if (!State)
        return;
    State->Stopping = true;
    State->Wakeup.Wake();
    if (Thread.joinable())
        Thread.join();
}

bool TSleepWatcher::Listening() const {
    return State && State->Listening;
}
