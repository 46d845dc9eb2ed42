#pragma once

// "Set Low Speed" in a unit: bytes, kilobytes or megabytes per second, with
// 1 KB = 1024 B as in every amount the program shows. Each unit has its own
// range and step for the number the window shows; the threshold itself is
// always the bytes per second that number stands for. The window's arrows,
// the settings file and the command line all go by these rules.

#include "Settings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The units in the order the windows' unit boxes list them.
inline constexpr std::array<TSpeedUnit, 3> SpeedUnits{TSpeedUnit::Bytes, TSpeedUnit::Kilobytes,
                                                      TSpeedUnit::Megabytes};
// The unit at index in a unit box; B/s for none.
TSpeedUnit SpeedUnitAt(int index);
// "B/s", "KB/s", "MB/s": the unit as the window and the log show it.
std::string_view SpeedUnitName(TSpeedUnit unit);
// "B", "KB", "MB": the unit as the settings file writes it.
std::string_view SpeedUnitKey(TSpeedUnit unit);
std::optional<TSpeedUnit> SpeedUnitOfKey(std::string_view key);
inline constexpr std::string_view SpeedUnitRule = "must be B, KB or MB";

// 1, 1024, 1048576.
std::int64_t UnitBytes(TSpeedUnit unit);
// The numbers the window shows in each unit: 0 to 10000 in steps of 100 in
// B/s, 0 to 10000 in KB/s and 0 to 1000 in MB/s in steps of 1.
TIntRange ShownRange(TSpeedUnit unit);

// A threshold in bytes per second as the window shows it in unit: the number
// on the unit's steps nearest to it, within the range. Exact when that number
// stands for the threshold itself. A threshold above 0 never becomes 0, which
// would switch the alert off: it takes the smallest step above 0 instead.
struct TShownThreshold {
    int Shown = 0;
    bool Exact = false;
};
TShownThreshold ShownIn(std::int64_t bytesPerSecond, TSpeedUnit unit);

// Whether bytesPerSecond is a threshold the window can show in unit.
bool IsThresholdIn(std::int64_t bytesPerSecond, TSpeedUnit unit);

// A threshold as the command line gives it: a whole number and an optional
// unit, B, K, KB, M or MB in any case ("3000", "50K", "50kb", "2M"), on that
// unit's steps and within its range.
struct TThreshold {
    int BytesPerSecond = 0;
    TSpeedUnit Unit = TSpeedUnit::Bytes;

    bool operator==(const TThreshold&) const = default;
};
std::optional<TThreshold> ParseThreshold(std::string_view text);
inline constexpr std::string_view ThresholdRule =
    "must be 0 to 10000 in steps of 100, or 0K to 10000K, or 0M to 1000M (1K = 1024)";
