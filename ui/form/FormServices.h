#pragma once

// The Linux desktop as the watch sees it from the Qt window: the clock with
// the user's locale for stamps, and the desktop services around the alert
// (sound, power-off through the login manager, the sleep lock, notifications
// and links), each delegating to desktop/.

#include "DesktopNotifier.h"
#include "SleepInhibitor.h"
#include "StampFormat.h"
#include "WatchServices.h"

class QObject;

class TFormClock : public IWatchClock {
public:
    TDateTime Now() override;
    TSteadyTime Steady() override;
    std::string StampText(TDateTime moment) override;
    std::string DateTimeText(TDateTime moment) override;

private:
    // The log's stamps, in the locale the program started in.
    TStampFormat Stamps;
    // The "started at" time, shown on every update, has a stamp maker of its
    // own: the log's, asked for the current second in between, would make its
    // text anew each time.
    TStampFormat StartedStamps;
};

class TFormDesktop : public IDesktopServices {
public:
    // Notification failures come back on context's thread; the context must
    // outlive this object.
    explicit TFormDesktop(QObject* context) : Notifier(context) {}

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

private:
    TSleepInhibitor SleepLock;
    TDesktopNotifier Notifier;
    // The notification whose Cancel the countdown listens for, or 0.
    TDesktopNotifier::THandle Cancellable = 0;
};
