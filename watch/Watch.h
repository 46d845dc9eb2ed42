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
// Following interfaces. A record is its interface's for as long as a row of
// the read is: under its index and name, or under its index with another name
// and the same physical address (renamed). A row under a new index whose name
// belongs to a record that no row of the same read holds is that interface
// made again (a VPN reconnected, a link dialled again): the record takes the
// new index in that pass, keeps its figures and the watch, and its first
// sample only takes the counters. A namesake never takes over a record whose
// interface is still in the read, and an index that now names another
// interface makes a new record, so two interfaces never share one. While the
// watched interface is gone, the watch follows its address to the one other
// interface that holds it (a tunnel made again under another name); the
// address table is read for that once a pass, and only then.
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
// The wait. With "Wait for download" ticked, the count does not begin until
// the download has: until the watched record has received at or above the
// threshold for DownloadStartSamples samples in a row since Start, since the
// last pick of another record, since Resume or since a changed setting. A user
// who presses Start before the download runs (a queue, a scheduled update, a
// slow handshake) would otherwise find the computer off before it began. While
// it waits, no sample counts and the alert cannot come; once the wait has
// lasted as long as the alert length the log says plainly that no download
// has started. Unticked, the count runs from Start.
//
// The action. At the update that reaches the alert with "Shutdown" ticked, the
// permission for the action (power off, suspend or hibernate) is asked at
// once, so that a refusal is known straight away; when it is given, a
// countdown starts (60 s unless set otherwise), shown in the window with a
// Cancel control and announced by the notification, which carries a Cancel
// action too. Cancel in either place, unticking "Shutdown", or a sample at or
// above the threshold stops it, and the action is not asked for again in that
// run. At zero the events file is synced and the action asked for, once.
//
// The record. Every line of the log also goes, with an ISO 8601 stamp, to the
// events file when one is set (RecordEventsTo); lines are handed to its writer
// once a pass. The alert's steps also go to the system's journal.
//
// Errors. An error in a pass ends the pass and stops sampling for good; it
// reaches the window's error hook, which hands its message back through
// ReportError. Everything runs on the window's thread.

#include "AlertAction.h"
#include "EventsFile.h"
#include "Roster.h"
#include "SpeedHistory.h"
#include "TrafficUnit.h"
#include "WatchServices.h"
#include "WatchView.h"

#include <chrono>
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
    // Samples in a row at or above the threshold that show the download has
    // started.
    static constexpr int DownloadStartSamples = 3;
    // The addresses the about page and the event box open.
    static constexpr const char* MakerWebAddress = "https://github.com/dunvelo/dunvelo";
    static constexpr const char* MakerMailAddress = "dunvelo@users.noreply.github.com";
    // The about page: the program with its version ("dunvelo 1.0.0.0"), and
    // what it does and under which license.
    static std::string ProductTitle();
    static constexpr const char* AboutText =
        "dunvelo watches the traffic of your network interfaces while a download runs, and "
        "once the download has stayed below the speed you set for as long as you set, it plays "
        "an alert sound and, if you ask it to, powers the computer off.\n\n"
        "Free software under the MIT license.";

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
    // The watched record's last ten minutes, one sample a measured second,
    // with the seconds that counted, the alert and the countdown marked. A
    // new pick starts it afresh; a record that reconnects keeps it.
    const TSpeedHistory& History() const { return Speeds; }

    // Sampling: Start begins it (the window then runs its timer, and calls
    // Tick at each of its ticks); a pass that fails ends it for good.
    void Start();
    bool Sampling() const { return State == TSampling::Running; }
    // One pass as the timer runs it: an error ends sampling, then goes on to
    // the caller.
    void Tick();
    void PollInterfaces();
    void AdoptRecord(TTraffic* record);
    void RecordPaused(TTraffic* record);
    void RecordResumed(TTraffic* record);
    // The system woke from sleep: no record measures the time asleep.
    void SystemResumed();

    // The user's picks: a tab of the roster's strip, an item of the list.
    void PickTab(int index);
    void PickListItem(int row);
    // The interface to watch, by a name of it (InterfaceAnswersTo: the
    // kernel's on Linux; on Windows also the connection's name or the
    // adapter's description), from the command line or the last run: the pass
    // makes its record current when it appears, until the user picks one.
    void PreferInterface(const std::string& name) { PreferredName = name; }

    enum class TUpdate { Refresh, Sample };
    void ShowCurrent(TUpdate update = TUpdate::Refresh);
    // Empties the roster's strip (its records stay alive: the list may still
    // refer to them) and the detail view's identity and status texts.
    void BlankDetails();
    // A setting is about to change: the count starts again, and with "Wait
    // for download" ticked it waits for the download again.
    void SettingChanging();
    // "Wait for download" was ticked or unticked.
    void WaitForDownloadChanged();
    // Whether the count waits for the download to start.
    bool WaitingForDownload() const;
    // "Shutdown" was ticked or unticked.
    void ShutdownChanged();

    // The alert's action, and the countdown before it (0: at once).
    void SetAction(TAlertAction action) { ActionChosen = action; }
    TAlertAction Action() const { return ActionChosen; }
    void SetActionDelay(std::chrono::seconds delay) { Delay = delay; }
    std::chrono::seconds ActionDelay() const { return Delay; }
    bool CountdownRunning() const { return Countdown.Running; }
    // Cancel pressed in the window while the countdown runs.
    void CancelCountdown();

    // From now on every line of the log also goes to the events file at path.
    void RecordEventsTo(const std::string& path);

    // The commands on the current record, and the maker's addresses.
    void Pause();
    // Sampling goes on; with "Wait for download" ticked the count waits for
    // the download again.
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
    // The current record is now record: a graph of another starts afresh.
    void Watching(TTraffic* record);
    void FollowPreference();
    // The record of that tab becomes the watched one; the count starts again.
    void WatchTab(int tab);
    // addresses: the address table if the pass has read it already.
    void FollowAddress(std::optional<TMibIPAddrArray>& addresses);
    void ShowRunningState(const TTraffic& record);
    void ShowCurrentInList();
    void LowSpeedStep(const TTraffic& record, const std::string& inRateText);
    // The low-speed step while the count waits for the download to start.
    void WaitStep(const TTraffic& record, const std::string& inRateText, std::int64_t threshold,
                  std::int64_t alertLength);
    // The count waits for the download again (when "Wait for download" is ticked).
    void WaitAgain();
    // The threshold as the log and the notification give it, in the unit the
    // window shows it in.
    std::string ThresholdText(std::int64_t threshold) const;
    // countdown: the notification announces the countdown and carries Cancel.
    void NotifyAlert(const TTraffic& record, const std::string& threshold, bool armed);
    void PlayAlertSound();
    void StartCountdown();
    // Shows the seconds left, or takes the action when none are.
    void FollowCountdown();
    void ShowCountdown();
    void StopCountdown(const std::string& why);
    // Takes the action, once: syncs the events file and asks for it.
    void ShutDownSystem();
    // One of the alert's steps, in the log and in the journal.
    void AddAlertEvent(const std::string& text);
    // Lines for the window's log only (the events file's own reports).
    void ShowInLogOnly(const std::vector<std::string>& texts);
    std::string SettingsText() const;
    // The lock is wanted while sampling runs with "Shutdown" ticked.
    void FollowSleepLock();
    std::int64_t ReadSetting(TSetting setting) const;
    // "Set Low Speed" in bytes per second: the number shown times its unit.
    std::int64_t ReadThreshold() const;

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
    // The interface to watch once it appears; empty once the user picked.
    std::string PreferredName;
    // When the previous pass read the table.
    std::optional<IWatchClock::TSteadyTime> LastPassAt;
    // What has happened in this run of low samples, the stretch in which the
    // count stays at or above the alert length; it starts over with the count.
    struct TAlertRun {
        // The action was asked for; it is not asked again.
        bool ActionAsked = false;
        // The countdown was stopped; the action is not asked for in this run.
        bool Cancelled = false;
        // The desktop notification went out; there is one per run.
        bool Notified = false;
        // It announced the countdown.
        bool CountdownAnnounced = false;
    };
    TAlertRun AlertRun;
    // The wait for the download to start, since it last began.
    struct TDownloadWait {
        // The download has started: the count runs.
        bool Started = false;
        // Samples in a row at or above the threshold.
        int Above = 0;
        // Samples measured while waiting.
        std::int64_t Waited = 0;
        // The log has said that the count waits, and that no download came.
        bool Announced = false;
        bool NoDownloadReported = false;
    };
    TDownloadWait Wait;
    TAlertAction ActionChosen = TAlertAction::PowerOff;
    std::chrono::seconds Delay{60};
    struct TCountdown {
        bool Running = false;
        IWatchClock::TSteadyTime Deadline{};
        // The seconds last shown, so that the window is told of a change only.
        std::int64_t Shown = -1;
    };
    TCountdown Countdown;
    TSpeedHistory Speeds;
    std::unique_ptr<TEventsFile> Events;
    // Whether the sleep lock is wanted (and so asked for).
    bool SleepLockWanted = false;
    // The log has said that no alert sound was found.
    bool SoundMissingReported = false;
};
