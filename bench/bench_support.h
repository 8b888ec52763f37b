// Shared by the benchmark programs: runs the registered benchmarks, keeps their rates, and
// prints a summary that puts each figure beside the anchor measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace lumet::bench {

// The serial link: 3,000,000 baud, one start bit, 8 data bits, 2 stop bits.
constexpr double kLinkBytesPerSecond = 3000000.0 / 11.0;

struct Rate {
  double bytes_per_second = 0;
  double items_per_second = 0;
  double seconds_per_iteration = 0;
  double cpu_seconds_per_iteration = 0;  // the benchmark thread's CPU time
  std::map<std::string, double> counters;
};

using Rates = std::map<std::string, Rate>;

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  explicit CollectingReporter(Rates* rates) : rates_(rates) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      Rate r;
      for (const auto& [name, counter] : run.counters) r.counters[name] = counter.value;
      if (auto it = run.counters.find("bytes_per_second"); it != run.counters.end()) {
        r.bytes_per_second = it->second.value;
      }
      if (auto it = run.counters.find("items_per_second"); it != run.counters.end()) {
        r.items_per_second = it->second.value;
      }
      r.seconds_per_iteration =
          run.iterations ? run.GetAdjustedRealTime() /
                               benchmark::GetTimeUnitMultiplier(run.time_unit)
                         : 0;
      r.cpu_seconds_per_iteration =
          run.iterations ? run.GetAdjustedCPUTime() /
                               benchmark::GetTimeUnitMultiplier(run.time_unit)
                         : 0;
      (*rates_)[run.benchmark_name()] = r;
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  Rates* rates_;
};

inline int Main(int argc, char** argv, const std::function<void(const Rates&)>& summary) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Rates rates;
  CollectingReporter reporter(&rates);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\n");
  summary(rates);
  return 0;
}

inline double MBps(const Rate& r) { return r.bytes_per_second / 1e6; }

// Writes `script` as dir/name and runs it with `python` and `args`; the lines of its standard
// output come back. An anchor that cannot run (no interpreter, a missing module) prints
// `missing` and leaves what it printed so far.
inline std::vector<std::string> RunPythonScript(const char* python, const std::filesystem::path& dir,
                                                const char* name, const char* script,
                                                const std::vector<std::string>& args,
                                                const char* missing) {
  std::vector<std::string> lines;
  const std::filesystem::path file = dir / name;
  std::FILE* f = std::fopen(file.c_str(), "w");
  if (f == nullptr) return lines;
  std::fputs(script, f);
  std::fclose(f);
  std::string cmd = std::string(python) + " '" + file.string() + "'";
  for (const std::string& a : args) cmd += " '" + a + "'";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return lines;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) lines.emplace_back(buf);
  if (::pclose(p) != 0) std::printf("%s\n", missing);
  return lines;
}

}  // namespace lumet::bench
