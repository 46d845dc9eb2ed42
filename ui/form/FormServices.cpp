/*
 * Carries the watch's clock and desktop calls to the standard clocks, the stamp makers and the
 * desktop helpers. Most methods pass their arguments straight on, after turning alert actions and
 * time points into the types the helpers take. The one state steered here is the handle of the
 * current cancellable notification, which Notify sets and WithdrawNotification clears.
 */
#include "FormServices.h"

#include "AlertSound.h"
#include "Journal.h"
#include "Links.h"
#include "PowerControl.h"

#include <QDateTime>

#include <utility>

namespace {

TPowerAction PowerActionOf(TAlertAction action) {
    switch (action) {
    case TAlertAction::Suspend:
        return TPowerAction::Suspend;
    case TAlertAction::Hibernate:
        return TPowerAction::Hibernate;
    case TAlertAction::PowerOff:
        break;
    }
    // Power-off shares this return with any value outside the enumeration.
    return TPowerAction::PowerOff;
}

QDateTime ToQt(TDateTime moment) {
    // Finer fractions are cut, not rounded: 1.2349 s after the epoch becomes 1234 ms.
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
}

} // namespace

TDateTime TFormClock::Now() {
    return std::chrono::system_clock::now();
}

IWatchClock::TSteadyTime TFormClock::Steady() {
    // Unlike Now, this never jumps when the system time is set, so it suits measuring intervals.
    return std::chrono::steady_clock::now();
}

std::string TFormClock::StampText(TDateTime moment) {
    return Stamps.Text(ToQt(moment)).toStdString();
}

std::string TFormClock::DateTimeText(TDateTime moment) {
    return StartedStamps.Text(ToQt(moment)).toStdString();
}

std::string TFormDesktop::FindSound(const std::string& name, std::vector<std::string>& searched) {
    return FindSoundFile(name, &searched);
}

void TFormDesktop::PlaySound(const std::string& file) {
    PlaySoundFile(file);
}

// The login manager knows no privilege names: it is asked whether this user
// may take the action now.
void TFormDesktop::EnablePrivilege(const std::string&, TAlertAction action) {
    CheckPowerAction(PowerActionOf(action));
}

void TFormDesktop::RunAction(TAlertAction action) {
    RunPowerAction(PowerActionOf(action));
}

bool TFormDesktop::TakeSleepLock(std::string& failure) {
    return SleepLock.Take(failure);
}

void TFormDesktop::ReleaseSleepLock() {
    SleepLock.Release();
}

void TFormDesktop::Notify(const std::string& summary, const std::string& body, TFailure onFailure,
                          std::function<void()> onCancel, std::chrono::seconds lifetime) {
    // A plain message ignores lifetime and its handle is not kept, so WithdrawNotification cannot
    // close it.
    if (!onCancel) {
        Notifier.Send(summary, body, std::move(onFailure));
        return;
    }
    // Must come before the new handle overwrites the old one, which could then no longer be
    // closed.
    WithdrawNotification();
    Cancellable =
        Notifier.Send(summary, body, {{"cancel", "Cancel"}}, lifetime, std::move(onFailure),
                      [onCancel = std::move(onCancel)](const std::string& key) {
                          if (key == "cancel")
                              onCancel();
                      });
}

void TFormDesktop::WithdrawNotification() {
    // The exchange zeroes the handle before the close call runs, so a repeated withdrawal does
    // nothing.
    if (Cancellable != 0)
        Notifier.CloseNotification(std::exchange(Cancellable, 0));
}

void TFormDesktop::Journal(const std::string& message) {
    SendToJournal(TJournalPriority::Notice, message);
}

// The leading :: reaches the free function; without it the method would call itself endlessly.
void TFormDesktop::OpenAddress(const std::string& address) {
    ::OpenAddress(address);
}
