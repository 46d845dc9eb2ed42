// Notify on the session bus, from a worker thread per notification.
//
// A thread rather than a call on the caller's thread: the notification goes
// out at the alert, just before the sound and the power-off, and a slow or
// missing notification service must not hold either of them back.

#include "DesktopNotifier.h"

#include "MessageBus.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <system_error>

namespace {

const TBusPeer Notifications{"session bus", "notification service",
                             "no notification service runs on the session bus"};

// How every line about a notification that did not show begins.
const std::string NotShown = "No desktop notification shown: ";

// What the desktop should show, copied for the worker.
struct TNotice {
    std::string Summary;
    std::string Body;
    std::string DesktopEntry;
};

// "" when it was shown, else the line for the log.
std::string Show(const TNotice& notice) {
    TBusMethod notify("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                      "org.freedesktop.Notifications", "Notify");
    notify.AddString("dunvelo")
        .AddUint32(0)
        .AddString("dunvelo")
        .AddString(notice.Summary)
        .AddString(notice.Body)
        .AddStringArray({});
    if (notice.DesktopEntry.empty())
        notify.AddStringDict({});
    else
        notify.AddStringDict({{"desktop-entry", notice.DesktopEntry}});
    // The server's own choice of how long it stays.
    notify.AddInt32(-1);
    const TBusReply reply = CallMethod(TBus::Session, notify, NotifyLimit);
    if (reply.Outcome == TBusOutcome::Answered)
        return "";
    return NotShown + DescribeFailure(reply, Notifications, NotifyLimit);
}

} // namespace

struct TDesktopNotifier::TWorker {
    std::thread Thread;
    std::atomic<bool> Done{false};
};

TDesktopNotifier::TDesktopNotifier(QObject* context) : Context(context) {}

TDesktopNotifier::~TDesktopNotifier() {
    for (auto& worker : Workers)
        worker->Thread.join();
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
