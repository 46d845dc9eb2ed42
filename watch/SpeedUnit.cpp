// The threshold's units, their steps and ranges, and the conversions between
// them.

#include "SpeedUnit.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

namespace {

// What each unit is, in the order of TSpeedUnit.
struct TUnitFacts {
    std::string_view Name;
    std::string_view Key;
    std::int64_t Bytes;
    TIntRange Shown;
};
constexpr TUnitFacts Units[] = {
    {"B/s", "B", 1, LowSpeedRange},
    {"KB/s", "KB", 1024, {0, 10000, 1}},
    {"MB/s", "MB", 1024 * 1024, {0, 1000, 1}},
};
// Only the number of entries is checked here; their order must still match TSpeedUnit, because
// FactsOf uses the enum value as the index.
static_assert(std::size(Units) == std::size(SpeedUnits));

// A value outside the table falls back to the first entry, B/s, so the lookup never reads past the
// end.
const TUnitFacts& FactsOf(TSpeedUnit unit) {
    const auto index = static_cast<std::size_t>(unit);
    return Units[index < std::size(Units) ? index : 0];
}

} // namespace

TSpeedUnit SpeedUnitAt(int index) {
    return index >= 0 && index < static_cast<int>(std::size(SpeedUnits))
               ? SpeedUnits[static_cast<std::size_t>(index)]
               : TSpeedUnit::Bytes;
}

std::string_view SpeedUnitName(TSpeedUnit unit) {
    return FactsOf(unit).Name;
}

std::string_view SpeedUnitKey(TSpeedUnit unit) {
    return FactsOf(unit).Key;
}

// The match is exact and case-sensitive: "KB" is found, "kb" gives nullopt.
std::optional<TSpeedUnit> SpeedUnitOfKey(std::string_view key) {
    for (const TSpeedUnit unit : SpeedUnits)
        if (SpeedUnitKey(unit) == key)
            return unit;
    return std::nullopt;
}

std::int64_t UnitBytes(TSpeedUnit unit) {
    return FactsOf(unit).Bytes;
}

TIntRange ShownRange(TSpeedUnit unit) {
    return FactsOf(unit).Shown;
}

TShownThreshold ShownIn(std::int64_t bytesPerSecond, TSpeedUnit unit) {
    const TIntRange range = ShownRange(unit);
    const std::int64_t stepBytes = UnitBytes(unit) * range.Step;
    // A negative value is shown as 0 but is never Exact, since the comparison below uses the
    // original value.
    const std::int64_t bytes = std::max<std::int64_t>(bytesPerSecond, 0);
    // Half a step rounds up, as the program's amounts do.
    std::int64_t steps = (bytes + stepBytes / 2) / stepBytes;
    // 100 B/s in KB/s: (100 + 512) / 1024 is 0, so it becomes 1 step.
    if (steps == 0 && bytes > 0)
        steps = 1;
    // 20 MB/s in KB/s is 20480 steps, clamped to 10000 and so not Exact.
    const std::int64_t shown = std::clamp<std::int64_t>(steps * range.Step, range.Min, range.Max);
    return {static_cast<int>(shown), shown * UnitBytes(unit) == bytesPerSecond};
}

bool IsThresholdIn(std::int64_t bytesPerSecond, TSpeedUnit unit) {
    const TShownThreshold shown = ShownIn(bytesPerSecond, unit);
    return shown.Exact;
}

std::optional<TThreshold> ParseThreshold(std::string_view text) {
    std::size_t digits = 0;
    // The cast matters: isdigit is undefined for a negative char.
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
        ++digits;
    // All that follows the leading digits must be the unit, so "-5", "1.5M" and "50 K" are
    // refused.
    std::string suffix(text.substr(digits));
    for (char& c : suffix)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    TSpeedUnit unit = TSpeedUnit::Bytes;
    if (suffix == "K" || suffix == "KB")
        unit = TSpeedUnit::Kilobytes;
    else if (suffix == "M" || suffix == "MB")
        unit = TSpeedUnit::Megabytes;
    else if (!suffix.empty() && suffix != "B")
        return std::nullopt;
    // The range applies to the number as typed, before it is multiplied.
    const std::optional<int> shown = ParseInRange(text.substr(0, digits), ShownRange(unit));
    if (!shown)
        return std::nullopt;
    // "50K" gives 51200; the largest, 1000M, is 1048576000 and still fits a 32-bit int.
    return TThreshold{static_cast<int>(*shown * UnitBytes(unit)), unit};
}
