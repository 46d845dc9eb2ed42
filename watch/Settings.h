#pragma once

// The settings that stay from one run to the next: what they are, the rules
// each value obeys, and the INI file that keeps them. It owns nothing but the
// file it is asked to read or write, and needs no toolkit, so the Linux and
// the Win32 window keep their settings through the same code.
//
// The file has one section, [dunvelo], with one Key=Value line per setting.
// Reading never fails and never throws on what the file holds: each value that
// breaks its rule (out of range, off its step, not a number, a key given
// twice, an unknown key, a line that is no setting) leaves that setting at its
// default, and the result lists what was ignored and why, so the caller can
// say so in one log line. LowSpeed is in bytes per second and must lie on the
// steps of LowSpeedUnit (B when the file names none, as older files do); when
// it does not, both go back to their defaults. "Shutdown" is never kept: it is ticked for one run
// only, and a Shutdown key in a file is reported as ignored.
//
// Saving writes a temporary file beside the old one, flushes it to the disk
// and renames it over the old one, so a crash or a full disk leaves either the
// old file or the new one, never half of either. A failure comes back as a
// sentence for the log; the settings in memory stay as they are. Each save
// costs a write and a flush to the disk: callers save when a setting changes,
// never on a timer's tick.

#include "AlertAction.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The values a numeric setting may take: Min to Max, in steps of Step counted
// from Min. The command line refuses the same values as the file.
struct TIntRange {
    int Min;
    int Max;
    int Step = 1;
};
inline constexpr TIntRange LowSpeedRange{0, 10000, 100};
inline constexpr TIntRange AlertAfterRange{10, 500};
inline constexpr TIntRange PowerOffDelayRange{0, 3600};
// X11 and Win32 both keep window coordinates within 16 bits.
inline constexpr TIntRange WindowPositionRange{-32768, 32767};
// The longest interface name kept, in bytes.
inline constexpr std::size_t InterfaceNameLimit = 256;

// The value of a whole decimal number (an optional minus sign and digits,
// nothing around them) when it lies in range and on its step; none otherwise.
std::optional<int> ParseInRange(std::string_view text, TIntRange range);
// A range in words: "0 to 10000 in steps of 100", "10 to 500".
std::string RangeText(TIntRange range);
// The rule of a range as the messages state it: "must be 0 to 10000 in steps
// of 100".
std::string RangeRule(TIntRange range);
// An interface name worth keeping: 1 to InterfaceNameLimit bytes, none of
// them a control character.
bool IsValidInterfaceName(std::string_view name);
inline constexpr std::string_view InterfaceNameRule =
    "must be a name of 1 to 256 bytes without control characters";
inline constexpr std::string_view PowerActionRule = "must be poweroff, suspend or hibernate";

// The unit "Set Low Speed" is shown in: B/s, KB/s or MB/s (SpeedUnit.h).
enum class TSpeedUnit { Bytes, Kilobytes, Megabytes };

// One setting, by the key that names it in the file.
enum class TSettingKey {
    LowSpeed,
    LowSpeedUnit,
    AlertAfter,
    LogCurrentSpeed,
    StayOnTop,
    Action,
    PowerOffDelay,
    Interface,
    WindowX,
    WindowY,
    ShowDetails,
    WaitForDownload,
};
std::string_view SettingKeyName(TSettingKey key);

struct TSettings {
    // "Set Low Speed": the threshold in bytes per second, on the steps of its
    // unit (SpeedUnit.h).
    int LowSpeed = 3000;
    // The unit the window shows it in.
    TSpeedUnit LowSpeedUnit = TSpeedUnit::Bytes;
    // "Active Alert After": low updates in a row before the alert.
    int AlertAfter = 100;
    // "Log Current speed": every second's speed goes to the event log.
    bool LogCurrentSpeed = false;
    // "Stay On Top".
    bool StayOnTop = false;
    // What the alert does once "Shutdown" is ticked and the countdown ends.
    TAlertAction Action = TAlertAction::PowerOff;
    // The countdown before the action, in seconds; 0 acts at once.
    int PowerOffDelay = 60;
    // The interface watched last (the kernel's name); none before the first watch.
    std::optional<std::string> Interface;
    // Where the window was; the window uses the position only when both are
    // there, and lets the desktop place it otherwise.
    std::optional<int> WindowX;
    std::optional<int> WindowY;
    // Whether the detail view is shown.
    bool ShowDetails = false;
    // "Wait for download": the count waits until the download has started.
    bool WaitForDownload = true;

    bool operator==(const TSettings&) const = default;
};

// Something the file held that was not taken, and why: What is the line as
// far as it names the setting ("LowSpeed=12345", "Colour", "line 7"; the
// file's text in it with control characters escaped and cut after 40
// characters), or the file itself; Why says what was wrong ("must be 0 to
// 10000 in steps of 100", "unknown").
struct TIgnoredSetting {
    std::string What;
    std::string Why;

    bool operator==(const TIgnoredSetting&) const = default;
};

struct TLoadedSettings {
    TSettings Settings;
    // In the order met in the file; empty when everything was taken.
    std::vector<TIgnoredSetting> Ignored;

    // One line for the log ("Settings: ignored LowSpeed=12345 (must be 0 to
    // 10000 in steps of 100), Colour (unknown)"), or "" when nothing was
    // ignored. Values are shortened and control characters escaped, and a long
    // list ends in "and N more", so the line stays one short line.
    std::string Report() const;
};

// The most of the file that is read; the rest is ignored and reported.
inline constexpr std::size_t SettingsReadLimit = 64 * 1024;

// Reads the settings from the text of a file.
TLoadedSettings ParseSettings(std::string_view text);
// The text of a file that ParseSettings reads back to the same settings. A
// value that breaks its rule is left out, so it loads as its default.
std::string FormatSettings(const TSettings& settings);

// Where the settings file lives: $XDG_CONFIG_HOME/dunvelo/dunvelo.conf (when
// it is an absolute path), else ~/.config/dunvelo/dunvelo.conf; on Windows
// %APPDATA%\dunvelo\dunvelo.conf. None when the environment names no home.
std::optional<std::filesystem::path> DefaultSettingsPath();

// Reads the file. A missing file gives the defaults and ignores nothing; a
// file that cannot be read gives the defaults with one ignored entry naming
// the file and the reason; a file larger than SettingsReadLimit is read up to
// there and the rest is reported.
TLoadedSettings LoadSettings(const std::filesystem::path& file);
// Writes the file as FormatSettings gives it, atomically, creating its
// directory (mode 0700 where modes exist) as needed. A link at the path stays a
// link: the file it leads to is replaced. Returns none when saved, else what
// went wrong, as a sentence that names the file.
[[nodiscard]] std::optional<std::string> SaveSettings(const TSettings& settings,
                                                      const std::filesystem::path& file);
// Removes the file, so the next load gives the defaults. A missing file is no
// failure. Returns none when gone, else what went wrong.
[[nodiscard]] std::optional<std::string> RemoveSettings(const std::filesystem::path& file);
