#pragma once

// Desktop notifications (org.freedesktop.Notifications on the session bus),
// sent without holding the caller: each is sent from a thread of its own,
// which gives up after NotifyLimit, connecting included. Whether it was shown
// comes back later on the thread of the context object given at construction,
// through the callback given with it.
//
// The context must outlive this object (a window keeps its notifier as a
// member). The object waits for its threads when it goes, so that no callback
// is queued to a context that is being destroyed; that wait, too, is at most
// NotifyLimit.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QObject;

inline constexpr std::chrono::seconds NotifyLimit{3};

class TDesktopNotifier {
public:
    // failure receives one line for the log ("No desktop notification shown:
    // the session bus is not available (...)").
    using TFailure = std::function<void(const std::string& failure)>;

    explicit TDesktopNotifier(QObject* context);
    ~TDesktopNotifier();
    TDesktopNotifier(const TDesktopNotifier&) = delete;
    TDesktopNotifier& operator=(const TDesktopNotifier&) = delete;

    // Returns at once. The summary and body are plain text; onFailure runs on
    // the context's thread when the notification could not be shown.
    void Send(const std::string& summary, const std::string& body, TFailure onFailure);

private:
    struct TWorker;
    QObject* Context;
    std::vector<std::unique_ptr<TWorker>> Workers;
};
