// Notify on the session bus, from a worker thread per notification.
//
// A thread rather than a call on the caller's thread: the notification goes
// out at the alert, just before the sound and the power-off, and a slow or
// missing notification service must not hold either of them back.
//
// A notification with buttons keeps its thread, which owns a connection of
// its own: it subscribes to the service's signals before it asks for the
// notification, so that no report of a button can slip between the two, and
// then waits for them in poll(2). The caller's requests reach it through an
// atomic and a wake-up, so they never wait for the bus. Withdrawing sends
// CloseNotification without waiting for its answer: the service owes none
// that matters, and the socket keeps the request for a service that is slow
// to read it.

#include "DesktopNotifier.h"

#include "BusConnection.h"
#include "MessageBus.h"

#include <dbus/dbus.h>

#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <climits>
#include <system_error>

namespace {

const TBusPeer Notifications{"session bus", "notification service",
                             "no notification service runs on the session bus"};

const char* const Service = "org.freedesktop.Notifications";
const char* const ServicePath = "/org/freedesktop/Notifications";

// The service's signals (ActionInvoked, NotificationClosed), for every
// notification on the desktop: each thread picks out its own by number.
const std::string Rule = "type='signal',sender='org.freedesktop.Notifications',"
                         "interface='org.freedesktop.Notifications',"
                         "path='/org/freedesktop/Notifications'";

// How every line about a notification that did not show begins.
const std::string NotShown = "No desktop notification shown: ";

// What the desktop should show, copied for the worker.
struct TNotice {
    std::string Summary;
    std::string Body;
    std::string DesktopEntry;
};

// Notify for the notice; timeout in milliseconds, -1 for the server's choice.
TBusMethod NotifyCall(const TNotice& notice, const std::vector<TDesktopNotifier::TAction>& actions,
                      int timeout) {
    TBusMethod notify(Service, ServicePath, Service, "Notify");
    std::vector<std::string> keysAndLabels;
    for (const auto& action : actions) {
        keysAndLabels.push_back(action.Key);
        keysAndLabels.push_back(action.Label);
    }
    notify.AddString("dunvelo")
        .AddUint32(0)
        .AddString("dunvelo")
        .AddString(notice.Summary)
        .AddString(notice.Body)
        .AddStringArray(keysAndLabels);
    if (notice.DesktopEntry.empty())
        notify.AddStringDict({});
    else
        notify.AddStringDict({{"desktop-entry", notice.DesktopEntry}});
    notify.AddInt32(timeout);
    return notify;
}

// "" when it was shown, else the line for the log.
std::string Show(const TNotice& notice) {
    // The server's own choice of how long it stays.
    const TBusReply reply = CallMethod(TBus::Session, NotifyCall(notice, {}, -1), NotifyLimit);
    if (reply.Outcome == TBusOutcome::Answered)
        return "";
    return NotShown + DescribeFailure(reply, Notifications, NotifyLimit);
}

// What the caller asked of a notification with buttons, in rising order:
// a later request never lowers an earlier one.
enum TRequest : int {
    NoRequest,
    // StopListening: leave it shown.
    LetGoRequest,
    // CloseNotification: withdraw it once it has been shown.
    WithdrawRequest,
    // The notifier goes: give up showing it, withdraw it if it has been.
    QuitRequest
};

} // namespace

struct TDesktopNotifier::TWorker {
    std::thread Thread;
    std::atomic<bool> Done{false};
};

struct TDesktopNotifier::TListener {
    THandle Handle = 0;
    // Cleared on the context's thread when the caller lets go; callbacks
    // queued before then find it cleared and do nothing.
    std::shared_ptr<std::atomic<bool>> Wanted = std::make_shared<std::atomic<bool>>(true);
    std::atomic<int> Request{NoRequest};
    std::atomic<bool> Done{false};
    TBusWakeup Wakeup;
    std::thread Thread;

    void Ask(int request) {
        int current = Request;
        while (current < request && !Request.compare_exchange_weak(current, request)) {
        }
        Wakeup.Wake();
    }

    template <class Call> void Queue(QObject* context, Call call) const {
        QMetaObject::invokeMethod(
            context,
            [wanted = Wanted, call = std::move(call)] {
                if (*wanted)
                    call();
            },
            Qt::QueuedConnection);
    }

    void Run(QObject* context, const TNotice& notice, const std::vector<TAction>& actions,
             std::chrono::milliseconds lifetime, const TFailure& onFailure,
             const TActionInvoked& onAction) {
        // Which requests end the wait at hand: while the notification is on
        // its way only the notifier's going does, as the one to withdraw is not
        // known yet; while listening, all do; withdrawing is bounded by itself.
        enum class TPhase { Showing, Listening, Withdrawing };
        TPhase phase = TPhase::Showing;
        TBusConnection connection(&Wakeup, [this, &phase] {
            const int request = Request;
            return phase == TPhase::Showing     ? request == QuitRequest
                   : phase == TPhase::Listening ? request != NoRequest
                                                : false;
        });

        const auto deadline = TBusClock::now() + NotifyLimit;
        const int timeout = static_cast<int>(
            std::clamp<std::chrono::milliseconds::rep>(lifetime.count(), 1, INT_MAX));
        TBusReply reply = connection.Open(TBus::Session, deadline);
        if (reply.Outcome == TBusOutcome::Answered)
            reply = connection.Call(AddMatchCall(Rule), deadline);
        if (reply.Outcome == TBusOutcome::Answered)
            reply = connection.Call(NotifyCall(notice, actions, timeout), deadline);
        unsigned id = 0;
        std::string failure;
        if (reply.Outcome == TBusOutcome::Stopped)
            return;
        if (reply.Outcome != TBusOutcome::Answered)
            failure = NotShown + DescribeFailure(reply, Notifications, NotifyLimit);
        else if (!reply.ReadUint32(id))
            failure = NotShown + "the notification service's answer holds no notification number";
        if (!failure.empty()) {
            if (onFailure)
                Queue(context, [onFailure, failure] { onFailure(failure); });
            return;
        }

        phase = TPhase::Listening;
        const auto end = lifetime >= std::chrono::hours(24 * 365) ? TBusClock::time_point::max()
                                                                  : TBusClock::now() + lifetime;
        bool withdraw = false;
        for (;;) {
            TBusMessagePtr signal;
            const TBusConnection::TEvent event = connection.NextSignal(end, signal);
            if (event == TBusConnection::TEvent::Signal) {
                dbus_uint32_t number = 0;
                dbus_uint32_t reason = 0;
                const char* key = nullptr;
                if (IsSignal(signal.get(), ServicePath, Service, "ActionInvoked", "us") &&
                    dbus_message_get_args(signal.get(), nullptr, DBUS_TYPE_UINT32, &number,
                                          DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID) &&
                    number == id && onAction)
                    Queue(context, [onAction, pressed = std::string(key)] { onAction(pressed); });
                else if (IsSignal(signal.get(), ServicePath, Service, "NotificationClosed", "uu") &&
                         dbus_message_get_args(signal.get(), nullptr, DBUS_TYPE_UINT32, &number,
                                               DBUS_TYPE_UINT32, &reason, DBUS_TYPE_INVALID) &&
                         number == id)
                    break;
                continue;
            }
            if (event == TBusConnection::TEvent::TimedOut)
                withdraw = true;
            else if (event == TBusConnection::TEvent::Stopped)
                withdraw = Request != LetGoRequest;
            break;
        }
        if (!withdraw)
            return;
        phase = TPhase::Withdrawing;
        TBusMethod close(Service, ServicePath, Service, "CloseNotification");
        close.AddUint32(id);
        connection.Send(close, TBusClock::now() + WithdrawLimit);
    }
};

TDesktopNotifier::TDesktopNotifier(QObject* context) : Context(context) {}

TDesktopNotifier::~TDesktopNotifier() {
    // The listeners end first, so that their withdrawals overlap the wait for
    // plain notifications still on their way.
    for (auto& listener : Listeners) {
        *listener->Wanted = false;
        listener->Ask(QuitRequest);
    }
    for (auto& worker : Workers)
        worker->Thread.join();
    for (auto& listener : Listeners)
        listener->Thread.join();
}

void TDesktopNotifier::Send(const std::string& summary, const std::string& body,
                            TFailure onFailure) {
    // Threads of earlier notifications that have ended are let go here.
    std::erase_if(Workers, [](const std::unique_ptr<TWorker>& worker) {
        if (!worker->Done)
            return false;
        worker->Thread.join();
        return true;
    });

    TNotice notice{summary, body, QGuiApplication::desktopFileName().toStdString()};
    auto worker = std::make_unique<TWorker>();
    TWorker* const self = worker.get();
    QObject* const context = Context;
    try {
        worker->Thread = std::thread([notice, onFailure, context, self] {
            std::string failure;
            try {
                failure = Show(notice);
            } catch (const std::exception& error) {
                failure = NotShown + error.what();
            }
            // The context outlives this thread (the destructor joins it), so
            // queuing a call to it is safe.
            if (!failure.empty() && onFailure)
                QMetaObject::invokeMethod(
                    context, [onFailure, failure] { onFailure(failure); }, Qt::QueuedConnection);
            self->Done = true;
        });
    } catch (const std::system_error& error) {
        if (onFailure)
            onFailure(NotShown + error.what());
        return;
    }
    Workers.push_back(std::move(worker));
}

TDesktopNotifier::THandle TDesktopNotifier::Send(const std::string& summary,
                                                 const std::string& body,
                                                 const std::vector<TAction>& actions,
                                                 std::chrono::milliseconds lifetime,
                                                 TFailure onFailure, TActionInvoked onAction) {
    std::erase_if(Listeners, [](const std::unique_ptr<TListener>& listener) {
        if (!listener->Done)
            return false;
        listener->Thread.join();
        return true;
    });

    TNotice notice{summary, body, QGuiApplication::desktopFileName().toStdString()};
    QObject* const context = Context;
    // Room first: a thread that is running must not be dropped by a failing push_back.
    Listeners.reserve(Listeners.size() + 1);
    try {
        auto listener = std::make_unique<TListener>();
        TListener* const self = listener.get();
        listener->Handle = ++LastHandle;
        listener->Thread =
            std::thread([self, context, notice, actions, lifetime, onFailure, onAction] {
                try {
                    self->Run(context, notice, actions, lifetime, onFailure, onAction);
                } catch (const std::exception& error) {
                    if (onFailure)
                        self->Queue(context, [onFailure, failure = NotShown + error.what()] {
                            onFailure(failure);
                        });
                }
                self->Done = true;
            });
        Listeners.push_back(std::move(listener));
        return LastHandle;
    } catch (const std::system_error& error) {
        if (onFailure)
            onFailure(NotShown + error.what());
        return 0;
    }
}

void TDesktopNotifier::LetGo(THandle handle, int request) {
    for (auto& listener : Listeners) {
        if (listener->Handle == handle && handle != 0) {
            *listener->Wanted = false;
            listener->Ask(request);
        }
    }
}

void TDesktopNotifier::CloseNotification(THandle handle) {
    LetGo(handle, WithdrawRequest);
}

void TDesktopNotifier::StopListening(THandle handle) {
    LetGo(handle, LetGoRequest);
}
