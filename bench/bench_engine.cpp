// The command engine's own cost: how fast the runner steps through local commands, and what one
// request/acknowledge round trip costs through an in-memory link. The anchor is the time one
// full frame (4169 bytes) takes on the 3,000,000-baud serial link, about 15 ms: the engine's
// share of it ("pct_of_frame") must stay under 1%.
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "engine/comm_script.h"
#include "engine/command.h"
#include "engine/engine_classes.h"
#include "engine/module.h"
#include "engine/type_registry.h"
#include "platform/clock.h"
#include "protocol/pack_driver.h"

namespace {

using namespace lumet;

constexpr double kLinkBytesPerSecond = 3000000.0 / 11.0;  // 8 data bits, 2 stop bits, 1 start
constexpr double kFullFrameSeconds = MAXFRAMELEN / kLinkBytesPerSecond;

class TLocalStep : public TBaseCommand {
 public:
  using TBaseCommand::TBaseCommand;
  void DoExecute() override {
    TBaseCommand::DoExecute();
    DoCommandTerminated();
  }
};

class TRequest : public TBaseCommand {
 public:
  TRequest(TModule* module, TPackDriver* driver, int payload)
      : TBaseCommand("Printer_Bench", module, driver), payload_(payload) {
    FDestination = ADDR_PRINTER;
    FCommandID = 3;
    FSubComID = 'B';
  }
  void DoExecute() override {
    TBaseCommand::DoExecute();
    FPackDriver->ResetData();
    for (int i = 0; i < payload_; ++i) FPackDriver->AddByteInData(static_cast<uint8_t>(i));
    TransmitPacket();
  }
  void OnPacketReceived(TPackDriver* driver, const TPacket& packet) override {
    if (packet.Ref == FRef) DoCommandTerminated();
  }

 private:
  int payload_;
};

const TTypeRegistry& EngineRegistry() {
  static const TTypeRegistry registry = ComposeRegistry({RegisterEngineClasses});
  return registry;
}

void BM_LocalSteps(benchmark::State& state) {
  const int steps = static_cast<int>(state.range(0));
  ManualClock clock;
  TModule module(EngineRegistry(), clock);
  for (int i = 0; i < steps; ++i) {
    auto* c = new TLocalStep("F_Remark", &module);
    module.CommInit(c);
    module.FScript->Insert(c);
  }
  int ends = 0;
  module.FOnScriptEnd = [&](TModule*) { ++ends; };
  for (auto _ : state) module.ExecuteScript();
  if (ends != state.iterations()) state.SkipWithError("script did not end");
  state.SetItemsProcessed(state.iterations() * steps);
  state.counters["steps/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * steps,
                         benchmark::Counter::kIsRate);
}

// Host module and printer side joined by two queues of frames; the printer acknowledges every
// request by sending its header back with an empty payload.
void BM_RoundTrip(benchmark::State& state) {
  const int payload = static_cast<int>(state.range(0));
  ManualClock clock;
  TModule host(EngineRegistry(), clock);
  host.SetModuleID(ADDR_HOST);
  TPackDriver* hd = host.NewPackDriver(1);
  hd->FMasterSender = ADDR_HOST;
  hd->FGoodSenders.set(ADDR_PRINTER);
  hd->FSendersReceivers.set(ADDR_PRINTER);
  TPackDriver printer(clock);
  printer.FMasterSender = ADDR_PRINTER;
  printer.FGoodSenders.set(ADDR_HOST);
  printer.FSendersReceivers.set(ADDR_HOST);

  std::deque<std::string> to_printer, to_host;
  hd->FOnTransmitPacket = [&](TPackDriver*, const std::string& f) { to_printer.push_back(f); };
  printer.FOnTransmitPacket = [&](TPackDriver*, const std::string& f) { to_host.push_back(f); };
  printer.FOnPacketReceived = [](TPackDriver* d, const TPacket&) {
    d->FDestination = d->FSender;
    d->FSender = ADDR_PRINTER;
    d->ResetData();
    d->TransmitPacket();
  };

  auto* req = new TRequest(&host, hd, payload);
  host.CommInit(req);
  host.FScript->Insert(req);
  int ends = 0;
  host.FOnScriptEnd = [&](TModule*) { ++ends; };

  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    host.ExecuteScript();
    while (!to_printer.empty() || !to_host.empty()) {
      if (!to_printer.empty()) {
        printer.ProcessReceivedChars(to_printer.front());
        to_printer.pop_front();
      }
      if (!to_host.empty()) {
        hd->ProcessReceivedChars(to_host.front());
        to_host.pop_front();
      }
    }
  }
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  if (ends != state.iterations()) state.SkipWithError("round trips lost");
  // Wall time per round trip (the pessimistic figure on a shared machine) as a percentage of
  // one full frame on the serial link.
  const double per_trip = wall.count() / static_cast<double>(state.iterations());
  state.counters["trip_us"] = per_trip * 1e6;
  state.counters["frame_ms"] = kFullFrameSeconds * 1000.0;
  state.counters["pct_of_frame"] = 100.0 * per_trip / kFullFrameSeconds;
}

BENCHMARK(BM_LocalSteps)->Arg(10000);
BENCHMARK(BM_RoundTrip)->Arg(1)->ArgName("payload");
BENCHMARK(BM_RoundTrip)->Arg(MAXDATALEN)->ArgName("payload");

}  // namespace

BENCHMARK_MAIN();
