// What one pass of the window costs with 1,000 interfaces, against reading the
// interface table alone:
//   * FirstTick: the pass that meets every interface for the first time: a
//     record, a tab and a list item each, and a display update per new record;
//     its log_lines counter is how many lines the event log holds after it
//     (with the default settings every record is a low one, yet none has been
//     measured in that pass, so no alert line should be among them);
//   * OrdinaryTick: a pass over known interfaces: one sample each and one
//     display update;
//   * ReadInterfaceTable: the table read that every pass starts with.
// The window runs on Qt's offscreen platform. The interfaces are veth links in
// an unnamed namespace held by this process (peers in a second one), which
// vanish with it; a private mount namespace gets that namespace's sysfs on
// /sys. Needs root.

#include "BenchNamespace.h"
#include "EventLog.h"
#include "IPHelper.h"
#include "MainFormUnit.h"
#include "ui_MainForm.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace {

// 100 as well as 1,000, to show whether a pass grows linearly.
constexpr int Sizes[] = {100, 1000};
TBenchNamespaces* Spaces = nullptr;

void BM_ReadInterfaceTable(benchmark::State& state) {
    Spaces->Enter(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TMIBIfArray rows;
        ReadInterfaceTable(rows);
        benchmark::DoNotOptimize(rows.data());
    }
}

void BM_FirstTick(benchmark::State& state) {
    Spaces->Enter(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto form = std::make_unique<TMainForm>();
        form->show(); // as on a desktop: shown widgets lay themselves out
        state.ResumeTiming();
        form->Watch().PollInterfaces();
        state.PauseTiming();
        if (form->Form() == nullptr || form->Watch().CurrentRecord == nullptr)
            state.SkipWithError("the first pass made no records");
        else
            state.counters["log_lines"] = form->Form()->Memo1->LineCount();
        form.reset();
        state.ResumeTiming();
    }
}

void BM_OrdinaryTick(benchmark::State& state) {
    Spaces->Enter(static_cast<int>(state.range(0)));
    TMainForm form;
    form.show();
    form.Watch().PollInterfaces();
    for (auto _ : state)
        form.Watch().PollInterfaces();
}

} // namespace

int main(int argc, char** argv) {
    if (::geteuid() != 0) {
        std::fprintf(stderr, "bench_tick builds network namespaces and needs root\n");
        return 1;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    benchmark::Initialize(&argc, argv);
    try {
        TBenchNamespaces spaces({std::begin(Sizes), std::end(Sizes)});
        Spaces = &spaces;
        for (const int size : Sizes) {
            spaces.Enter(size);
            TMIBIfArray rows;
            ReadInterfaceTable(rows);
            if (rows.size() != static_cast<std::size_t>(size) + 1) {
                std::fprintf(stderr, "bench_tick: expected %d interfaces, read %zu\n", size + 1,
                             rows.size());
                return 1;
            }
        }
        QApplication app(argc, argv);
        using TBenchmark = void (*)(benchmark::State&);
        const std::pair<const char*, TBenchmark> benchmarks[] = {
            {"BM_ReadInterfaceTable", BM_ReadInterfaceTable},
            {"BM_FirstTick", BM_FirstTick},
            {"BM_OrdinaryTick", BM_OrdinaryTick}};
        for (const auto& [name, function] : benchmarks)
            benchmark::RegisterBenchmark(name, function)
                ->Arg(Sizes[0])
                ->Arg(Sizes[1])
                ->Unit(benchmark::kMicrosecond)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
        TMedianReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        auto& m = reporter.Medians;
        std::printf(
            "\nMedians in microseconds, and against ReadInterfaceTable at the same size:\n");
        std::printf("%10s %14s %14s %14s %10s %10s\n", "interfaces", "ReadIfTable", "FirstTick",
                    "OrdinaryTick", "First/", "Ordinary/");
        for (const int size : Sizes) {
            const double read = m["BM_ReadInterfaceTable"][size];
            const double first = m["BM_FirstTick"][size];
            const double ordinary = m["BM_OrdinaryTick"][size];
            std::printf("%10d %14.1f %14.1f %14.1f %10.2f %10.2f\n", size, read, first, ordinary,
                        first / read, ordinary / read);
        }
        std::printf("Per interface, 1000 against 100: first tick %.2f, ordinary tick %.2f\n",
                    m["BM_FirstTick"][1000] / 1001 / (m["BM_FirstTick"][100] / 101),
                    m["BM_OrdinaryTick"][1000] / 1001 / (m["BM_OrdinaryTick"][100] / 101));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_tick: %s\n", error.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
