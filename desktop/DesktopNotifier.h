#pragma once

// Desktop notifications (org.freedesktop.Notifications on the session bus),
// sent without holding the caller: each is sent from a thread of its own,
// which gives up after NotifyLimit, connecting included. Whether it was shown
// comes back later on the thread of the context object given at construction,
// through the callback given with it.
//
// A notification can carry buttons ("Cancel" under a countdown). Its thread
// then stays on the bus and listens for the desktop's report of a pressed
// button, which comes to onAction on the context's thread, until the first of:
// the caller withdraws the notification (CloseNotification) or lets it go
// (StopListening), the desktop closes it, its lifetime ends (the notification
// is then withdrawn), or the notifier goes (ditto). Once the caller has let go
// of a notification, by any of those calls or by destroying the notifier, none
// of its callbacks runs any more, even one already on its way.
//
// The context must outlive this object (a window keeps its notifier as a
// member), and the object is used and destroyed on the context's thread. The
// object waits for its threads when it goes, so that no callback is queued to
// a context that is being destroyed: for a plain notification still on its
// way at most NotifyLimit, for one with buttons at most WithdrawLimit.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QObject;

inline constexpr std::chrono::seconds NotifyLimit{3};
// How long withdrawing a notification may take to be handed to the bus.
inline constexpr std::chrono::milliseconds WithdrawLimit{500};

class TDesktopNotifier {
public:
    // failure receives one line for the log ("No desktop notification shown:
    // the session bus is not available (...)").
    using TFailure = std::function<void(const std::string& failure)>;
    // A button: the key the desktop reports when it is pressed, and the label
    // it shows.
    struct TAction {
        std::string Key;
        std::string Label;
    };
    // key: the pressed button's key.
    using TActionInvoked = std::function<void(const std::string& key)>;
    // Names a notification sent with buttons; 0 names none.
    using THandle = std::uint64_t;

    explicit TDesktopNotifier(QObject* context);
    ~TDesktopNotifier();
    TDesktopNotifier(const TDesktopNotifier&) = delete;
    TDesktopNotifier& operator=(const TDesktopNotifier&) = delete;

    // Returns at once. The summary and body are plain text; onFailure runs on
    // the context's thread when the notification could not be shown.
    void Send(const std::string& summary, const std::string& body, TFailure onFailure);

    // Returns at once, with the handle for CloseNotification and
    // StopListening (0 when no thread could be started; onFailure has then run
    // already). The notification asks the desktop to hide it after lifetime,
    // and is withdrawn then in any case. onFailure runs when it could not be
    // shown, onAction each time the desktop reports one of its buttons.
    THandle Send(const std::string& summary, const std::string& body,
                 const std::vector<TAction>& actions, std::chrono::milliseconds lifetime,
                 TFailure onFailure, TActionInvoked onAction);
    // Takes the notification off the desktop and stops listening for it.
    // Returns at once; a notification still on its way is withdrawn as soon
    // as it has been shown.
    void CloseNotification(THandle handle);
    // Stops listening for the notification's buttons and leaves it shown.
    void StopListening(THandle handle);

private:
    struct TWorker;
    struct TListener;
    void LetGo(THandle handle, int request);
    QObject* Context;
    std::vector<std::unique_ptr<TWorker>> Workers;
    std::vector<std::unique_ptr<TListener>> Listeners;
    THandle LastHandle = 0;
};
