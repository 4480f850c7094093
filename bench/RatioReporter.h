// The benchmarks' one reporter: prints each run as the console reporter
// does, keeps each benchmark's time per iteration by name (the median of its
// repetitions when it has them), and afterwards prints the ratios a suite
// asks for. Used on the thread that runs the benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median")
          times_[run.run_name.function_name] = run.GetAdjustedRealTime();
      } else if (run.repetitions <= 1) {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
  }

  // The time per iteration of the benchmark `name`, in its own unit.
  std::optional<double> Time(const std::string& name) const {
    const auto it = times_.find(name);
    if (it == times_.end()) return std::nullopt;
    return it->second;
  }
  const std::map<std::string, double>& times() const { return times_; }

  // "label  ratio" of `measured` over `baseline`, when both ran.
  void PrintRatio(const std::string& label, const std::string& measured,
                  const std::string& baseline) const {
    const std::optional<double> m = Time(measured), b = Time(baseline);
    if (m && b) std::printf("%-36s %8.2f\n", label.c_str(), *m / *b);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace bench
