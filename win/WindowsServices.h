#pragma once

// The Windows desktop as the watch sees it from the Win32 window: the clock
// with the user's own date and time formats for stamps, and the desktop
// services around the alert (sound, power-off, the sleep lock, the balloon in
// the notification area and links), each delegating to desktop/.

#include "SleepInhibitor.h"
#include "TrayNotifier.h"
#include "WatchServices.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

// A moment as the user reads one on Windows: the short date and the long time
// of the user's locale, the time left out at exactly midnight. The text of the
// latest second is kept, so the lines of one second share one stamp made once.
class TWindowsStampFormat {
public:
    const std::string& Text(TDateTime moment);

private:
    // The second that Stamp was made for, in 100 ns units since 1601, and
    // whether it was exactly midnight.
    std::int64_t Second = -1;
    bool Midnight = false;
    std::string Stamp;
};

class TWindowsClock : public IWatchClock {
public:
    TDateTime Now() override;
    TSteadyTime Steady() override;
    std::string StampText(TDateTime moment) override;
    std::string DateTimeText(TDateTime moment) override;

private:
    TWindowsStampFormat Stamps;
    // The "started at" time, shown on every update, keeps a stamp maker of its
    // own, as on Linux: sharing the log's would make its text anew each time.
    TWindowsStampFormat StartedStamps;
};

class TWindowsDesktop : public IDesktopServices {
public:
    // later runs a function on the window's thread after the current message:
    // a notification's failure reaches the watch that way, never from inside
    // the call that sent it. icon is the notification area's icon.
    using TLater = std::function<void(std::function<void()>)>;
    TWindowsDesktop(TLater later, HICON icon);

    std::string FindSound(const std::string& name, std::vector<std::string>& searched) override;
    void PlaySound(const std::string& file) override;
    void EnablePrivilege(const std::string& privilegeName, TAlertAction action) override;
    void RunAction(TAlertAction action) override;
    bool TakeSleepLock(std::string& failure) override;
    void ReleaseSleepLock() override;
    void Notify(const std::string& summary, const std::string& body, TFailure onFailure,
                std::function<void()> onCancel, std::chrono::seconds lifetime) override;
    void WithdrawNotification() override;
    void Journal(const std::string& message) override;
    void OpenAddress(const std::string& address) override;

    // What the tray icon does when clicked: bring the window forward.
    void OnActivate(std::function<void()> activate) { Notifier.OnActivate(std::move(activate)); }

private:
    TLater Later;
    TSleepInhibitor SleepLock;
    TTrayNotifier Notifier;
};

// Whether this computer offers suspending and hibernating at all
// (SetSuspendState is there); powering off is always offered.
bool SuspendOffered();
