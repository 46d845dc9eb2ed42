// The threshold's units: the steps and ranges the arrows go by, the
// conversion when the unit changes, and the threshold as the command line
// gives it.

#include "SpeedUnit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Units count in 1024s. The constants are 64 bits wide because products below outgrow 32: 5000 *
// MB is 5242880000.
constexpr std::int64_t KB = 1024;
constexpr std::int64_t MB = 1024 * 1024;

// Max and Step are in the numbers shown to the user, and times Bytes they give the threshold in
// bytes per second. For KB/s that is 10000 * 1024 = 10240000 at the top.
TEST(SpeedUnit, EachUnitHasItsStepsAndRange) {
    const struct {
        TSpeedUnit Unit;
        const char* Name;
        std::int64_t Bytes;
        int Max, Step;
    } cases[] = {
        {TSpeedUnit::Bytes, "B/s", 1, 10000, 100},
        {TSpeedUnit::Kilobytes, "KB/s", KB, 10000, 1},
        {TSpeedUnit::Megabytes, "MB/s", MB, 1000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SpeedUnitName(c.Unit), c.Name);
        // The key is the word the settings file uses, such as KB, apart from the shown name KB/s.
        // It must lead back to the same unit.
        EXPECT_EQ(SpeedUnitOfKey(SpeedUnitKey(c.Unit)), c.Unit);
        EXPECT_EQ(UnitBytes(c.Unit), c.Bytes);
        EXPECT_EQ(ShownRange(c.Unit).Min, 0);
        EXPECT_EQ(ShownRange(c.Unit).Max, c.Max);
        EXPECT_EQ(ShownRange(c.Unit).Step, c.Step);
        // Each step shows its own threshold exactly; between two steps none.
        EXPECT_TRUE(IsThresholdIn(c.Step * c.Bytes, c.Unit));
        EXPECT_TRUE(IsThresholdIn(c.Max * c.Bytes, c.Unit));
        // One step past the top: 10100 B/s, 10001 KB/s or 1001 MB/s.
        EXPECT_FALSE(IsThresholdIn((c.Max + c.Step) * c.Bytes, c.Unit)) << "above the range";
        // A single byte over the first step, such as 1025 for KB/s, already belongs to no step.
        EXPECT_FALSE(IsThresholdIn(c.Step * c.Bytes + 1, c.Unit)) << "off the steps";
        EXPECT_FALSE(IsThresholdIn(-c.Bytes, c.Unit));
    }
    EXPECT_EQ(SpeedUnitOfKey("kb"), std::nullopt) << "the file's keys are matched exactly";
    EXPECT_EQ(SpeedUnitOfKey("GB"), std::nullopt);
}

// The bytes are divided by the unit, rounded to the nearest step and then held within the range.
// So 3072 in B/s is 30.72 steps of 100, which rounds to 31 and shows 3100.
TEST(SpeedUnit, AThresholdShowsInAnotherUnitAtTheNearestStep) {
    const struct {
        std::int64_t Bytes;
        TSpeedUnit Unit;
        int Shown;
        bool Exact;
    } cases[] = {
        {3000, TSpeedUnit::Bytes, 3000, true},
        {3000, TSpeedUnit::Kilobytes, 3, false}, // 2.93 KB
        {3 * KB, TSpeedUnit::Kilobytes, 3, true},
        {1536, TSpeedUnit::Kilobytes, 2, false}, // half a step rounds up
        {1535, TSpeedUnit::Kilobytes, 1, false},
        {3072, TSpeedUnit::Bytes, 3100, false}, // steps of 100 in B/s
        {3049, TSpeedUnit::Bytes, 3000, false},
        {50 * KB, TSpeedUnit::Bytes, 10000, false}, // above the range: its top
        {2 * MB, TSpeedUnit::Kilobytes, 2048, true},
        {2048 * KB, TSpeedUnit::Megabytes, 2, true},
        {5000 * MB, TSpeedUnit::Megabytes, 1000, false},
        // A threshold above 0 keeps the alert: the smallest step, not 0.
        {3000, TSpeedUnit::Megabytes, 1, false},
        {1, TSpeedUnit::Bytes, 100, false},
        {0, TSpeedUnit::Megabytes, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Bytes) + " in " + std::string(SpeedUnitName(c.Unit)));
        const TShownThreshold shown = ShownIn(c.Bytes, c.Unit);
        EXPECT_EQ(shown.Shown, c.Shown);
        // Exact says whether the shown number stands for the very same bytes. 2 MB is exactly 2048
        // KB, but 3000 B/s shown as 3 KB/s would mean 3072. A value held at the top of the range
        // is not exact either.
        EXPECT_EQ(shown.Exact, c.Exact);
    }
}

// The number is in the unit typed after it, and the result is in bytes: 50K gives 51200. Upper and
// lower case are the same here, unlike in the settings file's keys, and the B after K or M may be
// left out.
TEST(SpeedUnit, TheCommandLinesThresholdTakesAnOptionalUnit) {
    const struct {
        const char* Text;
        // The unit is compared along with the bytes, so 0M must stay in megabytes although its 0
        // bytes would be the same in any unit. No value means the text is refused as a whole.
        std::optional<TThreshold> Expected;
    } cases[] = {
        {"3000", TThreshold{3000, TSpeedUnit::Bytes}},
        {"0", TThreshold{0, TSpeedUnit::Bytes}},
        {"10000", TThreshold{10000, TSpeedUnit::Bytes}},
        {"3000B", TThreshold{3000, TSpeedUnit::Bytes}},
        {"50K", TThreshold{50 * KB, TSpeedUnit::Kilobytes}},
        {"50KB", TThreshold{50 * KB, TSpeedUnit::Kilobytes}},
        {"50kb", TThreshold{50 * KB, TSpeedUnit::Kilobytes}},
        {"50k", TThreshold{50 * KB, TSpeedUnit::Kilobytes}},
        {"10000K", TThreshold{10000 * KB, TSpeedUnit::Kilobytes}},
        {"2M", TThreshold{2 * MB, TSpeedUnit::Megabytes}},
        {"2mB", TThreshold{2 * MB, TSpeedUnit::Megabytes}},
        {"1000M", TThreshold{1000 * MB, TSpeedUnit::Megabytes}},
        {"0M", TThreshold{0, TSpeedUnit::Megabytes}},
        // Refused: off the steps, out of range, no number, other units or
        // forms.
        {"3050", std::nullopt},
        {"10100", std::nullopt},
        {"10001K", std::nullopt},
        {"1001M", std::nullopt},
        {"-5K", std::nullopt},
        {"+5K", std::nullopt},
        {"K", std::nullopt},
        {"", std::nullopt},
        {"1.5M", std::nullopt},
        {"50 K", std::nullopt},
        {"2G", std::nullopt},
        {"50KiB", std::nullopt},
        {"50KBs", std::nullopt},
        {"99999999999999999999K", std::nullopt},
    };
    // The text is quoted in the message so that the empty one and the one with a blank can be told
    // apart.
    for (const auto& c : cases)
        EXPECT_EQ(ParseThreshold(c.Text), c.Expected) << '"' << c.Text << '"';
}

} // namespace
