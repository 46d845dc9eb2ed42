#pragma once

// What the benchmarks share: network namespaces full of veth links, held by file
// descriptor only: they vanish with the process however it ends.
//
//     TBenchNamespaces spaces({1, 100, 1000});  // one namespace per size
//     spaces.Enter(1000);                       // this process now lives there
//
// Each measured namespace holds loopback and exactly its N veth links; the
// peers sit in a separate sink namespace. The process works in a private mount
// namespace and mounts the sysfs of the namespace it enters on /sys, as
// `ip netns exec` does, so that sysfs reads see that namespace's links. The
// process must be single-threaded when it builds and enters them. Needs root.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class TBenchNamespaces {
public:
    explicit TBenchNamespaces(const std::vector<int>& sizes);
    TBenchNamespaces(const TBenchNamespaces&) = delete;
    TBenchNamespaces& operator=(const TBenchNamespaces&) = delete;

    // Moves this process into the namespace with that many veth links and tells
    // the interface reader to read it from now on.
    void Enter(int size);

private:
    int NewNetNs();

    int Original = -1;
    int Sink = -1;
    int Current = -1;
    std::map<int, int> BySize;
};

// Keeps the median of every benchmark, by name and argument, for a summary of
// ratios printed after the runs.
class TMedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
                !Failed(run)) {
                const int argument = std::stoi(run.run_name.args);
                Medians[run.run_name.function_name][argument] = run.GetAdjustedRealTime();
                CpuMedians[run.run_name.function_name][argument] = run.GetAdjustedCPUTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }

    // Whether the run ended in an error or was skipped: Google Benchmark 1.8
    // says so in error_occurred, later versions in skipped.
    template <class TRun> static bool Failed(const TRun& run) {
        if constexpr (requires { run.skipped; })
            return static_cast<int>(run.skipped) != 0;
        else
            return run.error_occurred;
    }

    // function name -> argument -> median real time, and CPU time, in the
    // benchmark's unit
    std::map<std::string, std::map<int, double>> Medians;
    std::map<std::string, std::map<int, double>> CpuMedians;
};
