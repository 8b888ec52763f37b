// The print queue's refresh over a spool folder shared with another printer: 2,000 jobs of that
// printer and 200 of this one. The anchor is listing the folder and stat-ing every file, in the
// same run: what any refresh must do at least. A later refresh with nothing changed must stay
// within 3x of it, which holds only when the other printer's settings are not read again.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_support.h"
#include "config/config_classes.h"
#include "engine/object_stream.h"
#include "jobs/spool_mng.h"

namespace {

namespace fs = std::filesystem;
using namespace lumet;

// Times a refresh of the print queue over a folder of made-up jobs, next to a plain listing of the
// same folder. Folder() builds the files on first use, and the three benchmarks share them. The
// queue gets this printer's settings through a TTab, and each refresh benchmark checks that
// exactly the 200 own jobs were taken. The summary in main compares the times per iteration with
// the listing.
constexpr int kForeignJobs = 2000;
constexpr int kOwnJobs = 200;

class TTab final : public TSpoolPrinterTab {
 public:
  TPrnConf& PrnConf() override { return FConf; }
  int32_t StoredPrints() const override { return 0; }
  int32_t StoredPrintsCapacity() const override { return 0; }
  void RaiseStoredPrints() override {}
  TPrnConf FConf;
};

struct TFolder {
  TFolder() {
    path = fs::temp_directory_path() / ("lumet-bench-spool-" + std::to_string(::getpid()));
    fs::create_directories(path);
    own.FConf.FSerNoComm = "FTOWN";
    TPrnConf other;
    other.FSerNoComm = "FTOTHER";
    // Each job is a pair of files: a .spl with the serialised settings and a .bmp of two bytes.
    // With 2,200 jobs the folder holds 4,400 files.
    auto write = [&](const TPrnConf& conf, const std::string& base) {
      TObjectStream s(ConfigTypeRegistry());
      s.Put(conf);
      std::ofstream(path / (base + ".spl"), std::ios::binary) << s.Data();
      std::ofstream(path / (base + ".bmp"), std::ios::binary) << "BM";
    };
    for (int i = 0; i < kForeignJobs; ++i) write(other, "other_" + std::to_string(i) + "_1");
    for (int i = 0; i < kOwnJobs; ++i) write(own.FConf, "own_" + std::to_string(i) + "_1");
  }
  ~TFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::unique_ptr<TSpoolMng> Queue() {
    TSpoolPorts ports;
    // The queue is given a pointer to own, so the folder object must outlive it; the static in
    // Folder() does.
    ports.FFormConfig = &own;
    return std::make_unique<TSpoolMng>(path, ports);
  }
  fs::path path;
  TTab own;
};

TFolder& Folder() {
  // Built on the first call, which each benchmark makes before its timing loop, and destroyed at
  // program exit, which deletes the files.
  static TFolder folder;
  return folder;
}

void BM_ListAndStat(benchmark::State& state) {
  TFolder& f = Folder();
  for (auto _ : state) {
    int64_t files = 0;
    for (const auto& e : fs::directory_iterator(f.path)) {
      struct stat st {};
      files += ::stat(e.path().c_str(), &st) == 0;
    }
    benchmark::DoNotOptimize(files);
  }
}

void BM_FirstRefresh(benchmark::State& state) {
  TFolder& f = Folder();
  for (auto _ : state) {
    // A new queue in each iteration makes every refresh a first one; creating and destroying it is
    // part of the time.
    std::unique_ptr<TSpoolMng> queue = f.Queue();
    queue->RefreshSpoolQueue();
    if (queue->GetItemsCount() != kOwnJobs) state.SkipWithError("wrong jobs adopted");
  }
}

void BM_LaterRefresh(benchmark::State& state) {
  TFolder& f = Folder();
  std::unique_ptr<TSpoolMng> queue = f.Queue();
  // This first refresh is not timed, so the loop sees only refreshes of an unchanged folder.
  queue->RefreshSpoolQueue();
  for (auto _ : state) queue->RefreshSpoolQueue();
  if (queue->GetItemsCount() != kOwnJobs) state.SkipWithError("wrong jobs adopted");
}

BENCHMARK(BM_ListAndStat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaterRefresh)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return lumet::bench::Main(argc, argv, [](const lumet::bench::Rates& rates) {
    auto seconds = [&](const char* name) {
      auto it = rates.find(name);
      // A benchmark that was filtered out or ended in an error has no rate and counts as 0, which
      // the guards on anchor below keep out of the divisions.
      return it == rates.end() ? 0.0 : it->second.seconds_per_iteration;
    };
    const double anchor = seconds("BM_ListAndStat");
    const double first = seconds("BM_FirstRefresh");
    const double later = seconds("BM_LaterRefresh");
    std::printf("spool folder with %d jobs of another printer and %d of this one\n", kForeignJobs,
                kOwnJobs);
    std::printf("  anchor, list and stat every file: %8.3f ms\n", anchor * 1e3);
    std::printf("  first refresh:                    %8.3f ms  (%.1fx the anchor)\n", first * 1e3,
                anchor > 0 ? first / anchor : 0.0);
    // With an anchor of 5 ms, a later refresh may take up to 15 ms.
    std::printf("  later refresh, nothing changed:   %8.3f ms  (%.1fx the anchor, goal 3x: %s)\n",
                later * 1e3, anchor > 0 ? later / anchor : 0.0,
                anchor > 0 && later <= 3 * anchor ? "met" : "NOT met");
  });
}
