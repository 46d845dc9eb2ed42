// What the speed graph adds to the program's second, against what that second
// already costs, measured side by side in one run:
//   * ReadInterfaceTable: the table read every pass starts with (the baseline
//     bench_tick sets its passes against), here on this machine's own
//     interfaces, so no root is needed;
//   * RecordSample: TTraffic::Sample, the watched record's own work of a second;
//   * HistoryAdd: TSpeedHistory::Add into a full ring, the graph's share of
//     every second, shown or not;
//   * Summary: the text a screen reader gets, made once a second while the
//     graph is shown;
//   * LayOut: the scale and the shapes of a full history on a 600 x 200 plot,
//     made at every paint;
//   * Paint: the whole widget painted into an image on Qt's offscreen platform,
//     its layout included.
// The summary printed after the runs gives each median against the table read
// and the sample, in CPU time.

#include "BenchNamespace.h"
#include "GraphLayout.h"
#include "IPHelper.h"
#include "SpeedGraph.h"
#include "SpeedHistory.h"
#include "TrafficUnit.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int Samples = int(TSpeedHistory::Capacity);

// Ten minutes of a download that slows down and stops now and then: rates
// that move every second, low stretches that count, an alert and a countdown.
TSpeedHistory FullHistory() {
    TSpeedHistory history;
    for (std::uint32_t second = 0; second < 2 * TSpeedHistory::Capacity; ++second) {
        const bool low = second % 97 > 80;
        const std::uint32_t in = low ? second % 13 * 100 : 200'000 + second * 37 % 50'000;
        history.Add(TSpeedSample{in, in / 20, low, false, TCountdownMark::None});
        if (second % 97 == 90)
            history.MarkAlert();
        if (second % 97 > 90)
            history.MarkCountdown(second % 97 == 96 ? TCountdownMark::Cancelled
                                                    : TCountdownMark::Running);
    }
    return history;
}

void BM_ReadInterfaceTable(benchmark::State& state) {
    for (auto _ : state) {
        TMIBIfArray rows;
        ReadInterfaceTable(rows);
        benchmark::DoNotOptimize(rows.data());
    }
}

void BM_RecordSample(benchmark::State& state) {
    MIB_IFROW row{};
    row.dwIndex = 1;
    TTraffic record(row, TMibIPAddrArray{}, TTrafficEvent{});
    DWORD in = 0, out = 0;
    for (auto _ : state) {
        in += 250'000;
        out += 12'000;
        benchmark::DoNotOptimize(record.Sample(in, out, 1'000'000'000));
    }
}

void BM_HistoryAdd(benchmark::State& state) {
    TSpeedHistory history = FullHistory();
    std::uint32_t second = 0;
    for (auto _ : state) {
        ++second;
        history.Add(
            TSpeedSample{second * 7919, second, second % 5 == 0, false, TCountdownMark::None});
        benchmark::DoNotOptimize(&history);
    }
}

void BM_Summary(benchmark::State& state) {
    const TSpeedHistory history = FullHistory();
    const TFormatSettings format = TFormatSettings::FromLocale();
    for (auto _ : state)
        benchmark::DoNotOptimize(GraphSummaryText(history, 3000, TSpeedUnit::Bytes, format));
}

void BM_LayOut(benchmark::State& state) {
    const TSpeedHistory history = FullHistory();
    const TFormatSettings format = TFormatSettings::FromLocale();
    for (auto _ : state) {
        TGraphLayout layout =
            LayOutGraph(history, 3000, ScaleGraph(history, 3000, format), {600, 200});
        benchmark::DoNotOptimize(layout.Points.data());
    }
}

void BM_Paint(benchmark::State& state) {
    const TSpeedHistory history = FullHistory();
    TSpeedGraph graph;
    graph.resize(graph.sizeHint());
    graph.SetHistory(&history);
    graph.SetThreshold(3000, TSpeedUnit::Bytes);
    QImage image(graph.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        graph.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("LC_ALL", "C.UTF-8", 0);
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);

    TMIBIfArray rows;
    ReadInterfaceTable(rows);
    using TBenchmark = void (*)(benchmark::State&);
    const std::pair<const char*, TBenchmark> benchmarks[] = {
        {"BM_ReadInterfaceTable", BM_ReadInterfaceTable},
        {"BM_RecordSample", BM_RecordSample},
        {"BM_HistoryAdd", BM_HistoryAdd},
        {"BM_Summary", BM_Summary},
        {"BM_LayOut", BM_LayOut},
        {"BM_Paint", BM_Paint}};
    // The reporter files medians under an argument: each gets the history's
    // length, which none of them reads.
    for (const auto& [name, function] : benchmarks)
        benchmark::RegisterBenchmark(name, function)
            ->Arg(Samples)
            ->Unit(benchmark::kNanosecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto median = [&reporter](const char* name) { return reporter.CpuMedians[name][Samples]; };
    const double read = median("BM_ReadInterfaceTable");
    const double sample = median("BM_RecordSample");
    std::printf("\nMedian CPU nanoseconds, against the table read of %zu interfaces and "
                "against TTraffic::Sample:\n",
                rows.size());
    std::printf("%-44s %12s %12s %12s\n", "", "ns", "x read", "x sample");
    const std::pair<const char*, const char*> lines[] = {
        {"BM_ReadInterfaceTable", "ReadInterfaceTable"},
        {"BM_RecordSample", "TTraffic::Sample"},
        {"BM_HistoryAdd", "TSpeedHistory::Add (every second)"},
        {"BM_Summary", "GraphSummaryText (every second, shown)"},
        {"BM_LayOut", "ScaleGraph + LayOutGraph (every paint)"},
        {"BM_Paint", "the widget painted (every paint, shown)"}};
    for (const auto& [name, label] : lines)
        std::printf("%-44s %12.1f %12.4f %12.2f\n", label, median(name), median(name) / read,
                    median(name) / sample);
    std::printf("The layout is %.1f %% of a paint.\n",
                100 * median("BM_LayOut") / median("BM_Paint"));
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
