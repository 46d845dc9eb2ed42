// The display update and the low-speed alert: what the window shows of the
// current record, the count of low samples, and the alert at its end (the
// notification, the sound and the power-off).

#include "Watch.h"

#include "SpeedUnit.h"
#include "ThresholdText.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

const char* const ShutdownPrivilege = "SeShutdownPrivilege";
const char* const AlertSoundFile = "alert.wav";

// "40 s", "1 min 40 s", "2 h 5 min": how long a run of one-second updates lasted.
std::string DurationText(std::int64_t seconds) {
    if (seconds < 60)
        return std::to_string(seconds) + " s";
    if (seconds < 3600) {
        const std::int64_t rest = seconds % 60;
        return std::to_string(seconds / 60) + " min" +
               (rest == 0 ? std::string() : " " + std::to_string(rest) + " s");
    }
    const std::int64_t minutes = seconds % 3600 / 60;
    return std::to_string(seconds / 3600) + " h" +
           (minutes == 0 ? std::string() : " " + std::to_string(minutes) + " min");
}

// The address as a name on its own: the list pads it to line the columns up.
std::string Unpadded(const std::string& address) {
    std::string text;
    for (const char c : address)
        if (c != ' ')
            text += c;
    return text;
}

} // namespace

// The settings' edits are read-only and only their arrows write them, so their
// texts are integers; anything else is reported like any conversion error.
std::int64_t TWatch::ReadSetting(TSetting setting) const {
    const std::string text = View.SettingText(setting);
    // Blanks around the digits are allowed, as the toolkits' own conversions
    // allow them; nothing else is.
    const std::size_t first = text.find_first_not_of(" \t");
    const std::size_t last = text.find_last_not_of(" \t");
    const std::string digits =
        first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    std::size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(digits, &used, 10);
    } catch (const std::exception&) {
        used = 0;
    }
    if (digits.empty() || used != digits.size() ||
        value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        throw std::runtime_error("'" + text + "' is not a valid integer value");
    return value;
}

std::int64_t TWatch::ReadThreshold() const {
    return ReadSetting(TSetting::LowSpeed) * UnitBytes(View.LowSpeedUnit());
}

void TWatch::BlankDetails() {
    // The entries go, their records stay alive: the list may still refer to
    // them.
    for (auto& record : Records.Clear())
        DetachedRecords.push_back(std::move(record));
    View.SetText(TField::Status, {});
    View.SetText(TField::AdapterDescription, {});
    View.SetText(TField::MacAddress, {});
    View.SetText(TField::LinkSpeed, {});
}

void TWatch::ShowCurrent(TUpdate update) {
    TTraffic* const r = CurrentRecord;
    if (r == nullptr) {
        BlankDetails();
        return;
    }
    View.SetButtonVisible(TButton::Pause, r->IsConnected);
    View.SetButtonVisible(TButton::Resume, r->IsConnected);
    View.SetButtonVisible(TButton::Reset, r->IsConnected);
    View.SetButtonVisible(TButton::RemoveInactive, !r->IsConnected);

    ShowRunningState(*r);

    View.SetText(TField::AdapterDescription, r->Description);
    View.SetText(TField::MacAddress, r->MacText);
    View.SetText(TField::LinkSpeed, BitRateText(r->LinkSpeed));
    const std::string inRate = ByteText(r->InRate);
    View.SetText(TField::InRate, inRate);
    View.SetText(TField::CurrentSpeed, inRate);

    if (update == TUpdate::Sample) {
        if (View.OptionChecked(TOption::LogSpeed))
            AddEvent("current Speed is  : " + inRate);
        LowSpeedStep(*r, inRate);
    }

    View.SetText(TField::InPeak, ByteText(r->InPeak));
    View.SetText(TField::InAverage, ByteText(r->InAverage));
    View.SetText(TField::InTotal, ByteText(r->InSum));

    View.SetText(TField::OutRate, ByteText(r->OutRate));
    View.SetText(TField::OutPeak, ByteText(r->OutPeak));
    View.SetText(TField::OutAverage, ByteText(r->OutAverage));
    View.SetText(TField::OutTotal, ByteText(r->OutSum));

    View.SetText(TField::StartedAt, Clock.DateTimeText(r->StartTime));
    View.SetText(TField::ActiveFor, r->ElapsedText());
    View.SetText(TField::Status, r->DescribeState());
}

void TWatch::ShowRunningState(const TTraffic& record) {
    View.SetButtonEnabled(TButton::Pause, record.IsRunning);
    View.SetButtonEnabled(TButton::Resume, !record.IsRunning);
}

void TWatch::LowSpeedStep(const TTraffic& r, const std::string& inRate) {
    // InRate is unsigned and the threshold signed: compare them as 64-bit
    // values so neither can overflow.
    const std::int64_t threshold = ReadThreshold();
    if (WaitingForDownload()) {
        WaitStep(r, inRate, threshold, ReadSetting(TSetting::AlertAfter));
        return;
    }
    if (static_cast<std::int64_t>(r.InRate) >= threshold) {
        LowSpeedCount = 0;
        if (Countdown.Running)
            StopCountdown("the download came back (" + inRate + ")");
    } else {
        ++LowSpeedCount;
        const std::string lines[] = {"Alert Count : " + std::to_string(LowSpeedCount),
                                     "current Speed is low : " + inRate, "---------------"};
        AddEvents(lines);
    }
    const std::int64_t alertLength = ReadSetting(TSetting::AlertAfter);
    Speeds.Add({r.InRate, r.OutRate, static_cast<std::int64_t>(r.InRate) < threshold,
                LowSpeedCount == alertLength, TCountdownMark::None});
    View.ShowGraph(Speeds);
    if (LowSpeedCount < alertLength) {
        // A pick, a reset or a changed setting started the count again.
        if (Countdown.Running)
            StopCountdown("the count started again");
        // Below the alert, whoever reset the count: a later alert is a new run.
        AlertRun = {};
        return;
    }
    // The permission for the action is asked at once, before the notification
    // says what will happen: a refusal is known straight away, and no
    // countdown starts for an action that cannot be taken.
    bool armed = View.OptionChecked(TOption::Shutdown) && !AlertRun.ActionAsked &&
                 !AlertRun.Cancelled && !Countdown.Running;
    std::string refusal;
    if (armed) {
        try {
            Desktop.EnablePrivilege(ShutdownPrivilege, ActionChosen);
        } catch (const std::exception& error) {
            refusal = error.what();
            armed = false;
        }
    }
    // The notification goes out first, without waiting for an answer, so that
    // neither the sound nor the action waits for it; once a run is enough,
    // unless a countdown starts later in the run ("Shutdown" ticked late).
    if (!AlertRun.Notified || (armed && Delay.count() > 0 && !AlertRun.CountdownAnnounced)) {
        const std::string thresholdText = ThresholdText(threshold);
        if (!AlertRun.Notified)
            Desktop.Journal("Alert: the download speed stayed below " + thresholdText + " for " +
                            std::to_string(LowSpeedCount) + " updates");
        NotifyAlert(r, thresholdText, armed);
        AlertRun.Notified = true;
        AlertRun.CountdownAnnounced = armed && Delay.count() > 0;
    }
    // Played to its end before the update goes on; the window takes no input
    // meanwhile, as the next tick waits for it too.
    PlayAlertSound();
    // A refusal ends the update and stops sampling, its reason in the log.
    if (!refusal.empty())
        throw std::runtime_error(refusal);
    if (armed) {
        if (Delay.count() == 0)
            ShutDownSystem();
        else
            StartCountdown();
    }
}

// No sample counts while the count waits: the graph shows none as counted,
// and a countdown or an alert run that a change interrupted is over.
void TWatch::WaitStep(const TTraffic& r, const std::string& inRate, std::int64_t threshold,
                      std::int64_t alertLength) {
    LowSpeedCount = 0;
    if (!Wait.Announced) {
        AddEvent("Waiting for the download to start: the count begins once Current Speed "
                 "reaches " +
                 ThresholdText(threshold));
        Wait.Announced = true;
    }
    ++Wait.Waited;
    Wait.Above = static_cast<std::int64_t>(r.InRate) >= threshold ? Wait.Above + 1 : 0;
    if (Wait.Above >= DownloadStartSamples) {
        Wait.Started = true;
        AddEvent("Download started (" + inRate + "): the low-speed count begins");
    } else if (!Wait.NoDownloadReported && Wait.Waited >= alertLength) {
        // As long as an alert would have taken: a download that ended before
        // Start, or one that never came, would leave the user waiting for an
        // alert that cannot come.
        AddEvent("No download has started in " + DurationText(Wait.Waited) +
                 ": no alert comes until Current Speed reaches " + ThresholdText(threshold) +
                 " (untick \"Wait for download\" to count from now)");
        Wait.NoDownloadReported = true;
    }
    Speeds.Add({r.InRate, r.OutRate, false, false, TCountdownMark::None});
    View.ShowGraph(Speeds);
    if (Countdown.Running)
        StopCountdown("the count started again");
    AlertRun = {};
}

std::string TWatch::ThresholdText(std::int64_t threshold) const {
    return ::ThresholdText(static_cast<std::uint64_t>(std::max<std::int64_t>(threshold, 0)),
                           View.LowSpeedUnit(), TFormatSettings::FromLocale());
}

void TWatch::NotifyAlert(const TTraffic& record, const std::string& threshold, bool armed) {
    std::string name = record.Description;
    if (record.AddressText != NotFoundText)
        name += " (" + Unpadded(record.AddressText) + ")";
    // One low update per sampling pass, one pass per timer interval.
    const std::int64_t seconds = std::int64_t(LowSpeedCount) * TimerInterval / 1000;
    std::string body =
        "The download speed stayed below " + threshold + " for " + DurationText(seconds) + ".";
    const bool countdown = armed && Delay.count() > 0;
    if (countdown) {
        body += " " + std::string(AlertActionDoing(ActionChosen)) + " in " +
                std::to_string(Delay.count()) + " s.";
    } else if (armed) {
        std::string doing(AlertActionDoing(ActionChosen));
        doing[0] = static_cast<char>(doing[0] - 'A' + 'a');
        body += " The computer is " + doing + ".";
    }
    // A notification that cannot be shown leaves one line in the log; the
    // sound and the action go on meanwhile.
    const auto failed = [this](const std::string& failure) { AddEvent(failure); };
    if (!countdown) {
        Desktop.Notify("Low download speed on " + name, body, failed);
        return;
    }
    Desktop.Notify(
        "Low download speed on " + name, body, failed,
        [this] {
            if (Countdown.Running)
                StopCountdown("Cancel pressed in the notification");
        },
        Delay);
}

// alert.wav from the working directory, so a sound of one's own still wins;
// else the one installed with the program. When there is neither, the log says
// so once, not at every low update, until a sound turns up again.
void TWatch::PlayAlertSound() {
    std::vector<std::string> searched;
    const std::string file = Desktop.FindSound(AlertSoundFile, searched);
    if (file.empty()) {
        if (!SoundMissingReported) {
            std::string places;
            for (const std::string& place : searched)
                places += (places.empty() ? "" : ", ") + place;
            AddEvent(std::string("No alert sound: no ") + AlertSoundFile + " in " + places);
            SoundMissingReported = true;
        }
        return;
    }
    SoundMissingReported = false;
    Desktop.PlaySound(file);
}

void TWatch::StartCountdown() {
    Countdown.Running = true;
    Countdown.Deadline = Clock.Steady() + Delay;
    Countdown.Shown = -1;
    AddAlertEvent(std::string(AlertActionNoun(ActionChosen)) + " in " +
                  std::to_string(Delay.count()) +
                  " s: untick Shutdown or press Cancel to keep the computer on");
    ShowCountdown();
}

void TWatch::FollowCountdown() {
    if (!Countdown.Running)
        return;
    if (Clock.Steady() >= Countdown.Deadline) {
        Countdown.Running = false;
        View.ShowCountdown(-1, {}, {});
        Speeds.MarkCountdown(TCountdownMark::Acted);
        View.ShowGraph(Speeds);
        ShutDownSystem();
        return;
    }
    Speeds.MarkCountdown(TCountdownMark::Running);
    ShowCountdown();
}

void TWatch::ShowCountdown() {
    using namespace std::chrono;
    const auto left = Countdown.Deadline - Clock.Steady();
    // Whole seconds, rounded up: "1 s" until the very end.
    const std::int64_t seconds = (duration_cast<milliseconds>(left).count() + 999) / 1000;
    if (seconds == Countdown.Shown)
        return;
    Countdown.Shown = seconds;
    std::string noun(AlertActionNoun(ActionChosen));
    noun[0] = static_cast<char>(noun[0] - 'A' + 'a');
    View.ShowCountdown(static_cast<int>(seconds),
                       "Cancel\n" + noun + "\nin " + std::to_string(seconds) + " s",
                       "Cancel " + noun + ", " + std::to_string(seconds) + " s left");
}

void TWatch::StopCountdown(const std::string& why) {
    Countdown.Running = false;
    Speeds.MarkCountdown(TCountdownMark::Cancelled);
    View.ShowGraph(Speeds);
    AlertRun.Cancelled = true;
    View.ShowCountdown(-1, {}, {});
    Desktop.WithdrawNotification();
    AddAlertEvent(std::string(AlertActionNoun(ActionChosen)) + " cancelled: " + why);
}

void TWatch::CancelCountdown() {
    if (Countdown.Running)
        StopCountdown("Cancel pressed in the window");
}

// The permission was given at the alert; the action itself is forced and asks
// no running program and no user. Asked once: a failure raises, and the error
// reaches the event log through the error hook, which stops sampling.
void TWatch::ShutDownSystem() {
    AlertRun.ActionAsked = true;
    Desktop.WithdrawNotification();
    AddAlertEvent(std::string(AlertActionDoing(ActionChosen)) + " the computer now");
    // The line that says so is on disk before the computer goes.
    if (Events) {
        Events->Flush();
        if (!Events->Sync())
            ShowInLogOnly({"Events file not synced before the " +
                           std::string(AlertActionNoun(ActionChosen)) + ": " + Events->Path()});
    }
    Desktop.RunAction(ActionChosen);
}
