// The watch's life, the one-second pass, the selection of the current record,
// the commands and the event log. The display update and the alert are in
// WatchDisplay.cpp.

#include "Watch.h"

#include "IPHelper.h"
#include "version.h"

#include <chrono>
#include <cstdint>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Interfaces without IPv4 share the caption "!not_found!"; the description
// and physical address tell them apart.
std::string AboutOf(const TTraffic& record) {
    return record.Description.empty() ? record.MacText : record.Description + ", " + record.MacText;
}

// Whether the row's name is name, without making a string of it at every pass.
bool NamedAs(const MIB_IFROW& row, const std::string& name) {
    const std::size_t size = std::size(row.wszName);
    std::size_t i = 0;
    for (; i < size && row.wszName[i] != 0; ++i) {
        const auto c = static_cast<std::uint16_t>(row.wszName[i]);
        if (c >= 0x80)
            return InterfaceName(row) == name;
        if (i >= name.size() || static_cast<unsigned char>(name[i]) != c)
            return false;
    }
    return i == name.size();
}

// How a row stands to the record that holds the row's index.
enum class TKinship {
    Same,    // the record's interface, under its name
    Renamed, // the record's interface under another name
    Other,   // another interface, which took the index
};

TKinship KinOf(const TTraffic& record, const MIB_IFROW& row) {
    if (NamedAs(row, record.Name))
        return TKinship::Same;
    // A renamed interface keeps its physical address; another interface that
    // took the index has its own. Without an address to tell them apart (a
    // tunnel, a PPP link), only an index that stayed in the table since the
    // last read is taken for the same interface.
    if (record.MacText == MacToText(row.bPhysAddr, row.dwPhysAddrLen) &&
        (record.IsConnected || row.dwPhysAddrLen > 0))
        return TKinship::Renamed;
    return TKinship::Other;
}

// The read as the pass needs it once a row is not simply the interface its
// record had at the last read: the first row of each index, and the records
// that no row of the read belongs to. The records are taken as they stand
// when it is made; from then on the pass changes only those (they take a row
// of the read) and the ones it creates (which have theirs).
class TReadIndex {
public:
    TReadIndex(const TMIBIfArray& rows, const TRoster& roster) {
        ByIndex.reserve(rows.size());
        for (const MIB_IFROW& row : rows)
            ByIndex.emplace(row.dwIndex, &row);
        for (int i = 0; i < roster.Count(); ++i)
            if (!Holds(*roster.Record(i)))
                Away.push_back(roster.Record(i));
    }

    // Whether a row of the read is still the record's interface.
    bool Holds(const TTraffic& record) const {
        const auto found = ByIndex.find(record.IfIndex);
        return found != ByIndex.end() && KinOf(record, *found->second) != TKinship::Other;
    }

    // The record, not held by any row of the read, of the interface called
    // name: current when it is, else the first in the roster. None for a name
    // no such record has, so a namesake never takes over a record whose
    // interface is still there, and two interfaces never merge.
    TTraffic* Returning(const std::string& name, TTraffic* current) const {
        if (name.empty())
            return nullptr;
        TTraffic* first = nullptr;
        for (TTraffic* record : Away) {
            if (record->Name != name || Holds(*record))
                continue;
            if (record == current)
                return record;
            if (first == nullptr)
                first = record;
        }
        return first;
    }

private:
    std::unordered_map<DWORD, const MIB_IFROW*> ByIndex;
    std::vector<TTraffic*> Away;
};

} // namespace

TWatch::TWatch(IWatchView& view, IWatchClock& clock, IDesktopServices& desktop)
    : View(view), Clock(clock), Desktop(desktop) {
    Records.OnChanging = [this](int newIndex, bool& allowChange) {
        TabsChanging(newIndex, allowChange);
    };
    LowSpeedCount = 0;
    BlankDetails();
    CurrentRecord = nullptr;
}

TWatch::~TWatch() {
    Close();
}

void TWatch::Close() {
    if (Closed)
        return;
    // The events file keeps the end of a countdown that the window took along.
    if (Countdown.Running)
        StopCountdown("the window was closed");
    Closed = true;
    if (State == TSampling::Running)
        State = TSampling::Stopped;
    FollowSleepLock();
    CurrentRecord = nullptr;
    // The entries own the records and destroy them first to last; the list
    // only refers to them and is left alone.
    auto records = Records.Clear();
    for (auto& record : records)
        record.reset();
    // What is left goes to the file, with at most a bounded wait.
    if (Events)
        Events->Flush();
    Events.reset();
}

void TWatch::Start() {
    if (Closed)
        return;
    State = TSampling::Running;
    WaitAgain();
    View.SetButtonEnabled(TButton::Start, false);
    if (Events)
        Events->Begin(Clock.Now(), SettingsText());
    FollowSleepLock();
}

// The line that opens a run in the events file: the version and the settings
// at Start.
std::string TWatch::SettingsText() const {
    const auto ticked = [](bool on) {
        return on ? std::string("ticked") : std::string("unticked");
    };
    // A threshold that is no number is the first pass's error to report; the
    // line gives it as the window shows it.
    std::string threshold = View.SettingText(TSetting::LowSpeed);
    try {
        threshold = ThresholdText(ReadThreshold());
    } catch (const std::exception&) {
    }
    return std::string("dunvelo ") + DUNVELO_PRODUCT_VERSION + " started watching: Set Low Speed " +
           threshold + ", Active Alert After " + View.SettingText(TSetting::AlertAfter) +
           ", Shutdown " + ticked(View.OptionChecked(TOption::Shutdown)) + " (" +
           std::string(AlertActionName(ActionChosen)) + " after " + std::to_string(Delay.count()) +
           " s), Wait for download " + ticked(View.OptionChecked(TOption::WaitForDownload)) +
           ", Log Current speed " + ticked(View.OptionChecked(TOption::LogSpeed));
}

void TWatch::Tick() {
    try {
        PollInterfaces();
    } catch (...) {
        // Sampling has stopped for good, and the sleep lock goes with it; a
        // countdown could never reach its end.
        State = TSampling::Stopped;
        if (Countdown.Running)
            StopCountdown("sampling stopped");
        FollowSleepLock();
        throw;
    }
}

void TWatch::PollInterfaces() {
    TMIBIfArray rows;
    ReadInterfaceTable(rows);

    // The record watched as the pass begins; the low-speed step counts the pass
    // only if that record is still current at its end and the pass measured it.
    TTraffic* const watched = CurrentRecord;
    bool watchedSampled = false;
    AdoptionSelects = !FirstPassDone || watched == nullptr;
    FirstPassDone = true;

    for (int i = 0; i < Records.Count(); ++i) {
        TTraffic* record = Records.Record(i);
        if (record->IsConnected)
            record->SeenThisTick = false;
    }

    // The seconds since the previous pass, on a clock that never jumps: a pass
    // that comes late spreads its octets over them.
    const IWatchClock::TSteadyTime now = Clock.Steady();
    double seconds = 1.0;
    if (LastPassAt)
        seconds = std::chrono::duration<double>(now - *LastPassAt).count();
    LastPassAt = now;

    // The address table names new records only; it is read at most once a pass,
    // and so are the names the system shows its user.
    std::optional<TMibIPAddrArray> addresses;
    std::optional<TFriendlyNames> friendlyNames;
    const auto friendlyNameOf = [&friendlyNames](DWORD index) {
        if (!friendlyNames) {
            friendlyNames.emplace();
            ReadFriendlyNames(*friendlyNames);
        }
        const auto found = friendlyNames->find(index);
        return found == friendlyNames->end() ? std::string() : found->second;
    };
    // The read by index, made at the first row that is not simply the
    // interface its record had at the last read.
    std::optional<TReadIndex> read;
    for (const MIB_IFROW& row : rows) {
        TTraffic* record = Records.RecordOfInterface(row.dwIndex);
        const TKinship kin = record != nullptr ? KinOf(*record, row) : TKinship::Other;
        if (kin == TKinship::Same && record->IsConnected) {
            record->SeenThisTick = true;
            const bool measured =
                record->Sample(row.dwInOctets, row.dwOutOctets, row.dwSpeed, seconds);
            if (record == watched && measured)
                watchedSampled = true;
            continue;
        }
        if (!read)
            read.emplace(rows, Records);

        if (kin != TKinship::Other) {
            record->SeenThisTick = true;
            if (!record->IsConnected) {
                // Gone, and there again under its index: followed again, as
                // one that came back under a new index.
                record->Reconnect(row);
                Records.SetListItemAbout(record, AboutOf(*record));
                continue;
            }
            // Renamed under its index: the same interface, measured on.
            record->Rename(row);
            Records.SetListItemAbout(record, AboutOf(*record));
            const bool measured =
                record->Sample(row.dwInOctets, row.dwOutOctets, row.dwSpeed, seconds);
            if (record == watched && measured)
                watchedSampled = true;
            continue;
        }
        if (record != nullptr) {
            // Another interface has the index now. The record lets go of it
            // and is not seen in this read; it comes back when a row with its
            // name does.
            record->IfIndex = NoInterfaceIndex;
            Records.Reindex();
        }

        // A link dialled again, a VPN that reconnected, a veth made again: the
        // same name under a new index, in this read or a later one. Its record
        // follows it, and the watch with it.
        if (TTraffic* away = read->Returning(InterfaceName(row), CurrentRecord)) {
            away->Reconnect(row);
            away->FriendlyName = friendlyNameOf(row.dwIndex);
            away->SeenThisTick = true;
            Records.Reindex();
            Records.SetListItemAbout(away, AboutOf(*away));
            continue;
        }
        if (!addresses) {
            addresses.emplace();
            ReadAddressTable(*addresses);
        }
        // The record is owned by its roster entry from the announce on.
        auto* created =
            new TTraffic(row, *addresses, TTrafficEvent::Of(this, &TWatch::AdoptRecord));
        created->SeenThisTick = true;
        created->FriendlyName = friendlyNameOf(row.dwIndex);
        created->OnPause = TTrafficEvent::Of(this, &TWatch::RecordPaused);
        created->OnResume = TTrafficEvent::Of(this, &TWatch::RecordResumed);
        if (AdoptError) {
            // The record stays in the roster, complete; the pass ends here.
            std::rethrow_exception(std::exchange(AdoptError, nullptr));
        }
    }

    for (int i = 0; i < Records.Count(); ++i) {
        TTraffic* record = Records.Record(i);
        if (!record->SeenThisTick)
            record->MarkDisconnected();
    }
    FollowPreference();
    FollowAddress(addresses);

    // A record that is gone reads 0 octets per second, which is a measurement
    // too: the download through it has stopped.
    const bool measured =
        watched != nullptr && CurrentRecord == watched && (watchedSampled || !watched->IsConnected);
    ShowCurrent(measured ? TUpdate::Sample : TUpdate::Refresh);
    FollowCountdown();

    // The events file's writer gets this pass's lines; what it could not do
    // comes back as lines for the window's log.
    if (Events) {
        Events->Flush();
        const std::vector<std::string> reports = Events->TakeReports();
        if (!reports.empty())
            ShowInLogOnly(reports);
    }
}

void TWatch::SystemResumed() {
    // What the counters gained while the system slept is no second's traffic:
    // every record's next sample only takes them, and that pass counts nothing.
    for (int i = 0; i < Records.Count(); ++i)
        Records.Record(i)->RestartInterval();
    // The time asleep is no low speed either: the count starts again, and a
    // later alert is a new run (after the alert's own suspend, the watch goes
    // on as before it).
    LowSpeedCount = 0;
    AlertRun = {};
}

void TWatch::AdoptRecord(TTraffic* record) {
    Records.Append(record->AddressText, std::unique_ptr<TTraffic>(record));
    Records.AppendListItem(record, record->AddressText, AboutOf(*record));
    if (!AdoptionSelects)
        return;

    // This runs inside the record's constructor: an error must not unwind
    // through it, or the record would be freed while its entry owns it. The
    // pass raises it again once the record is complete.
    try {
        Records.SetTabIndex(Records.Count() - 1);
    } catch (...) {
        AdoptError = std::current_exception();
    }
}

void TWatch::RecordPaused(TTraffic* record) {
    ShowRunningState(*record);
}

void TWatch::RecordResumed(TTraffic* record) {
    ShowRunningState(*record);
}

void TWatch::TabsChanging(int newIndex, bool&) {
    Watching(newIndex == -1 ? nullptr : Records.Record(newIndex));
    ShowCurrentInList();
    ShowCurrent();
}

void TWatch::Watching(TTraffic* record) {
    if (record != CurrentRecord) {
        // Another interface carries another download, or none yet.
        WaitAgain();
        if (!Speeds.Empty()) {
            Speeds.Clear();
            View.ShowGraph(Speeds);
        }
    }
    CurrentRecord = record;
}

// The interface asked for becomes current as soon as it is there; the pass
// that finds it measured nothing of it as the watched one, so it counts nothing.
void TWatch::FollowPreference() {
    if (PreferredName.empty())
        return;
    for (int i = 0; i < Records.Count(); ++i) {
        TTraffic* record = Records.Record(i);
        if (!record->IsConnected || !InterfaceAnswersTo(PreferredName, record->Name,
                                                        record->FriendlyName, record->Description))
            continue;
        PreferredName.clear();
        if (record != CurrentRecord)
            WatchTab(i);
        return;
    }
}

// The record of the tab becomes the watched one, as if picked: the count
// starts again. The tab may be selected already while another record was
// watched (the list's pick does not move it), so the change is made either way.
void TWatch::WatchTab(int tab) {
    LowSpeedCount = 0;
    if (Records.TabIndex() == tab) {
        bool allow = true;
        TabsChanging(tab, allow);
    } else {
        Records.SetTabIndex(tab);
    }
}

// The watched interface is gone and its address is on another interface now
// (a VPN client that made its tunnel again under another name, a link that
// took over the address): the download comes through there, so the watch
// follows it. Only to the one interface that holds the address; with none,
// or more than one, the watch stays. The pass that moves it measured nothing
// of the new one, so it counts nothing, and the count starts again.
void TWatch::FollowAddress(std::optional<TMibIPAddrArray>& addresses) {
    TTraffic* const watched = CurrentRecord;
    if (watched == nullptr || watched->IsConnected || watched->AddressText == NotFoundText ||
        Records.IndexOfRecord(watched) < 0)
        return;
    if (!addresses) {
        addresses.emplace();
        ReadAddressTable(*addresses);
    }
    TTraffic* holder = nullptr;
    for (const MIB_IPADDRROW& row : *addresses) {
        if (Ipv4ToText(row.dwAddr) != watched->AddressText)
            continue;
        TTraffic* record = Records.RecordOfInterface(row.dwIndex);
        if (record == nullptr || !record->IsConnected || record == holder)
            continue;
        if (holder != nullptr)
            return;
        holder = record;
    }
    if (holder == nullptr)
        return;

    std::string address = watched->AddressText;
    std::erase(address, ' ');
    const auto called = [](const TTraffic& record) {
        return record.Description.empty() ? record.MacText : record.Description;
    };
    AddEvent(address + " left with " + called(*watched) + " and is on " + called(*holder) +
             " now: watching " + called(*holder));
    WatchTab(Records.IndexOfRecord(holder));
}

void TWatch::PickTab(int index) {
    PreferredName.clear();
    Records.SetTabIndex(index);
}

void TWatch::PickListItem(int row) {
    PreferredName.clear();
    LowSpeedCount = 0;
    Watching(Records.ListRecord(row));
    ShowCurrentInList();
    ShowCurrent();
}

void TWatch::ShowCurrentInList() {
    Records.ShowInList(CurrentRecord);
}

void TWatch::SettingChanging() {
    LowSpeedCount = 0;
    WaitAgain();
}

// Ticked, the count waits from now; unticked, it runs on from where it is.
void TWatch::WaitForDownloadChanged() {
    WaitAgain();
}

bool TWatch::WaitingForDownload() const {
    return !Wait.Started && View.OptionChecked(TOption::WaitForDownload);
}

// The next sample decides afresh whether the download runs; the log says so
// again at the next sample, once however many changes come before it.
void TWatch::WaitAgain() {
    Wait = {};
}

void TWatch::ShutdownChanged() {
    if (Countdown.Running && !View.OptionChecked(TOption::Shutdown))
        StopCountdown("Shutdown unticked");
    FollowSleepLock();
}

void TWatch::Pause() {
    if (CurrentRecord != nullptr)
        CurrentRecord->Pause();
}

void TWatch::Resume() {
    if (CurrentRecord == nullptr)
        return;
    // What was paused may have ended meanwhile, or not have begun.
    WaitAgain();
    CurrentRecord->Resume();
}

// The reset zeroes InRate, yet this update measured nothing: the count starts
// again and the next pass counts.
void TWatch::ResetCounters() {
    LowSpeedCount = 0;
    if (CurrentRecord == nullptr)
        return;
    CurrentRecord->ResetCounters();
    ShowCurrent();
}

// Only a record whose interface has gone can be removed. The record before it
// becomes current (the last one when it was the first). When a single record
// is left it becomes current too: leaving nothing selected would blank the
// detail view and empty the strip, dropping that record from the roster while
// the list still offered it, and the next pass would add a duplicate.
void TWatch::RemoveInactive() {
    TTraffic* const r = CurrentRecord;
    if (r != nullptr && !r->IsConnected) {
        Records.DeleteListItem(r);
        std::unique_ptr<TTraffic> removed = Records.Delete(Records.IndexOfRecord(r));
        CurrentRecord = nullptr;
        removed.reset();

        if (Records.Count() == 1) {
            if (Records.TabIndex() != 0) {
                Records.SetTabIndex(0);
            } else {
                bool allow = true;
                TabsChanging(0, allow);
            }
        } else {
            Records.SelectPrevious();
        }
        ShowCurrentInList();
    }
    ShowCurrent();
}

std::string TWatch::ProductTitle() {
    return std::string("dunvelo ") + DUNVELO_PRODUCT_VERSION;
}

void TWatch::OpenWebPage() {
    Desktop.OpenAddress(MakerWebAddress);
}

void TWatch::OpenMailMessage() {
    Desktop.OpenAddress(std::string("mailto:") + MakerMailAddress);
}

void TWatch::AddEvent(const std::string& text) {
    AddEvents(std::span(&text, 1));
}

void TWatch::AddEvents(std::span<const std::string> texts) {
    const TDateTime now = Clock.Now();
    View.AppendLog(Clock.StampText(now), texts);
    if (Events)
        Events->Add(now, std::vector<std::string>(texts.begin(), texts.end()));
}

void TWatch::AddAlertEvent(const std::string& text) {
    AddEvent(text);
    Desktop.Journal(text);
}

void TWatch::ShowInLogOnly(const std::vector<std::string>& texts) {
    View.AppendLog(Clock.StampText(Clock.Now()), texts);
}

void TWatch::RecordEventsTo(const std::string& path) {
    Events = std::make_unique<TEventsFile>(path);
}

void TWatch::ReportError(const std::string& message) {
    AddEvent(message);
    // An error in a pass has ended sampling; the sleep lock goes with it.
    FollowSleepLock();
}

// Only a change of whether the lock is wanted asks for it, so one failure is
// logged once, not at every error or tick that follows.
void TWatch::FollowSleepLock() {
    const bool wanted =
        !Closed && State == TSampling::Running && View.OptionChecked(TOption::Shutdown);
    if (wanted == SleepLockWanted)
        return;
    SleepLockWanted = wanted;
    if (!wanted) {
        Desktop.ReleaseSleepLock();
        return;
    }
    std::string failure;
    if (!Desktop.TakeSleepLock(failure))
        AddEvent(failure);
}
