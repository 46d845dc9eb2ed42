#pragma once

// The settings' one way through every window: the settings a run starts with,
// which control shows each of them, what a change of each does to the watch,
// and keeping the user's changes (saved a moment after the last of a run of
// them, and when the window closes). A window implements ISettingsView, and
// hands each change of a settings control to the matching call below; it
// decides nothing about settings itself, so a rule here holds in every window.
//
// Until Use has put a run's settings in place, changes reach the watch but are
// not kept: a window that is never given settings keeps none, and the
// controls' own notifications while Use fills them in are not the user's.

#include "SettingsKeeper.h"
#include "SpeedUnit.h"
#include "WatchView.h"

#include <optional>

class TWatch;

// Where a window's top left corner lies on the desktop.
struct TWindowPlace {
    int X = 0;
    int Y = 0;
};

// What the settings flow needs of a window.
class ISettingsView {
public:
    virtual ~ISettingsView() = default;

    // Each shows its value in its control, and does what the control does
    // when the user sets it (keeps the window on top, shows the detail view);
    // a window may hand the change back to the flow as it does for the user.
    // "Set Low Speed": the number in unit, the unit in its box, and the
    // arrows' range and step for that unit (ShownRange).
    virtual void ShowLowSpeed(int shown, TSpeedUnit unit) = 0;
    virtual void ShowAlertAfter(int updates) = 0;
    virtual void ShowOption(TOption option, bool checked) = 0;
    virtual void ShowStayOnTop(bool onTop) = 0;
    virtual void ShowDetails(bool shown) = 0;
    // Picks the action in the action box; false when the box does not offer it.
    virtual bool ShowAction(TAlertAction action) = 0;
    // Puts the window where it was, if a screen is there now.
    virtual void PlaceWindow(int x, int y) = 0;
    // Has SaveNow called a moment from now, or later when asked again before:
    // one save for a run of changes (an arrow held down makes dozens).
    virtual void SaveSoon() = 0;
};

class TSettingsFlow {
public:
    TSettingsFlow(ISettingsView& view, TWatch& watch) : View(view), Watch(watch) {}

    // The settings this run starts with, and "Shutdown" for this run only: each
    // shown in its control and handed to the watch, what reading them had to
    // say in the log. From now on the user's changes are kept.
    void Use(TStartSettings start, bool shutdown);

    // A settings control changed. LowSpeedChanged takes the number "Set Low
    // Speed" shows, in its unit.
    void LowSpeedChanged(int shown);
    // Another unit was picked: the number shown is converted to it, kept
    // exact where the unit has a step for it, else rounded to the nearest
    // step, which the log says; a threshold above 0 never becomes 0.
    void UnitChanged(TSpeedUnit unit);
    void AlertAfterChanged(int updates);
    // "Shutdown" is handed to the watch, never kept.
    void OptionChanged(TOption option, bool checked);
    void StayOnTopChanged(bool onTop);
    void DetailsChanged(bool shown);
    void ActionChanged(TAlertAction action);
    // The action chosen is not offered by this computer: the alert powers it
    // off instead, and the log says so; the choice stays kept for a computer
    // that offers it.
    void ActionNotOffered(TAlertAction action);
    // The window is closing at this place (none when it is not in sight):
    // the place is kept and everything saved now.
    void Closing(std::optional<TWindowPlace> place);
    // Saves what changed; a file that cannot be written is one log line.
    void SaveNow();

    bool Keeping() const { return KeepingChanges; }
    const TSettings& Effective() const { return Keeper.Effective(); }

private:
    template <class F> void Keep(F change);

    ISettingsView& View;
    TWatch& Watch;
    TSettingsKeeper Keeper;
    bool KeepingChanges = false;
    // What "Set Low Speed" shows, as the form starts.
    int Shown = TSettings{}.LowSpeed;
    TSpeedUnit Unit = TSettings{}.LowSpeedUnit;
};
