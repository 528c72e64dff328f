// Plain answers at the end of a benchmark program: each line gives the figure a user cares about,
// its budget and their ratio, and starts with "SUMMARY" so that `make bench` can gather the lines
// of every program. The table above them is Google Benchmark's own, in colour only on a terminal.
#pragma once

#include <benchmark/benchmark.h>
#include <cstdio>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace benchsummary {

// Keeps each benchmark's real time per iteration, in microseconds, by its full run name. A run
// with repetitions keeps its median (or its mean when no median was reported).
class Reporter : public benchmark::ConsoleReporter {
 public:
  Reporter()
      : benchmark::ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const double t = r.GetAdjustedRealTime() * ToUs(r.time_unit);
      const std::string base = r.run_name.str();
      if (r.run_type == Run::RT_Iteration) {
        if (!medians_.count(base)) us_[base] = t;
      } else if (r.aggregate_name == "median") {
        medians_[base] = true;
        us_[base] = t;
      } else if (r.aggregate_name == "mean" && !medians_.count(base)) {
        us_[base] = t;
      }
    }
  }

  // The time of the benchmark whose name is `name` or starts with `name` followed by "/"
  // (arguments and options such as "/iterations:200"); 0 when it did not run.
  double Us(const std::string& name) const {
    for (const auto& [n, us] : us_)
      if (n == name || n.rfind(name + "/", 0) == 0) return us;
    return 0.0;
  }

  static double ToUs(benchmark::TimeUnit u) {
    switch (u) {
      case benchmark::kNanosecond: return 1e-3;
      case benchmark::kMicrosecond: return 1;
      case benchmark::kMillisecond: return 1e3;
      default: return 1e6;
    }
  }

 private:
  std::map<std::string, double> us_;
  std::map<std::string, bool> medians_;
};

// One summary line, with figure and budget in the same unit (say "ms" or "us"). Budgets are the
// most a figure may be: a ratio at or below 1 is within budget.
inline void Line(const std::string& what, double figure, double budget, const std::string& unit,
                 const std::string& budgetNote = "") {
  if (figure <= 0 || budget <= 0) {
    std::printf("SUMMARY %s: not measured\n", what.c_str());
    return;
  }
  const double ratio = figure / budget;
  std::printf("SUMMARY %s: %.3g %s, budget %.3g %s%s%s, ratio %.2f: %s\n", what.c_str(), figure,
              unit.c_str(), budget, unit.c_str(), budgetNote.empty() ? "" : " ", budgetNote.c_str(),
              ratio, ratio <= 1.0 ? "within budget" : "OVER BUDGET");
}

// Prints the blank line that sets the summary block apart from the table.
inline void Heading() { std::printf("\n"); }

// The body of a benchmark program's main: reads the benchmark flags, runs every benchmark
// through `reporter` and starts the summary block. False when the command line was not
// understood (nothing ran then).
inline bool Run(int* argc, char** argv, Reporter& reporter) {
  benchmark::Initialize(argc, argv);
  if (benchmark::ReportUnrecognizedArguments(*argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::fflush(stderr);
  Heading();
  return true;
}

}  // namespace benchsummary
