#pragma once

// What the watch needs of the platform around the window: the time, the
// desktop services around the alert, and the user's way of writing a moment.
// Each window hands its platform's forms of these to TWatch.

#include "AlertAction.h"
#include "TrafficUnit.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class IWatchClock {
public:
    using TSteadyTime = std::chrono::steady_clock::time_point;
    virtual ~IWatchClock() = default;

    // The wall-clock time, for stamps and the records' start times.
    virtual TDateTime Now() = 0;
    // A clock that never jumps, for intervals.
    virtual TSteadyTime Steady() = 0;
    // A moment as the user reads one: the locale's short date and long time,
    // without a time zone, the time left out at exactly midnight. The event
    // log stamps its lines with it and the detail view shows the start time.
    virtual std::string StampText(TDateTime moment) = 0;
    virtual std::string DateTimeText(TDateTime moment) = 0;
};

class IDesktopServices {
public:
    using TFailure = std::function<void(const std::string& failure)>;
    virtual ~IDesktopServices() = default;

    // Where the sound called name is ("" when nowhere; searched then lists
    // where it looked), and playing a sound file to its end. Playing is silent
    // when the file cannot be played.
    virtual std::string FindSound(const std::string& name, std::vector<std::string>& searched) = 0;
    virtual void PlaySound(const std::string& file) = 0;

    // The alert's action on the computer: the permission step, then the
    // request itself (on Windows the privilege named is enabled first; the
    // login manager on Linux is asked whether this user may). Either raises
    // an error whose message is the line for the event log when the action
    // is not taken.
    virtual void EnablePrivilege(const std::string& privilegeName, TAlertAction action) = 0;
    virtual void RunAction(TAlertAction action) = 0;

    // Keeps the computer from falling asleep by itself. TakeSleepLock returns
    // false with one line for the log when the lock cannot be taken.
    virtual bool TakeSleepLock(std::string& failure) = 0;
    virtual void ReleaseSleepLock() = 0;

    // A desktop notification, sent without holding the caller; onFailure
    // receives one line for the log, later, on the window's thread. When
    // onCancel is given the notification carries a "Cancel" action for at
    // most lifetime, and onCancel runs, on the window's thread, when the user
    // picks it.
    virtual void Notify(const std::string& summary, const std::string& body, TFailure onFailure,
                        std::function<void()> onCancel = {},
                        std::chrono::seconds lifetime = std::chrono::seconds(0)) = 0;
    // Takes back the notification with the Cancel action, if it is shown.
    virtual void WithdrawNotification() = 0;

    // The alert's steps in the system's journal, where there is one, so that
    // they are found after the computer went off.
    virtual void Journal(const std::string& message) = 0;

    // Hands a web or mail address to the user's browser or mail program.
    virtual void OpenAddress(const std::string& address) = 0;
};
