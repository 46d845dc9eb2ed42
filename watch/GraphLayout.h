#pragma once

// What the speed graph draws, decided once for every window: the vertical
// scale and its labels, where each sample's point lies, the threshold line,
// the seconds that counted toward the alert, and the alert and countdown
// marks; and the same graph in words for screen readers. A window measures
// its label texts, picks its plot rectangle and draws these shapes in it;
// nothing here knows a toolkit.
//
// Plot coordinates are pixels with the origin at the top left, as both
// windows' painters have them: y grows downwards, 0 bytes per second lies on
// the bottom row (Height - 1) and the scale's top on row 0; the newest sample
// lies on the right edge (Width - 1) and older ones a fixed step apart to its
// left, a step chosen so that a full history spans the width exactly. The
// graph thus fills from the right and then scrolls, one step a second.

#include "Settings.h"
#include "SpeedHistory.h"
#include "TrafficUnit.h"

#include <cstdint>
#include <string>
#include <vector>

struct TGraphTick {
    std::uint64_t Value = 0; // bytes per second
    std::string Text;        // Value as ByteText writes it
};

// The vertical axis: from 0 up to Top, with labelled ticks evenly spaced.
struct TGraphScale {
    // Bytes per second at the top edge: 1, 2 or 5 times a power of ten, times
    // a power of 1024 (10 B, 20 B, 50 B, ..., 500 B, 1 KB, 2 KB, 5 KB, 10 KB,
    // ...), the smallest that holds every rate of the history and lies above
    // the threshold, so that the threshold line is always in view and never
    // on the top edge. 10 B at least.
    std::uint64_t Top = 0;
    // From 0 up to Top inclusive, four or five steps of a round amount.
    std::vector<TGraphTick> Ticks;
};

TGraphScale ScaleGraph(const TSpeedHistory& history, std::uint32_t threshold,
                       const TFormatSettings& format);

struct TPlotSize {
    int Width = 0; // pixels; taken as 1 when smaller
    int Height = 0;
};

struct TGraphPoint {
    double X = 0;
    double InY = 0;  // inbound rate
    double OutY = 0; // outbound rate
    bool Counted = false;
};

// A horizontal stretch of the plot, in x.
struct TGraphSpan {
    double Left = 0;
    double Right = 0;
};

// One countdown to the power-off: from its first second to its last. End is
// how its last second is marked: Acted or Cancelled when it ended there,
// Running when it still runs at the newest sample.
struct TGraphCountdown {
    TGraphSpan Span;
    TCountdownMark End = TCountdownMark::Running;
};

struct TGraphLayout {
    TGraphScale Scale;
    TPlotSize Plot;
    double Step = 0;       // x distance between two seconds
    double ThresholdY = 0; // the threshold line
    // Oldest to newest, one per sample of the history.
    std::vector<TGraphPoint> Points;
    // Runs of samples that counted toward the alert, each reaching half a step
    // beyond its outer samples (clipped to the plot), so that a window can
    // tint them as one band.
    std::vector<TGraphSpan> Counted;
    // The x of each sample that raised the alert, oldest first.
    std::vector<double> Alerts;
    // Oldest first.
    std::vector<TGraphCountdown> Countdowns;

    // The row of an amount in bytes per second on this scale, limited to the plot.
    double YOf(std::uint64_t value) const;
};

TGraphLayout LayOutGraph(const TSpeedHistory& history, std::uint32_t threshold, TGraphScale scale,
                         TPlotSize plot);

// How many of the newest samples the summary covers.
constexpr std::size_t SummarySeconds = 60;

// The graph in words, for screen readers: the lowest, average and highest
// inbound speed of the last minute (or of the seconds there are), the
// threshold in the unit the user set it in, and how long the speed has stayed
// below it, e.g.
//   "Inbound speed in the last minute: lowest 1.20 KB, average 3.40 KB,
//    highest 5.00 KB per second. Threshold 3,000.00 B/s (2.93 KB);
//    below it for the last 4 seconds."
std::string GraphSummaryText(const TSpeedHistory& history, std::uint32_t threshold, TSpeedUnit unit,
                             const TFormatSettings& format);
