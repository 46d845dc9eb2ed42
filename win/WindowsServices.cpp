/*
 * Turns moments into local date and time text and carries out the watch's desktop requests by
 * handing them to sound, power, journal, link and tray helpers. A stamp goes from clock ticks to
 * FILETIME units, then to local calendar fields, then to UTF-8 text, which is cached until the
 * second changes. Most desktop calls pass straight through; a notification failure is instead
 * queued through Later, so the caller's handler runs after the sending call has returned.
 */
#include "WindowsServices.h"

#include "AlertSound.h"
#include "Journal.h"
#include "Links.h"
#include "PowerControl.h"
#include "WindowsCalls.h"
#include "WindowsText.h"

#include <utility>

namespace {

// FILETIME counts 100 ns units since 1601; the system clock, since 1970.
constexpr std::int64_t UnitsTo1970 = 116444736000000000LL;

// Casts to 100 ns ticks before shifting the epoch: one second after the start of 1970 is 10000000
// + 116444736000000000 = 116444736010000000.
std::int64_t FileTimeUnits(TDateTime moment) {
    const auto units =
        std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
            moment.time_since_epoch());
    return units.count() + UnitsTo1970;
}

std::wstring Formatted(int (*format)(LPCWSTR, DWORD, const SYSTEMTIME*, LPCWSTR, LPWSTR, int),
                       DWORD flags, const SYSTEMTIME& time) {
    // The returned length includes the terminating null, so "9:05" gives 5 and 4 characters are
    // kept. Zero means the call failed and yields empty text.
    wchar_t text[128];
    const int length = format(LOCALE_NAME_USER_DEFAULT, flags, &time, nullptr, text, 128);
    return length > 0 ? std::wstring(text, length - 1) : std::wstring();
}

// GetDateFormatEx takes one more parameter than GetTimeFormatEx; this wrapper drops it so that
// both fit the pointer type Formatted expects.
int DateText(LPCWSTR locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR text,
             int size) {
    return GetDateFormatEx(locale, flags, time, format, text, size, nullptr);
}

int TimeText(LPCWSTR locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR text,
             int size) {
    return GetTimeFormatEx(locale, flags, time, format, text, size);
}

} // namespace

// The returned reference is to the cached Stamp, so a later call may change its text; the clock's
// methods return copies.
const std::string& TWindowsStampFormat::Text(TDateTime moment) {
    const std::int64_t units = FileTimeUnits(moment);
    FILETIME universal;
    universal.dwLowDateTime = static_cast<DWORD>(units & 0xFFFFFFFF);
    universal.dwHighDateTime = static_cast<DWORD>(units >> 32);
    SYSTEMTIME utc{}, local{};
    // If the local conversion fails, the stamp shows UTC.
    if (!FileTimeToSystemTime(&universal, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        local = utc;
    const bool midnight =
        local.wHour == 0 && local.wMinute == 0 && local.wSecond == 0 && local.wMilliseconds == 0;
    const std::int64_t second = units / 10000000;
    // The second alone is not enough as a key: 00:00:00.000 and 00:00:00.500 share one, but only
    // the first leaves out the time.
    if (second != Second || midnight != Midnight) {
        std::wstring stamp = Formatted(DateText, DATE_SHORTDATE, local);
        if (!midnight)
            stamp += L' ' + Formatted(TimeText, 0, local);
        Stamp = Utf8(stamp);
        Second = second;
        Midnight = midnight;
    }
    return Stamp;
}

TDateTime TWindowsClock::Now() {
    return std::chrono::system_clock::now();
}

IWatchClock::TSteadyTime TWindowsClock::Steady() {
    return std::chrono::steady_clock::now();
}

std::string TWindowsClock::StampText(TDateTime moment) {
    return Stamps.Text(moment);
}

std::string TWindowsClock::DateTimeText(TDateTime moment) {
    return StartedStamps.Text(moment);
}

TWindowsDesktop::TWindowsDesktop(TLater later, HICON icon)
    : Later(std::move(later)), Notifier("dunvelo", icon) {}

std::string TWindowsDesktop::FindSound(const std::string& name,
                                       std::vector<std::string>& searched) {
    return FindSoundFile(name, &searched);
}

// Played to its end on the window's thread, as the Linux window does: the
// alert's sound is short, and the action that may follow waits for it.
void TWindowsDesktop::PlaySound(const std::string& file) {
    PlaySoundFile(file);
}

// The :: reaches the free function; the plain name would find this method.
void TWindowsDesktop::EnablePrivilege(const std::string& privilegeName, TAlertAction) {
    ::EnablePrivilege(privilegeName, true);
}

void TWindowsDesktop::RunAction(TAlertAction action) {
    switch (action) {
    case TAlertAction::Suspend:
        SuspendSystem();
        return;
    case TAlertAction::Hibernate:
        HibernateSystem();
        return;
    case TAlertAction::PowerOff:
        break;
    }
    // Reached by PowerOff and by any value without a case above.
    PowerOffSystem();
}

bool TWindowsDesktop::TakeSleepLock(std::string& failure) {
    return SleepLock.Take(failure);
}

void TWindowsDesktop::ReleaseSleepLock() {
    SleepLock.Release();
}

// A balloon carries no buttons: the countdown's Cancel is the window's only,
// so onCancel is not offered here, and the balloon just announces.
void TWindowsDesktop::Notify(const std::string& summary, const std::string& body,
                             TFailure onFailure, std::function<void()>, std::chrono::seconds) {
    // Filled while Send runs and read right after it, so the callback must not be called later.
    // The queued lambda owns its copy of the text and the handler, as both locals are gone when it
    // runs.
    std::string failure;
    Notifier.Send(summary, body, [&failure](const std::string& line) { failure = line; });
    if (!failure.empty() && onFailure)
        Later([onFailure = std::move(onFailure), failure] { onFailure(failure); });
}

// There is no balloon with a Cancel to take back.
void TWindowsDesktop::WithdrawNotification() {}

void TWindowsDesktop::Journal(const std::string& message) {
    SendToJournal(TJournalPriority::Notice, message);
}

void TWindowsDesktop::OpenAddress(const std::string& address) {
    ::OpenAddress(address);
}

bool SuspendOffered() {
    // Tests only whether the function pointer was found; nothing is suspended.
    return static_cast<bool>(InstalledCalls<TPowerCalls>().SetSuspendState);
}
