#pragma once

// What the rendering benchmarks share: they run our side and its minimal
// GL peer interleaved, so that the machine's other load falls on both alike,
// and compare medians of the repetitions, which leave such load's outliers
// out.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

class MedianReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            times[name].push_back(run.GetAdjustedRealTime());
        }
    }
    // The median time of a benchmark in its reported unit, or -1 when it did
    // not run.
    double Median(const std::string& name) const {
        const auto it = times.find(name);
        if (it == times.end() || it->second.empty()) return -1;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }

  private:
    std::map<std::string, std::vector<double>> times;
};

// benchmark::Initialize with random interleaving switched on.
// The argument list outlives the call, as the library may keep pointers into it.
inline void InitializeInterleaved(int argc, char** argv) {
    static std::vector<char*> args;
    args.assign(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
}
