// The settings' one way through every window: from the start settings to the
// controls and the watch, and from the controls to the watch and the file.

#include "SettingsFlow.h"

#include "ThresholdText.h"
#include "Watch.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

void TSettingsFlow::Use(TStartSettings start, bool shutdown) {
    // Taken before the keeper takes the rest: moving start into it would leave
    // them empty.
    const std::vector<std::string> reports = std::move(start.LogLines);
    // Off while the controls are filled: the OptionChanged and ActionChanged calls below, and any
    // change the window hands back, still reach the watch, but Keep returns early. This also
    // covers a second call of Use, when the flag is already true.
    KeepingChanges = false;
    Keeper = TSettingsKeeper(std::move(start));
    const TSettings s = Keeper.Effective();

    // Set before ShowLowSpeed, because a window may answer it with LowSpeedChanged, which
    // multiplies by Unit.
    Unit = s.LowSpeedUnit;
    Shown = ShownIn(s.LowSpeed, Unit).Shown;
    View.ShowLowSpeed(Shown, Unit);
    View.ShowAlertAfter(s.AlertAfter);
    View.ShowOption(TOption::LogSpeed, s.LogCurrentSpeed);
    View.ShowOption(TOption::WaitForDownload, s.WaitForDownload);
    // Called here as well as shown, so the watch hears of the option even when the window does not
    // hand the change back.
    OptionChanged(TOption::WaitForDownload, s.WaitForDownload);
    View.ShowStayOnTop(s.StayOnTop);
    View.ShowDetails(s.ShowDetails);
    if (View.ShowAction(s.Action))
        ActionChanged(s.Action);
    else
        ActionNotOffered(s.Action);
    Watch.SetActionDelay(std::chrono::seconds(s.PowerOffDelay));
    if (s.Interface)
        Watch.PreferInterface(*s.Interface);
    // "Shutdown" is never kept: only the command line ticks it.
    View.ShowOption(TOption::Shutdown, shutdown);
    OptionChanged(TOption::Shutdown, shutdown);
    if (s.WindowX && s.WindowY)
        View.PlaceWindow(*s.WindowX, *s.WindowY);

    // What the stored settings' reading had to say.
    if (!reports.empty())
        Watch.AddEvents(reports);
    Keeper.Unsaved = false;
    KeepingChanges = true;
}

template <class F> void TSettingsFlow::Keep(F change) {
    if (!KeepingChanges)
        return;
    Keeper.Change(change);
    View.SaveSoon();
}

// Number and unit are stored in one change, since loading accepts a threshold only on the steps of
// its unit and otherwise resets both.
void TSettingsFlow::LowSpeedChanged(int shown) {
    Shown = shown;
    const int bytes = static_cast<int>(shown * UnitBytes(Unit));
    Keep([bytes, unit = Unit](TSettings& s) {
        s.LowSpeed = bytes;
        s.LowSpeedUnit = unit;
    });
}

void TSettingsFlow::UnitChanged(TSpeedUnit unit) {
    if (unit == Unit)
        return;
    const TSpeedUnit before = Unit;
    // Worked out from the old unit before Unit and Shown are overwritten; the log line below needs
    // the old amount too. After a rounded conversion Shown holds the rounded number, so switching
    // back does not bring the earlier threshold back.
    const std::int64_t bytes = Shown * UnitBytes(before);
    const TShownThreshold converted = ShownIn(bytes, unit);
    // Both are in place before the view is called, so a UnitChanged handed back for the same unit
    // returns at once.
    Unit = unit;
    Shown = converted.Shown;
    View.ShowLowSpeed(Shown, Unit);
    LowSpeedChanged(Shown);
    // An exact conversion leaves the threshold in bytes as it was, so there is nothing to log and
    // the count goes on.
    if (converted.Exact)
        return;
    const TFormatSettings format = TFormatSettings::FromLocale();
    const auto text = [&format](std::int64_t amount, TSpeedUnit in) {
        return ThresholdText(static_cast<std::uint64_t>(amount), in, format);
    };
    Watch.AddEvent("Set Low Speed " + text(bytes, before) + " is " + text(bytes, unit) +
                   ": rounded to the nearest step, " + text(Shown * UnitBytes(unit), unit));
    // The threshold has changed: the count starts again.
    Watch.SettingChanging();
}

void TSettingsFlow::AlertAfterChanged(int updates) {
    Keep([updates](TSettings& s) { s.AlertAfter = updates; });
}

void TSettingsFlow::OptionChanged(TOption option, bool checked) {
    switch (option) {
    case TOption::LogSpeed:
        Keep([checked](TSettings& s) { s.LogCurrentSpeed = checked; });
        break;
    case TOption::Shutdown:
        Watch.ShutdownChanged();
        break;
    case TOption::WaitForDownload:
        // Outside Keep, so the watch is told even before Use has run.
        Watch.WaitForDownloadChanged();
        Keep([checked](TSettings& s) { s.WaitForDownload = checked; });
        break;
    }
}

void TSettingsFlow::StayOnTopChanged(bool onTop) {
    Keep([onTop](TSettings& s) { s.StayOnTop = onTop; });
}

void TSettingsFlow::DetailsChanged(bool shown) {
    Keep([shown](TSettings& s) { s.ShowDetails = shown; });
}

void TSettingsFlow::ActionChanged(TAlertAction action) {
    Watch.SetAction(action);
    Keep([action](TSettings& s) { s.Action = action; });
}

void TSettingsFlow::ActionNotOffered(TAlertAction action) {
    // Does not go through ActionChanged, which would keep PowerOff in place of the user's choice.
    Watch.SetAction(TAlertAction::PowerOff);
    Watch.AddEvent(std::string(AlertActionNoun(action)) +
                   " is not offered by this computer: \"Shutdown\" powers it off");
}

void TSettingsFlow::Closing(std::optional<TWindowPlace> place) {
    // With no place, the position kept earlier stays.
    if (place)
        Keep([at = *place](TSettings& s) {
            s.WindowX = at.X;
            s.WindowY = at.Y;
        });
    // Keep only asks for a save a moment later, which a closing window may not live to make.
    SaveNow();
}

void TSettingsFlow::SaveNow() {
    if (const std::optional<std::string> failure = Keeper.Save())
        Watch.AddEvent(*failure);
}
