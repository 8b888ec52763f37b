// Parsing and framing throughput of the packet driver, against the serial link it serves and
// against memcpy over the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/clock.h"
#include "protocol/pack_driver.h"

namespace {

// Measures the packet driver in both directions on frames with a full payload. MakeFrames has one
// driver build frames from M to H; Parse feeds them to a second driver set up as H, while
// BM_Transmit frames one payload over and over. The memcpy anchor copies the same prebuilt frames.
// Each benchmark reports its bytes through SetRates, and main prints the resulting rates as
// multiples of the serial link and of memcpy.
std::vector<std::string> MakeFrames(int count) {
  lumet::ManualClock clock;
  lumet::TPackDriver drv(clock);
  std::mt19937 rng(42);
  std::vector<std::string> frames;
  for (int i = 0; i < count; ++i) {
    drv.FSender = 'M';
    drv.FDestination = 'H';
    // Runs from 1 to 253 and then starts again at 1, so it is never 0.
    drv.FRef = static_cast<uint8_t>(1 + i % 253);
    drv.FCommand = 3;
    drv.FSubCom = 'C';
    drv.ResetData();
    for (int j = 0; j < lumet::MAXDATALEN; ++j) drv.AddByteInData(static_cast<uint8_t>(rng()));
    frames.push_back(drv.BuildFrame());
  }
  return frames;
}

const std::vector<std::string>& Frames() {
  static const std::vector<std::string> frames = MakeFrames(16);
  return frames;
}

void SetRates(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// Feeds each frame in slices of at most piece bytes, so the driver has to carry a partial frame
// from call to call. A 4169-byte frame in 64-byte pieces takes 66 calls, the last with 9 bytes.
void Parse(benchmark::State& state, size_t piece) {
  lumet::ManualClock clock;
  lumet::TPackDriver drv(clock);
  // Mirrors the addresses in MakeFrames: the frames go to H, and M is the sender to accept.
  drv.FMasterSender = 'H';
  drv.FGoodSenders.set('M');
  drv.FSendersReceivers.set('M');
  size_t delivered = 0;
  drv.FOnPacketReceived = [&](lumet::TPackDriver* d, const lumet::TPacket&) {
    ++delivered;
    d->InitPackMng();
  };
  size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& f : Frames()) {
      for (size_t i = 0; i < f.size(); i += piece) {
        drv.ProcessReceivedChars(std::string_view(f).substr(i, piece));
      }
      bytes += f.size();
    }
  }
  // Without this check, a driver that dropped frames could still show a high rate.
  if (delivered != state.iterations() * Frames().size()) state.SkipWithError("frames lost");
  SetRates(state, bytes);
}

void BM_ParseWholeFrames(benchmark::State& state) { Parse(state, lumet::MAXFRAMELEN); }
void BM_ParseIn64BytePieces(benchmark::State& state) { Parse(state, 64); }

void BM_Transmit(benchmark::State& state) {
  lumet::ManualClock clock;
  lumet::TPackDriver drv(clock);
  size_t bytes = 0;
  // Takes the place of the link: it counts the framed bytes and sends them nowhere.
  drv.FOnTransmitPacket = [&](lumet::TPackDriver*, const std::string& frame) {
    bytes += frame.size();
    benchmark::DoNotOptimize(frame.data());
  };
  std::mt19937 rng(7);
  drv.FSender = 'H';
  drv.FDestination = 'M';
  drv.ResetData();
  for (int j = 0; j < lumet::MAXDATALEN; ++j) drv.AddByteInData(static_cast<uint8_t>(rng()));
  for (auto _ : state) {
    drv.TransmitPacket();
  }
  SetRates(state, bytes);
}

// The anchor: copying the same bytes.
void BM_MemcpyAnchor(benchmark::State& state) {
  std::vector<uint8_t> dst(lumet::MAXFRAMELEN);
  size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& f : Frames()) {
      std::memcpy(dst.data(), f.data(), f.size());
      benchmark::DoNotOptimize(dst.data());
      bytes += f.size();
    }
  }
  SetRates(state, bytes);
}

BENCHMARK(BM_ParseWholeFrames);
BENCHMARK(BM_ParseIn64BytePieces);
BENCHMARK(BM_Transmit);
BENCHMARK(BM_MemcpyAnchor);

}  // namespace

int main(int argc, char** argv) {
  using namespace lumet::bench;
  return Main(argc, argv, [](const Rates& rates) {
    auto get = [&](const char* name) {
      auto it = rates.find(name);
      // A benchmark that was filtered out gets an empty Rate instead of stopping the report.
      return it == rates.end() ? Rate{} : it->second;
    };
    const Rate memcpy_rate = get("BM_MemcpyAnchor");
    std::printf("Packet driver, maximum-size frames (%d bytes), anchors measured in this run:\n",
                lumet::MAXFRAMELEN);
    std::printf("  memcpy over the same bytes: %10.1f MB/s\n", MBps(memcpy_rate));
    std::printf("  3,000,000-baud 8N2 link:    %10.3f MB/s\n", kLinkBytesPerSecond / 1e6);
    for (const char* name : {"BM_ParseWholeFrames", "BM_ParseIn64BytePieces", "BM_Transmit"}) {
      const Rate r = get(name);
      // An 8N2 byte takes 11 bit times, so the link carries about 0.273 MB/s and 100 x link is
      // roughly 27.3 MB/s.
      std::printf("  %-24s %10.1f MB/s = %8.0f x link, %.3f x memcpy\n", name, MBps(r),
                  r.bytes_per_second / kLinkBytesPerSecond,
                  memcpy_rate.bytes_per_second > 0
                      ? r.bytes_per_second / memcpy_rate.bytes_per_second
                      : 0.0);
    }
    // The goal is printed for the reader to compare; it does not affect the exit code.
    std::printf("  goal: parsing at least 100 x link\n");
  });
}
