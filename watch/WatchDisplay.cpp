// The display update and the low-speed alert: what the window shows of the
// current record, the count of low samples, and the alert at its end (the
// notification, the sound and the power-off).

#include "Watch.h"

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
    const std::int64_t threshold = ReadSetting(TSetting::LowSpeed);
    if (static_cast<std::int64_t>(r.InRate) >= threshold) {
        LowSpeedCount = 0;
    } else {
        ++LowSpeedCount;
        const std::string lines[] = {"Alert Count : " + std::to_string(LowSpeedCount),
                                     "current Speed is low : " + inRate, "---------------"};
        AddEvents(lines);
    }
    const std::int64_t alertLength = ReadSetting(TSetting::AlertAfter);
    if (LowSpeedCount < alertLength) {
        // Below the alert, whoever reset the count: a later alert is a new run.
        AlertRun = {};
        return;
    }
    // The notification goes out first, without waiting for an answer, so that
    // neither the sound nor the power-off waits for it; once a run is enough.
    if (!AlertRun.Notified) {
        NotifyAlert(r, threshold);
        AlertRun.Notified = true;
    }
    // Played to its end before the update goes on; the window takes no input
    // meanwhile, as the next tick waits for it too.
    PlayAlertSound();
    // Once the login manager has taken the request, asking again at every later
    // low second of the same run would only repeat it.
    if (View.OptionChecked(TOption::Shutdown) && !AlertRun.PowerOffAccepted) {
        ShutDownSystem();
        AlertRun.PowerOffAccepted = true;
    }
}

void TWatch::NotifyAlert(const TTraffic& record, std::int64_t threshold) {
    std::string name = record.Description;
    if (record.AddressText != NotFoundText)
        name += " (" + Unpadded(record.AddressText) + ")";
    // One low update per sampling pass, one pass per timer interval.
    const std::int64_t seconds = std::int64_t(LowSpeedCount) * TimerInterval / 1000;
    std::string body = "The download speed stayed below " + std::to_string(threshold) +
                       " bytes per second for " + DurationText(seconds) + ".";
    if (View.OptionChecked(TOption::Shutdown))
        body += " The computer is powering off.";
    // A notification that cannot be shown leaves one line in the log; the
    // sound and the power-off go on meanwhile.
    Desktop.Notify("Low download speed on " + name, body,
                   [this](const std::string& failure) { AddEvent(failure); });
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

// Permission first, then the power-off itself, which asks no running program
// and no user. Either step raises when it is refused, and the error reaches
// the event log through the error hook.
void TWatch::ShutDownSystem() {
    Desktop.EnablePrivilege(ShutdownPrivilege);
    Desktop.PowerOff();
}
