// A full-plate error-diffused page sent the way a job is sent: the host module's chunk loop
// over loopback TCP (no-delay on both ends) to the simulated printer, which decodes every chunk
// before it acknowledges. Beside it, measured in the same run, the three parts the time is made
// of: loading and encoding the page on the host, one request-reply round trip on the same link,
// and the printer's decoding. The anchor is the serial link's 272,727 bytes/s.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/comm_script.h"
#include "hostcmd/host_module.h"
#include "platform/clock.h"
#include "printdata/image_converter.h"
#include "protocol/tcp_link_qt.h"
#include "sim/sim_server_qt.h"

namespace {

using namespace lumet;
using Clk = std::chrono::steady_clock;

// Floyd-Steinberg over a smooth grey field that sweeps every tone: the densest mix of runs and
// literals a photograph gives the codec, on the whole plate.
RgbPicture MakePage() {
  const int w = PLATE_WIDTH, h = PLATE_HEIGHT;
  std::vector<float> grey(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
      const double tone = 0.5 + 0.3 * std::sin(9.0 * u + 4.0 * v) * std::cos(7.0 * v - 3.0 * u) +
                          0.2 * (u - v);
      grey[static_cast<size_t>(y) * w + x] = static_cast<float>(std::clamp(tone, 0.0, 1.0) * 255.0);
    }
  }
  RgbPicture page;
  page.Width = w;
  page.Height = h;
  page.Pixels.resize(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float& g = grey[static_cast<size_t>(y) * w + x];
      const float out = g < 128.0f ? 0.0f : 255.0f;
      const float err = g - out;
      if (x + 1 < w) grey[static_cast<size_t>(y) * w + x + 1] += err * 7 / 16;
      if (y + 1 < h) {
        if (x > 0) grey[static_cast<size_t>(y + 1) * w + x - 1] += err * 3 / 16;
        grey[static_cast<size_t>(y + 1) * w + x] += err * 5 / 16;
        if (x + 1 < w) grey[static_cast<size_t>(y + 1) * w + x + 1] += err * 1 / 16;
      }
      uint8_t* px = page.Pixels.data() + (static_cast<size_t>(y) * w + x) * 3;
      px[0] = px[1] = px[2] = static_cast<uint8_t>(out);
    }
  }
  return page;
}

const RgbPicture& Page() {
  static const RgbPicture page = MakePage();
  return page;
}

// The page as a picture file would give it (the file format's decoding is not ours to time).
class TPageLoader final : public PictureLoader {
 public:
  bool Load(const std::string&, int, int, RgbPicture& picture, std::string&) override {
    picture = Page();
    return true;
  }
};

class TFixedJob final : public THostJobQueue {
 public:
  bool GetPrintingJobId(uint32_t& id) override {
    id = 4242;
    return true;
  }
  void SetPrintingItemProcessing() override {}
  void SetPrintingItemPrinting() override {}
};

// lumet-sim's server and a host module on one event loop, joined by a loopback TCP connection.
class TLoopbackRig {
 public:
  TLoopbackRig() : FModule(ProgramClock()) {
    TSimOptions o;
    o.FListenAddress = "127.0.0.1";
    o.FListenPort = 0;
    o.FOutDir = (std::filesystem::temp_directory_path() / "lumet-bench-transfer").string();
    FServer = std::make_unique<TSimServer>(o, TLogFunc{});
    std::string error;
    if (!FServer->Start(&error)) {
      FError = "simulator: " + error;
      return;
    }
    FModule.SetModuleID('H');
    FModule.ImageConverter().FPictureLoader = &FLoader;
    FModule.FJobQueue = &FQueue;
    FLink = std::make_unique<TTCPConnectionThread>(
        "127.0.0.1", FServer->ListenPort(),
        [this](TByteLink*, std::string_view d) { FModule.OnTCPDataReceived(d); },
        [this](TByteLink*) { FError = "link lost"; });
    FModule.SetTCPLink(FLink.get());
    FModule.FOnScriptEnd = [this](TModule*) { FLoop.quit(); };
    FModule.FFatalErrOccurred = [this](TPackDriver*, TErrType, const std::string& t) {
      FError = t;
      FLoop.quit();
    };
    FTick.setInterval(200);
    QObject::connect(&FTick, &QTimer::timeout, [this] {
      bool idle = true;
      FModule.Process(idle);
    });
    FTick.start();
    // The connection stands and the printer's lock is ours before anything is timed.
    SetScript({"Printer_get status"});
    Run();
  }
  ~TLoopbackRig() {
    FModule.SetTCPLink(nullptr);
    if (FLink) FLink->Close();
  }

  void SetScript(const std::vector<std::string>& names) {
    FModule.NewScript();
    for (const std::string& n : names) {
      FModule.FScript->Insert(FModule.CloneCommand(FModule.FCommands.GetCommand(n)).release());
    }
  }
  // Runs the script to its end on the event loop; false on a failure.
  bool Run() {
    if (!FError.empty()) return false;
    FModule.ExecuteScript();
    if (FModule.FRunning) FLoop.exec();
    return FError.empty();
  }

  std::string FError;
  THostModule FModule;
  TPageLoader FLoader;
  TFixedJob FQueue;
  std::unique_ptr<TSimServer> FServer;
  std::unique_ptr<TTCPConnectionThread> FLink;
  QTimer FTick;
  QEventLoop FLoop;
};

TLoopbackRig& Rig() {
  static TLoopbackRig rig;
  return rig;
}

void BM_TransferOverLoopbackTcp(benchmark::State& state) {
  TLoopbackRig& rig = Rig();
  TImageConverter& conv = rig.FModule.ImageConverter();
  std::string error;
  if (!conv.LoadFromFile("page", {}, &error)) return state.SkipWithError(error.c_str());
  conv.Compress();
  rig.SetScript({"Printer_Init_Transfer_img", "F_Do", "Printer_Transfer_img_data",
                 "F_Do until_end_transfer_img_data"});
  int64_t bytes = 0, chunks = 0;
  for (auto _ : state) {
    const auto t0 = Clk::now();
    if (!rig.Run()) return state.SkipWithError(rig.FError.c_str());
    state.SetIterationTime(std::chrono::duration<double>(Clk::now() - t0).count());
    bytes += conv.FCompressedLen;
    chunks += conv.FTotChunks;
  }
  state.SetBytesProcessed(bytes);
  state.counters["chunks_per_second"] =
      benchmark::Counter(static_cast<double>(chunks), benchmark::Counter::kIsRate);
  state.counters["chunks"] = conv.FTotChunks;
  state.counters["compressed_bytes"] = conv.FCompressedLen;
}
BENCHMARK(BM_TransferOverLoopbackTcp)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One empty request and its reply on the same connection: what each chunk pays besides its
// bytes.
void BM_RoundTrip(benchmark::State& state) {
  TLoopbackRig& rig = Rig();
  constexpr int kPerScript = 200;
  rig.SetScript(std::vector<std::string>(kPerScript, "Printer_Get_Version"));
  int64_t trips = 0;
  for (auto _ : state) {
    const auto t0 = Clk::now();
    if (!rig.Run()) return state.SkipWithError(rig.FError.c_str());
    state.SetIterationTime(std::chrono::duration<double>(Clk::now() - t0).count());
    trips += kPerScript;
  }
  state.SetItemsProcessed(trips);
}
BENCHMARK(BM_RoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The host's part, once per job: the page loaded, cut to the plate, thresholded and encoded.
void BM_HostLoadAndEncode(benchmark::State& state) {
  TPageLoader loader;
  TImageConverter conv(&loader);
  int64_t bytes = 0;
  for (auto _ : state) {
    std::string error;
    if (!conv.LoadFromFile("page", {}, &error)) return state.SkipWithError(error.c_str());
    conv.Compress();
    bytes += conv.FCompressedLen;
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_HostLoadAndEncode)->Unit(benchmark::kMillisecond);

// The printer's part: every chunk decoded onto the plate.
void BM_PrinterDecode(benchmark::State& state) {
  TPageLoader loader;
  TImageConverter host(&loader);
  std::string error;
  if (!host.LoadFromFile("page", {}, &error)) return state.SkipWithError(error.c_str());
  int width = 0, height = 0, chunks = 0, length = 0;
  host.GetTransferData(width, height, chunks, length);
  TImageConverter printer;
  int64_t bytes = 0;
  for (auto _ : state) {
    printer.DecompStreamInit(width, height, chunks, length);
    for (int i = 0; i < chunks; ++i) {
      const int from = i * CHUNK_SLICE_BYTES;
      const int n = std::max(0, std::min(CHUNK_SLICE_BYTES, length - from));
      printer.DecompStreamChunk(i, host.CompressedData() + std::min(from, length), n);
    }
    bytes += length;
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PrinterDecode)->Unit(benchmark::kMillisecond);

void Summary(const bench::Rates& rates) {
  const auto find = [&](const char* name) -> const bench::Rate* {
    for (const auto& [n, r] : rates)
      if (n.rfind(name, 0) == 0) return &r;
    return nullptr;
  };
  const bench::Rate* tx = find("BM_TransferOverLoopbackTcp");
  const bench::Rate* rt = find("BM_RoundTrip");
  const bench::Rate* enc = find("BM_HostLoadAndEncode");
  const bench::Rate* dec = find("BM_PrinterDecode");
  if (tx == nullptr || tx->bytes_per_second == 0) {
    std::printf("transfer: not measured\n");
    return;
  }
  const double chunks = tx->counters.at("chunks");
  const double bytes = tx->counters.at("compressed_bytes");
  // Times per job from the rates, which the reporter gives in plain units.
  const auto msFor = [&](const bench::Rate* r) { return bytes / r->bytes_per_second * 1e3; };
  const double txMs = msFor(tx);
  std::printf("Full-plate error-diffused page, %.0f bytes compressed in %.0f chunks, over loopback "
              "TCP (no-delay both ends):\n",
              bytes, chunks);
  std::printf("  %.0f chunks/s, %.2f MB/s = %.1fx the serial link (%.0f B/s); goal 10x\n",
              tx->counters.at("chunks_per_second"), bench::MBps(*tx),
              tx->bytes_per_second / bench::kLinkBytesPerSecond, bench::kLinkBytesPerSecond);
  std::printf("  the same bytes on the serial link would take %.0f ms; here %.1f ms\n",
              bytes / bench::kLinkBytesPerSecond * 1e3, txMs);
  std::printf("Where the time goes, per job:\n");
  double rest = txMs;
  if (rt != nullptr && rt->items_per_second > 0) {
    const double rtMs = chunks / rt->items_per_second * 1e3;
    rest -= rtMs;
    std::printf("  link round trips: %.0f x %.1f us = %.1f ms (%.0f%% of the transfer)\n", chunks,
                1e6 / rt->items_per_second, rtMs, 100.0 * rtMs / txMs);
  }
  if (dec != nullptr && dec->bytes_per_second > 0) {
    const double decMs = msFor(dec);
    rest -= decMs;
    std::printf("  printer decode:   %.1f ms (%.0f%% of the transfer)\n", decMs,
                100.0 * decMs / txMs);
  }
  if (rest >= 0) {
    std::printf("  the rest (chunk bytes framed, checksummed and copied through both sockets): "
                "%.1f ms\n",
                rest);
  } else {
    // The parts are timed apart; on a loaded machine their sum can pass the whole.
    std::printf("  the parts, timed apart, add up to %.1f ms more than the transfer: the machine "
                "was busy\n",
                -rest);
  }
  if (enc != nullptr && enc->bytes_per_second > 0) {
    std::printf("  host load and encode, before the transfer: %.1f ms\n", msFor(enc));
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return lumet::bench::Main(argc, argv, Summary);
}
