#pragma once

// What the watch needs of a window: somewhere to show the current record's
// figures and the commands that apply to it, the roster's tab strip, the
// interface list, the event log, and the settings the user set. A window
// implements this and hands the user's actions to TWatch; the watch decides
// everything else. Texts are UTF-8.

#include "Settings.h"

#include <span>
#include <string>

class TSpeedHistory;

// The boxes that show the current record.
enum class TField {
    AdapterDescription, // ledAdapterDescription
    MacAddress,         // ledMACAddress
    LinkSpeed,          // ledSpeed
    InRate,             // ledOctInSec
    CurrentSpeed,       // Edit1, the current-speed box beside the list
    InPeak,             // ledPeakINSec
    InAverage,          // ledAvgINSec
    InTotal,            // ledTotalIN
    OutRate,            // ledOctOUTSec
    OutPeak,            // ledPeakOUTSec
    OutAverage,         // ledAvgOUTSec
    OutTotal,           // ledTotalOUT
    StartedAt,          // ledStartedAt
    ActiveFor,          // ledActiveFor
    Status              // StatusText
};

// The buttons whose visibility or state the watch decides.
enum class TButton {
    Start,         // Button1
    Pause,         // FreezeButton
    Resume,        // UnFreezeButton
    Reset,         // ClearCountersButton
    RemoveInactive // RemoveInactiveButton
};

// The settings the user sets, read by the watch when it needs them.
enum class TSetting {
    LowSpeed,   // "Set Low Speed": the threshold's text, in LowSpeedUnit
    AlertAfter, // "Active Alert After": the alert length's text
};
enum class TOption {
    LogSpeed,       // "Log Current speed"
    Shutdown,       // "Shutdown"
    WaitForDownload // "Wait for download"
};

class IWatchView {
public:
    virtual ~IWatchView() = default;

    virtual void SetText(TField field, const std::string& text) = 0;
    virtual void SetButtonVisible(TButton button, bool visible) = 0;
    virtual void SetButtonEnabled(TButton button, bool enabled) = 0;

    // The roster's tab strip mirrors the roster: entries are appended at the
    // end, deleted by position or all at once, and the selected one shown
    // (-1 for none). None of these calls back into the watch.
    virtual void AppendTab(const std::string& caption) = 0;
    virtual void DeleteTab(int index) = 0;
    virtual void ClearTabs() = 0;
    virtual void ShowSelectedTab(int index) = 0;

    // The interface list: items are appended at the end and deleted by
    // position; about is the item's tooltip and accessible description, and
    // changes when its interface is renamed or made again.
    // ShowListSelection highlights one item (-1: none) without calling back.
    virtual void AppendListItem(const std::string& caption, const std::string& about) = 0;
    virtual void SetListItemAbout(int row, const std::string& about) = 0;
    virtual void DeleteListItem(int row) = 0;
    virtual void ShowListSelection(int row) = 0;

    // The countdown before the alert's action: while it runs, the window
    // shows caption (the seconds left) on a Cancel control the user sees at
    // once, whose accessible name is name; secondsLeft -1 takes it away.
    virtual void ShowCountdown(int secondsLeft, const std::string& caption,
                               const std::string& name) = 0;

    // The watched record's speed over the last minutes has changed (a new
    // sample, a new pick); a window that draws it redraws it, with the
    // threshold its "Set Low Speed" shows (in its unit), while it is in sight.
    virtual void ShowGraph(const TSpeedHistory& history) = 0;

    // Lines of one moment, appended to the event log under one stamp.
    virtual void AppendLog(const std::string& stamp, std::span<const std::string> texts) = 0;

    // What the user set. The settings' texts are the integers their arrows
    // wrote; the watch reads them as integers and reports any other text.
    virtual std::string SettingText(TSetting setting) const = 0;
    // The unit "Set Low Speed" is shown in.
    virtual TSpeedUnit LowSpeedUnit() const = 0;
    virtual bool OptionChecked(TOption option) const = 0;
};
