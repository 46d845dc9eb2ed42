#pragma once

// Tells when the computer is about to sleep and when it has woken up: the
// login manager's PrepareForSleep signal on the system bus, true just before
// a suspend or hibernate, false after the wake-up.
//
// A thread of its own keeps a private connection with a match rule for that
// signal alone and waits in poll(2), so it costs nothing between signals. Each
// signal comes to onSleep on the thread of the context object, through its
// event loop, and never after the watcher has gone. When the bus goes away
// (or is not there yet) the thread tries again every retry interval; the
// first failure of each outage comes to onFailure, once, as a line for the
// log. Going away ends the thread within a moment, whatever the bus does, and
// nothing here ever holds the caller.
//
// The context must outlive the watcher, which is made and destroyed on the
// context's thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QObject;

// How long connecting and subscribing may take, each time.
inline constexpr std::chrono::seconds SleepWatchLimit{5};
// How long the watcher waits before connecting again.
inline constexpr std::chrono::seconds SleepWatchRetry{3};

class TSleepWatcher {
public:
    // sleeping: true when the computer is about to sleep, false when it has
    // woken up.
    using TSleep = std::function<void(bool sleeping)>;
    // failure: "Cannot tell when the computer wakes up: the system bus is not
    // available (...)".
    using TFailure = std::function<void(const std::string& failure)>;

    TSleepWatcher(QObject* context, TSleep onSleep, TFailure onFailure = {},
                  std::chrono::milliseconds retry = SleepWatchRetry);
    ~TSleepWatcher();
    TSleepWatcher(const TSleepWatcher&) = delete;
    TSleepWatcher& operator=(const TSleepWatcher&) = delete;

    // Whether the match rule is in place now, so that a signal sent from now
    // on comes to onSleep.
    bool Listening() const;

private:
    struct TState;
    std::shared_ptr<std::atomic<bool>> Alive;
    std::shared_ptr<TState> State;
    std::thread Thread;
};
