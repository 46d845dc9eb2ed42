// The speed graph's scale, shapes and summary (see GraphLayout.h). Pure
// functions of the history, the threshold and the plot size: cheap enough to
// run at every paint (one pass over at most 600 samples).

#include "GraphLayout.h"

#include "ThresholdText.h"

#include <algorithm>

namespace {

// The multiples of a power of 1024 the top may be, each with the number of
// steps its ticks divide it into: every step is a whole number of bytes (a
// quarter of 1 KB is 256 B) and reads as a round amount.
struct TNiceTop {
    std::uint64_t Multiple;
    std::uint64_t Steps;
};
constexpr TNiceTop NiceTops[] = {{1, 4},  {2, 4},   {5, 5},   {10, 5}, {20, 4},
                                 {50, 5}, {100, 4}, {200, 4}, {500, 5}};
// Below 10 B a graph only shows noise, and quarter bytes do not exist.
constexpr std::uint64_t SmallestTop = 10;

} // namespace

TGraphScale ScaleGraph(const TSpeedHistory& history, std::uint32_t threshold,
                       const TFormatSettings& format) {
    // The top must exceed the threshold, not merely reach it: a line on the
    // top edge would hide in the frame.
    std::uint64_t needed = std::uint64_t(threshold) + 1;
    for (const TSpeedSample& sample : history)
        needed = std::max({needed, std::uint64_t(sample.InRate), std::uint64_t(sample.OutRate)});

    TGraphScale scale;
    std::uint64_t steps = 0;
    // Rates and thresholds are 32 bits wide, so the search ends by 5 GB.
    for (std::uint64_t power = 1; scale.Top == 0; power *= 1024)
        for (const TNiceTop& nice : NiceTops) {
            const std::uint64_t top = nice.Multiple * power;
            if (top >= SmallestTop && top >= needed) {
                scale.Top = top;
                steps = nice.Steps;
                break;
            }
        }
    scale.Ticks.reserve(steps + 1);
    for (std::uint64_t step = 0; step <= steps; ++step) {
        const std::uint64_t value = scale.Top / steps * step;
        scale.Ticks.push_back({value, ByteText(value, format)});
    }
    return scale;
}

double TGraphLayout::YOf(std::uint64_t value) const {
    const double bottom = Plot.Height - 1;
    if (Scale.Top == 0)
        return bottom;
    const double y = bottom - bottom * double(value) / double(Scale.Top);
    return std::clamp(y, 0.0, bottom);
}

TGraphLayout LayOutGraph(const TSpeedHistory& history, std::uint32_t threshold, TGraphScale scale,
                         TPlotSize plot) {
    TGraphLayout layout;
    layout.Scale = std::move(scale);
    layout.Plot = {std::max(plot.Width, 1), std::max(plot.Height, 1)};
    const double right = layout.Plot.Width - 1;
    layout.Step = right / double(TSpeedHistory::Capacity - 1);
    layout.ThresholdY = layout.YOf(threshold);

    const std::size_t count = history.Count();
    layout.Points.reserve(count);
    const auto clip = [right](double x) { return std::clamp(x, 0.0, right); };
    const double half = layout.Step / 2;
    for (std::size_t index = 0; index < count; ++index) {
        const TSpeedSample& sample = history[index];
        const double x = right - double(count - 1 - index) * layout.Step;
        layout.Points.push_back(
            {x, layout.YOf(sample.InRate), layout.YOf(sample.OutRate), sample.Counted});

        if (sample.Counted) {
            const bool continues = index > 0 && history[index - 1].Counted;
            if (continues)
                layout.Counted.back().Right = clip(x + half);
            else
                layout.Counted.push_back({clip(x - half), clip(x + half)});
        }
        if (sample.Alert)
            layout.Alerts.push_back(x);
        if (sample.Countdown != TCountdownMark::None) {
            // A countdown's seconds follow one another; one that ended (acted
            // or cancelled) closes its span, so a new one starting in the
            // next second gets a span of its own.
            const TCountdownMark before =
                index > 0 ? history[index - 1].Countdown : TCountdownMark::None;
            if (before == TCountdownMark::Running)
                layout.Countdowns.back().Span.Right = x;
            else
                layout.Countdowns.push_back({{x, x}, sample.Countdown});
            layout.Countdowns.back().End = sample.Countdown;
        }
    }
    return layout;
}

std::string GraphSummaryText(const TSpeedHistory& history, std::uint32_t threshold, TSpeedUnit unit,
                             const TFormatSettings& format) {
    std::string thresholdText = "Threshold " + ThresholdText(threshold, unit, format);
    // Set in bytes above 1 KB, it is also given as the speeds before it are.
    if (unit == TSpeedUnit::Bytes && threshold >= 1024)
        thresholdText += " (" + ByteText(threshold, format) + ")";

    const std::size_t count = history.Count();
    if (count == 0)
        return "No inbound speed measured yet. " + thresholdText + ".";

    const std::size_t seconds = std::min(count, SummarySeconds);
    std::uint32_t lowest = UINT32_MAX;
    std::uint32_t highest = 0;
    std::uint64_t sum = 0;
    for (std::size_t index = count - seconds; index < count; ++index) {
        const std::uint32_t rate = history[index].InRate;
        lowest = std::min(lowest, rate);
        highest = std::max(highest, rate);
        sum += rate;
    }
    const std::uint64_t average = (sum + seconds / 2) / seconds;

    std::size_t below = 0;
    while (below < count && history[count - 1 - below].Counted)
        ++below;

    std::string text = "Inbound speed in the last ";
    if (seconds == SummarySeconds)
        text += "minute";
    else if (seconds == 1)
        text += "second";
    else
        text += std::to_string(seconds) + " seconds";
    text += ": lowest " + ByteText(lowest, format) + ", average " + ByteText(average, format) +
            ", highest " + ByteText(highest, format) + " per second. " + thresholdText;
    if (below == 1)
        text += "; below it for the last second";
    else if (below > 1)
        text += "; below it for the last " + std::to_string(below) + " seconds";
    return text + ".";
}
