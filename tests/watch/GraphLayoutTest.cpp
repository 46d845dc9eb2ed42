// The speed graph's scale, shapes and summary, as tables: what a window would
// draw for a history, a threshold and a plot size.

#include "GraphLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Full stop for decimals, comma between thousands.
const TFormatSettings Pinned;

// Held in 64 bits because tops can pass what a 32-bit rate holds: the largest rate, UINT32_MAX, is
// one byte short of 4 GiB and needs a top of 5 GiB.
constexpr std::uint64_t KiB = 1024, MiB = KiB * KiB, GiB = MiB * KiB;

// Adds one sample per inbound rate, oldest first, all with the same outbound rate and no counted,
// alert or countdown marks. With an empty list the history stays empty and the outbound rate has
// no effect.
TSpeedHistory Rates(const std::vector<std::uint32_t>& in, std::uint32_t out = 0) {
    TSpeedHistory history;
    for (const std::uint32_t rate : in)
        history.Add(TSpeedSample{rate, out, false, false, TCountdownMark::None});
    return history;
}

std::vector<std::string> TickTexts(const TGraphScale& scale) {
    std::vector<std::string> texts;
    for (const TGraphTick& tick : scale.Ticks)
        texts.push_back(tick.Text);
    return texts;
}

// One row of the scale table. Inbound rates and the threshold are given apart because the top
// treats them differently: data may touch the top, the threshold must stay under it.
struct TScaleCase {
    const char* Name;
    std::vector<std::uint32_t> In;
    std::uint32_t Out;
    std::uint32_t Threshold;
    std::uint64_t Top;
    std::vector<std::string> Ticks; // checked when given
};

// The expected tops are 1, 2 or 5 times a power of ten, in B, KB, MB or GB. An inbound rate of
// 1000 with 300,000 outbound gives 500 KB, or 512,000 bytes, so the larger direction sets the
// scale. With neither data nor threshold the top is 10 B.
TEST(GraphScale, HoldsTheDataAndAlwaysTheThreshold) {
    const TScaleCase cases[] = {
        {"no data, threshold 0",
         {},
         0,
         0,
         10,
         {"0.00 B", "2.00 B", "4.00 B", "6.00 B", "8.00 B", "10.00 B"}},
        {"no data, default threshold",
         {},
         0,
         3000,
         5 * KiB,
         {"0.00 B", "1.00 KB", "2.00 KB", "3.00 KB", "4.00 KB", "5.00 KB"}},
        {"no data, largest threshold",
         {},
         0,
         10000,
         10 * KiB,
         {"0.00 B", "2.00 KB", "4.00 KB", "6.00 KB", "8.00 KB", "10.00 KB"}},
        {"a stop, threshold 0", {0, 0, 0}, 0, 0, 10, {}},
        {"data far above the threshold",
         {4'000'000, 5'000'000, 100},
         0,
         3000,
         5 * MiB,
         {"0.00 B", "1.00 MB", "2.00 MB", "3.00 MB", "4.00 MB", "5.00 MB"}},
        {"data far below the threshold", {10, 12, 0}, 0, 10000, 10 * KiB, {}},
        {"threshold on a round top lies below the top", {}, 0, 5 * KiB, 10 * KiB, {}},
        {"threshold just under 1 KB",
         {},
         0,
         1023,
         KiB,
         {"0.00 B", "256.00 B", "512.00 B", "768.00 B", "1.00 KB"}},
        {"a peak on a round top reaches the top",
         {2048, 10},
         0,
         100,
         2 * KiB,
         {"0.00 B", "512.00 B", "1.00 KB", "1.50 KB", "2.00 KB"}},
        {"outbound above inbound", {1000}, 300'000, 3000, 500 * KiB, {}},
        {"small rates",
         {30},
         0,
         0,
         50,
         {"0.00 B", "10.00 B", "20.00 B", "30.00 B", "40.00 B", "50.00 B"}},
        {"the largest rate", {UINT32_MAX}, 0, 3000, 5 * GiB, {}},
        {"the largest threshold", {}, 0, UINT32_MAX, 5 * GiB, {}},
    };
    for (const TScaleCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TSpeedHistory history = Rates(c.In, c.Out);
        const TGraphScale scale = ScaleGraph(history, c.Threshold, Pinned);
        EXPECT_EQ(scale.Top, c.Top);
        // Strictly greater, so that the threshold line can be told from the plot's edge: a
        // threshold of exactly 5 KB moves the top to 10 KB, while a data peak of exactly 2 KB
        // keeps a top of 2 KB.
        EXPECT_GT(scale.Top, c.Threshold);
        // A row without tick texts still goes through the general checks below, which hold for any
        // scale.
        if (!c.Ticks.empty()) {
            EXPECT_EQ(TickTexts(scale), c.Ticks);
        }

        // Evenly spaced from 0 to the top, four or five steps, in the
        // program's texts.
        ASSERT_GE(scale.Ticks.size(), 5u);
        // Both size checks are assertions because the lines below read the first, second and last
        // tick. A top of 10 B has steps of 2 B and six ticks; a top of 1 KB has steps of 256 B and
        // five.
        ASSERT_LE(scale.Ticks.size(), 6u);
        EXPECT_EQ(scale.Ticks.front().Value, 0u);
        EXPECT_EQ(scale.Ticks.back().Value, scale.Top);
        // The first tick is 0, so the second one's value is the step. All values are whole bytes,
        // which lets the loop compare for equality without a tolerance.
        const std::uint64_t step = scale.Ticks[1].Value;
        for (std::size_t i = 0; i < scale.Ticks.size(); ++i) {
            EXPECT_EQ(scale.Ticks[i].Value, i * step);
            EXPECT_EQ(scale.Ticks[i].Text, ByteText(scale.Ticks[i].Value, Pinned));
        }

        // Drawn, the threshold line lies inside the plot and below its top
        // edge, and every point inside the plot.
        const TGraphLayout layout = LayOutGraph(history, c.Threshold, scale, {300, 201});
        EXPECT_GT(layout.ThresholdY, 0);
        EXPECT_LE(layout.ThresholdY, 200);
        for (const TGraphPoint& point : layout.Points) {
            EXPECT_GE(point.InY, 0);
            EXPECT_LE(point.InY, 200);
        }
    }
}

TEST(GraphScale, GrowsWithTheDataInRoundStepsAndNeverFarAboveIt) {
    // Amounts from nothing to the largest rate: every round top and its
    // neighbours, and a geometric sweep between them.
    std::vector<std::uint64_t> amounts;
    // The powers are 1, 1024, 1024² and 1024³, so the largest amount is 500 GiB and fits in 64
    // bits. An offset of -1 wraps when converted to unsigned, and adding it wraps back to one
    // less: 1 * 1 - 1 gives 0.
    for (std::uint64_t power = 1; power <= GiB; power *= 1024)
        for (const std::uint64_t multiple : {1, 2, 5, 10, 20, 50, 100, 200, 500})
            for (const std::int64_t offset : {-1, 0, 1})
                amounts.push_back(multiple * power + std::uint64_t(offset));
    // Each amount is 9% above the last. The first few truncate to the same whole number, which
    // does no harm, since the checks against the previous top accept equal values.
    for (double amount = 1; amount < double(UINT32_MAX); amount *= 1.09)
        amounts.push_back(std::uint64_t(amount));
    amounts.push_back(0);
    amounts.push_back(UINT32_MAX);
    // The growth checks compare each top with the one for the amount before, so they mean
    // something only in ascending order.
    std::sort(amounts.begin(), amounts.end());

    std::uint64_t previousByRate = 0, previousByThreshold = 0;
    for (const std::uint64_t amount : amounts) {
        // Rates and thresholds are 32-bit. Larger amounts from the table of round tops would wrap
        // in the cast below and appear as small ones.
        if (amount > UINT32_MAX)
            continue;
        SCOPED_TRACE(amount);
        const std::uint32_t value = std::uint32_t(amount);
        // Each call leaves out the other input, a threshold of 0 here and an empty history next,
        // so that each top is decided by this amount alone.
        const std::uint64_t byRate = ScaleGraph(Rates({value}), 0, Pinned).Top;
        const std::uint64_t byThreshold = ScaleGraph(TSpeedHistory{}, value, Pinned).Top;
        EXPECT_GE(byRate, amount);
        EXPECT_GT(byThreshold, amount);
        EXPECT_GE(byRate, previousByRate);
        EXPECT_GE(byThreshold, previousByThreshold);
        // The next round top is at most 2.5 times the one before (2 B to 5 B),
        // so the data fill at least two fifths of the height.
        if (amount >= 10) {
            // Amounts under 10 are left out because the smallest top is 10 B, which is more than
            // 2.5 times an amount of 1. From there the worst case is just past a round top: 21 B
            // gives 50 B, about 2.38 times as much.
            EXPECT_LT(double(byRate), 2.5 * double(amount));
            // The threshold needs the extra 1 because it must lie below the top: a threshold of 20
            // already gives 50, exactly 2.5 times 20, and the strict comparison would fail without
            // it.
            EXPECT_LT(double(byThreshold), 2.5 * double(amount + 1));
        }
        // Carried over to the next amount, where neither top may be smaller.
        previousByRate = byRate;
        previousByThreshold = byThreshold;
    }
}

// The step comes from the width and the ring's capacity, not from how many samples there are: 600
// pixels give a step of 1 for one sample as for a full ring. For 1199 pixels it is 1198 / 599 = 2.
TEST(GraphLayout, PutsTheNewestSampleOnTheRightEdgeAndOneStepASecondBefore) {
    struct TCase {
        int Width;
        std::size_t Added;
        double Step;
    };
    const TCase cases[] = {
        {600, 1, 1},    {600, 7, 1},    {600, 600, 1},
        {600, 1000, 1}, {1199, 600, 2}, {300, 600, 299.0 / 599},
        {1, 3, 0},      {0, 3, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << " pixels, " << c.Added << " samples");
        const TSpeedHistory history = Rates(std::vector<std::uint32_t>(c.Added, 500));
        const TGraphLayout layout =
            LayOutGraph(history, 100, ScaleGraph(history, 100, Pinned), {c.Width, 50});
        // Compared with the history's count and not with the number added, since the ring keeps
        // only its newest samples: after 1000 are added, 600 remain. The loop and the calls to
        // back and front rely on there being points.
        ASSERT_EQ(layout.Points.size(), history.Count());
        // The last pixel column is the width less one. Widths 0 and 1 both give 0, so a plot
        // without room puts every point at x = 0 rather than at -1.
        const double right = std::max(c.Width, 1) - 1;
        EXPECT_DOUBLE_EQ(layout.Step, c.Step);
        for (std::size_t i = 0; i < layout.Points.size(); ++i)
            EXPECT_NEAR(layout.Points[i].X, right - double(layout.Points.size() - 1 - i) * c.Step,
                        1e-9)
                << i;
        EXPECT_DOUBLE_EQ(layout.Points.back().X, right);
        // Only a full ring reaches back to the left edge; a shorter history leaves the left part
        // of the plot empty.
        if (history.Count() == TSpeedHistory::Capacity) {
            EXPECT_NEAR(layout.Points.front().X, 0, 1e-9);
        }
    }

    // Without samples there are no points or bands, yet the threshold line is still placed: the
    // top is 5120 B, and 3000 B lies at 100 - 58.59 = 41.41.
    const TSpeedHistory none;
    const TGraphLayout empty = LayOutGraph(none, 3000, ScaleGraph(none, 3000, Pinned), {600, 101});
    EXPECT_TRUE(empty.Points.empty());
    EXPECT_TRUE(empty.Counted.empty());
    EXPECT_DOUBLE_EQ(empty.ThresholdY, 100 - 100 * 3000.0 / 5120);
}

TEST(GraphLayout, MapsRatesToRowsFromTheBottom) {
    TSpeedHistory history;
    // The outbound rates differ from the inbound ones in every sample, so a mix-up of the two
    // lines would show. The third sample is also counted, which must not move its point.
    history.Add(TSpeedSample{5120, 1280, false, false, TCountdownMark::None});
    history.Add(TSpeedSample{2560, 0, false, false, TCountdownMark::None});
    history.Add(TSpeedSample{0, 5120, true, false, TCountdownMark::None});
    // A 5 KB top over 101 rows: 51.2 bytes per row.
    const TGraphLayout layout =
        LayOutGraph(history, 1024, ScaleGraph(history, 1024, Pinned), {600, 101});
    // The rows expected below all rest on this top, so the test stops here if it differs. The
    // threshold of 1024 B is 20 rows up from row 100, which is row 80.
    ASSERT_EQ(layout.Scale.Top, 5 * KiB);
    EXPECT_DOUBLE_EQ(layout.ThresholdY, 80);
    const double in[] = {0, 50, 100}, out[] = {75, 100, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(layout.Points[i].InY, in[i]) << i;
        EXPECT_DOUBLE_EQ(layout.Points[i].OutY, out[i]) << i;
    }
    EXPECT_DOUBLE_EQ(layout.YOf(4096), 20);
    // A value off the scale stays on the plot's edge.
    EXPECT_DOUBLE_EQ(layout.YOf(100 * KiB), 0);
}

// Builds a history from a picture, one character a second: '#' counted, '.'
// not; 'A' counted and raising the alert.
TSpeedHistory CountedPicture(const std::string& picture, std::size_t padding = 0) {
    // The padding goes in first and is therefore older than the picture. Since the newest second
    // is fixed to the right edge, padding does not shift the picture's bands.
    TSpeedHistory history;
    for (std::size_t i = 0; i < padding; ++i)
        history.Add(TSpeedSample{});
    for (const char c : picture)
        history.Add(TSpeedSample{100, 0, c != '.', c == 'A', TCountdownMark::None});
    return history;
}

// A band runs from half a step before its first counted second to half a step after its last, cut
// off at the plot's edges. In "..##.#" the pair at x = 596 and 597 gives 595.5 to 597.5, and the
// last second gives 598.5 to 599 instead of 599.5.
TEST(GraphLayout, CountedSecondsFormBandsHalfAStepWide) {
    struct TCase {
        std::string Picture;
        std::size_t Padding; // uncounted seconds before the picture
        std::vector<std::pair<double, double>> Bands;
        std::vector<double> Alerts;
    };
    // 600 pixels: one pixel a second, the newest on x = 599.
    const TCase cases[] = {
        {"......", 0, {}, {}},
        {"..##.#", 0, {{595.5, 597.5}, {598.5, 599}}, {}},
        {"#..##A", 0, {{593.5, 594.5}, {596.5, 599}}, {599}},
        {"###A..", 0, {{593.5, 597.5}}, {597}},
        // A band at the oldest second of a full ring starts on the left edge.
        {"##" + std::string(598, '.'), 0, {{0, 1.5}}, {}},
        // The samples the ring dropped take their flags with them.
        {"#" + std::string(599, '.') + "A", 0, {{598.5, 599}}, {599}},
        {"A#", 3, {{597.5, 599}}, {598}},
    };
    for (const TCase& c : cases) {
        // Some pictures hold 600 characters or more, so the trace shows only their beginning.
        SCOPED_TRACE(c.Picture.size() > 20 ? c.Picture.substr(0, 20) + "..." : c.Picture);
        const TSpeedHistory history = CountedPicture(c.Picture, c.Padding);
        const TGraphLayout layout =
            LayOutGraph(history, 3000, ScaleGraph(history, 3000, Pinned), {600, 100});
        std::vector<std::pair<double, double>> bands;
        for (const TGraphSpan& span : layout.Counted)
            bands.emplace_back(span.Left, span.Right);
        // Exact comparison works here because the step is 1 and every edge is a whole or half
        // number, which a double holds exactly.
        EXPECT_EQ(bands, c.Bands);
        EXPECT_EQ(layout.Alerts, c.Alerts);
        for (std::size_t i = 0; i < history.Count(); ++i)
            ASSERT_EQ(layout.Points[i].Counted, history[i].Counted) << i;
    }
}

// Unlike the bands, a countdown runs from the x of its first second to that of its last, without
// half steps. In "rrcrra" the cancel closes 594 to 596 and the next running second opens 597 to
// 599. A mark with no running second before it gives a span of zero width.
TEST(GraphLayout, CountdownsSpanTheirSecondsAndEndAsTheyEnded) {
    struct TCase {
        std::string Picture; // '.' none, 'r' running, 'a' acted, 'c' cancelled
        std::vector<std::tuple<double, double, TCountdownMark>> Countdowns;
    };
    // Six seconds on 600 pixels: x = 594 + index.
    using M = TCountdownMark;
    const TCase cases[] = {
        {"......", {}},
        {".rrra.", {{595, 598, M::Acted}}},
        {"rrcrra", {{594, 596, M::Cancelled}, {597, 599, M::Acted}}},
        {"c..rrr", {{594, 594, M::Cancelled}, {597, 599, M::Running}}},
        {"..arrr", {{596, 596, M::Acted}, {597, 599, M::Running}}},
        {".....r", {{599, 599, M::Running}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Picture);
        TSpeedHistory history;
        for (const char mark : c.Picture) {
            history.Add(TSpeedSample{});
            // Called after the sample is added, so that the mark belongs to that second; the
            // expected positions depend on this order.
            history.MarkCountdown(mark == 'r'   ? M::Running
                                  : mark == 'a' ? M::Acted
                                  : mark == 'c' ? M::Cancelled
                                                : M::None);
        }
        const TGraphLayout layout =
            LayOutGraph(history, 3000, ScaleGraph(history, 3000, Pinned), {600, 100});
        std::vector<std::tuple<double, double, TCountdownMark>> countdowns;
        for (const TGraphCountdown& countdown : layout.Countdowns)
            countdowns.emplace_back(countdown.Span.Left, countdown.Span.Right, countdown.End);
        EXPECT_EQ(countdowns, c.Countdowns);
    }
}

TEST(GraphSummary, SaysTheLastMinuteAndTheThresholdInWords) {
    struct TCase {
        const char* Name;
        TSpeedHistory History;
        std::uint32_t Threshold;
        TSpeedUnit Unit;
        TFormatSettings Format;
        std::string Text;
    };
    // Ninety seconds: a fast first half minute that has left the last minute,
    // then 30 s at 1 KB, 26 s at 5 KB and 4 s of nothing that counted.
    TSpeedHistory ninety;
    for (int i = 0; i < 30; ++i)
        ninety.Add(TSpeedSample{100'000, 0, false, false, TCountdownMark::None});
    for (int i = 0; i < 30; ++i)
        ninety.Add(TSpeedSample{1024, 0, true, false, TCountdownMark::None});
    // These seconds break the run of counted ones. The 1 KB seconds before them are counted too,
    // but the text says "for the last 4 seconds" because only the unbroken run at the end matters.
    for (int i = 0; i < 26; ++i)
        ninety.Add(TSpeedSample{5120, 0, false, false, TCountdownMark::None});
    for (int i = 0; i < 4; ++i)
        ninety.Add(TSpeedSample{0, 0, true, false, TCountdownMark::None});

    TSpeedHistory twelve;
    for (std::uint32_t i = 1; i <= 12; ++i)
        twelve.Add(TSpeedSample{i * 1000, 0, false, false, TCountdownMark::None});
    // This makes thirteen samples, fewer than a minute, so the text names the actual number of
    // seconds. The single counted one at the end checks the singular "for the last second".
    twelve.Add(TSpeedSample{500, 0, true, false, TCountdownMark::None});

    // Decimal sign first, then the thousands separator, as "10.000,00" in the expected text shows.
    const TFormatSettings german{",", "."};
    // The part beginning "below it" follows the samples' counted flags, not a new comparison: 20
    // KB under a threshold of 50 KB has no such part, as Rates leaves the flag unset. A threshold
    // in bytes gets its larger unit in brackets only from 1 KB up, so 3000 has one and 1000 has
    // none. The unit applies to the threshold alone; measured speeds pick their own.
    const TCase cases[] = {
        {"nothing yet",
         {},
         3000,
         TSpeedUnit::Bytes,
         Pinned,
         "No inbound speed measured yet. Threshold 3,000.00 B/s (2.93 KB)."},
        {"the last minute", ninety, 3000, TSpeedUnit::Bytes, Pinned,
         // (30 * 1024 + 26 * 5120) / 60 = 2730.67 B, rounded to 2731 B.
         "Inbound speed in the last minute: lowest 0.00 B, average 2.67 KB, highest 5.00 KB "
         "per second. Threshold 3,000.00 B/s (2.93 KB); below it for the last 4 seconds."},
        {"thirteen seconds", twelve, 1000, TSpeedUnit::Bytes, Pinned,
         // (78,000 + 500) / 13 = 6038.5 B, rounded up.
         "Inbound speed in the last 13 seconds: lowest 500.00 B, average 5.90 KB, highest "
         "11.72 KB per second. Threshold 1,000.00 B/s; below it for the last second."},
        {"one second, threshold 0", Rates({1500}), 0, TSpeedUnit::Bytes, Pinned,
         "Inbound speed in the last second: lowest 1.46 KB, average 1.46 KB, highest 1.46 KB "
         "per second. Threshold 0.00 B/s."},
        {"other separators", Rates({1536}), 10000, TSpeedUnit::Bytes, german,
         "Inbound speed in the last second: lowest 1,50 KB, average 1,50 KB, highest 1,50 KB "
         "per second. Threshold 10.000,00 B/s (9,77 KB)."},
        // In the unit the user set, as the window shows it.
        {"kilobytes", Rates({20'480}), 50 * 1024, TSpeedUnit::Kilobytes, Pinned,
         "Inbound speed in the last second: lowest 20.00 KB, average 20.00 KB, highest "
         "20.00 KB per second. Threshold 50.00 KB/s."},
        {"megabytes", Rates({1500}), 2 * 1024 * 1024, TSpeedUnit::Megabytes, german,
         "Inbound speed in the last second: lowest 1,46 KB, average 1,46 KB, highest 1,46 KB "
         "per second. Threshold 2,00 MB/s."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(GraphSummaryText(c.History, c.Threshold, c.Unit, c.Format), c.Text);
    }
}

} // namespace
