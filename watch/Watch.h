#pragma once

// The watch: everything the program decides while it watches a download, with
// no window in it. It keeps the roster of records, runs the one-second pass
// over the interface table, decides what the window shows of the current
// record, counts the low seconds and raises the alert (notification, sound,
// power-off), and carries out the user's commands. A window implements
// IWatchView, hands its platform's clock and desktop services, and calls the
// methods below from its controls' handlers; the watch calls nothing else.
//
// The pass. Records belong to the roster's entries; the interface list only
// refers to them. A new record announces itself from its constructor and
// joins both. In the first pass, and in a pass that starts without a current
// record, it is also selected, which makes it current and shows it at once;
// later, a new interface joins quietly, so the watch stays on the interface
// the user picked. The pass ends with one display update, which runs the
// low-speed step when the pass measured the current record.
//
// The display update. ShowCurrent copies the current record's figures into
// the window. The update that ends a sampling pass which measured the current
// record also runs, half-way through, the alert: it counts consecutive
// samples whose inbound amount stays below the threshold and, once the count
// reaches the alert length, notifies, plays the alert sound and, when asked
// to, powers the computer off. Every other update (a new record shown, a pick
// in the list or the tabs, a command) only refreshes the texts: counting those
// too would let one busy second, or a second with many new interfaces, pass
// for many low seconds.
//
// Errors. An error in a pass ends the pass and stops sampling for good; it
// reaches the window's error hook, which hands its message back through
// ReportError. Everything runs on the window's thread.

#include "Roster.h"
#include "TrafficUnit.h"
#include "WatchServices.h"
#include "WatchView.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class TWatch {
public:
    // The passes' period: one sample a second.
    static constexpr int TimerInterval = 1000;
    // The addresses the about page and the event box open.
    static constexpr const char* MakerWebAddress = "https://github.com/dunvelo/dunvelo";
    static constexpr const char* MakerMailAddress = "dunvelo@users.noreply.github.com";

    TWatch(IWatchView& view, IWatchClock& clock, IDesktopServices& desktop);
    // Destroys the records, first to last, and gives the sleep lock back.
    ~TWatch();
    TWatch(const TWatch&) = delete;
    TWatch& operator=(const TWatch&) = delete;

    // The record the detail view shows and the low-speed alert watches, or
    // none. The roster owns it.
    TTraffic* CurrentRecord = nullptr;
    // Consecutive low samples of the current record.
    std::int32_t LowSpeedCount = 0;

    TRoster& Roster() { return Records; }
    const TRoster& Roster() const { return Records; }

    // Sampling: Start begins it (the window then runs its timer, and calls
    // Tick at each of its ticks); a pass that fails ends it for good.
    void Start();
    bool Sampling() const { return State == TSampling::Running; }
    // One pass as the timer runs it: an error ends sampling, then goes on to
    // the caller.
    void Tick();
    void PollInterfaces();
    TTraffic* FindRecord(DWORD interfaceIndex);
    void AdoptRecord(TTraffic* record);
    void RecordPaused(TTraffic* record);
    void RecordResumed(TTraffic* record);
    // The system woke from sleep: no record measures the time asleep.
    void SystemResumed();

    // The user's picks: a tab of the roster's strip, an item of the list.
    void PickTab(int index);
    void PickListItem(int row);

    enum class TUpdate { Refresh, Sample };
    void ShowCurrent(TUpdate update = TUpdate::Refresh);
    // Empties the roster's strip (its records stay alive: the list may still
    // refer to them) and the detail view's identity and status texts.
    void BlankDetails();
    // A setting is about to change: the count starts again.
    void SettingChanging();
    // "Shutdown" was ticked or unticked.
    void ShutdownChanged();

    // The commands on the current record, and the maker's addresses.
    void Pause();
    void Resume();
    void ResetCounters();
    void RemoveInactive();
    void OpenWebPage();
    void OpenMailMessage();

    // The event log: lines stamped with the current moment, lines of one
    // moment under one stamp, and an error's message from the window's hook.
    void AddEvent(const std::string& text);
    void AddEvents(std::span<const std::string> texts);
    void ReportError(const std::string& message);

    // The window is closing: no further pass, no lock, no records.
    void Close();

private:
    enum class TSampling { Idle, Running, Stopped };

    void TabsChanging(int newIndex, bool& allowChange);
    TTraffic* RecordAway(const std::string& name) const;
    void ShowRunningState(const TTraffic& record);
    void ShowCurrentInList();
    void LowSpeedStep(const TTraffic& record, const std::string& inRateText);
    void NotifyAlert(const TTraffic& record, std::int64_t threshold);
    void PlayAlertSound();
    void ShutDownSystem();
    // The lock is wanted while sampling runs with "Shutdown" ticked.
    void FollowSleepLock();
    std::int64_t ReadSetting(TSetting setting) const;

    IWatchView& View;
    IWatchClock& Clock;
    IDesktopServices& Desktop;
    TRoster Records{View};
    TSampling State = TSampling::Idle;
    bool Closed = false;

    // An error raised while a new record was being adopted, raised again by the
    // pass once the record's constructor has returned.
    std::exception_ptr AdoptError;
    // Records that BlankDetails took out of the strip without destroying them
    // (the list may still show them); they die with the watch.
    std::vector<std::unique_ptr<TTraffic>> DetachedRecords;
    // Whether a pass has run yet: after the first, a new interface joins the
    // roster without taking the watch from the current record.
    bool FirstPassDone = false;
    // Whether records adopted now become current: in the first pass, and in a
    // pass that began without a current record.
    bool AdoptionSelects = true;
    // When the previous pass read the table.
    std::optional<IWatchClock::TSteadyTime> LastPassAt;
    // What has happened in this run of low samples, the stretch in which the
    // count stays at or above the alert length; it starts over with the count.
    struct TAlertRun {
        // The login manager accepted the power-off; it is not asked again.
        bool PowerOffAccepted = false;
        // The desktop notification went out; there is one per run.
        bool Notified = false;
    };
    TAlertRun AlertRun;
    // Whether the sleep lock is wanted (and so asked for).
    bool SleepLockWanted = false;
    // The log has said that no alert sound was found.
    bool SoundMissingReported = false;
};
