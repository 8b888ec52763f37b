// A host program in memory: a host module with every outside owner faked, bound to the host
// end of a link pair. HostFixture runs one on a manual clock and plays the printer itself,
// answering each request as the test says; a test with a real printer side joins a TTestHost's
// printer end to it instead.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "config/prn_conf.h"
#include "engine/comm_script.h"
#include "hostcmd/host_module.h"
#include "hostcmd/status_commands.h"
#include "hostcmd/transfer_commands.h"
#include "platform/clock.h"
#include "host_fakes.h"
#include "host_pack_oracle.h"
#include "host_registry.h"
#include "link_pair.h"
#include "test_support.h"
#include "wire.h"

namespace lumet::test {

class TTestHost {
 public:
  explicit TTestHost(Clock& clock) : FModule(HostRegistry(), clock) {
    FModule.SetModuleID('H');
    FModule.SetTCPLink(&FLink.FHost);
    FModule.FJobQueue = &FQueue;
    FModule.FPrinterView = &FView;
    FModule.FUpdateSource = &FUpdate;
    FModule.FStatusLinks.FPrinterTab = &FTab;
    FModule.FStatusLinks.FLangStrings = &FLang;
    FModule.FStatusLinks.FNotifier = &FNotifier;
    FModule.FOnModuleLogCom = [this](TModule*, TBaseCommand*, const std::string& text) {
      FLog.push_back(StripTime(text));
    };
    FModule.FFatalErrOccurred = [this](TPackDriver*, TErrType, const std::string& text) {
      FFatals.push_back(text);
    };
    FModule.FOnScriptEnd = [this](TModule*) { ++FScriptEnds; };
  }
  ~TTestHost() { FModule.SetTCPLink(nullptr); }
  TTestHost(const TTestHost&) = delete;
  TTestHost& operator=(const TTestHost&) = delete;

  // A clone of the catalogue's prototype named `name`, appended to the module's script.
  TBaseCommand* Add(const std::string& name) {
    TBaseCommand* proto = FModule.FCommands.GetCommand(name);
    EXPECT_NE(proto, nullptr) << name;
    if (proto == nullptr) return nullptr;
    TBaseCommand* c = FModule.CloneCommand(proto).release();
    FModule.FScript->Insert(c);
    return c;
  }
  template <class C>
  C* AddAs(const std::string& name) {
    return dynamic_cast<C*>(Add(name));
  }
  void Remark(const std::string& text) {
    if (auto* r = AddAs<TCom_Prn_Remark>("F_Remark")) r->FRemark->SetParamValue(text);
  }

  // The module's error lines without their time stamps.
  std::vector<std::string> ErrorTexts() const {
    std::vector<std::string> out;
    for (const auto& l : FModule.FLogErrors) out.push_back(StripTime(l));
    return out;
  }
  bool Logged(const std::string& line) const {
    return std::find(FLog.begin(), FLog.end(), line) != FLog.end();
  }

  TLinkPair FLink;
  TFakeJobQueue FQueue;
  TFakePrinterView FView;
  TFakeUpdateSource FUpdate;
  TFakePrinterTab FTab;
  TFakeLangStrings FLang;
  TFakeNotifier FNotifier;
  THostModule FModule;
  std::vector<std::string> FLog;     // command log lines without time stamps
  std::vector<std::string> FFatals;
  int FScriptEnds = 0;
};

class HostFixture : public ::testing::Test {
 protected:
  HostFixture() : bench(clock) {}

  TBaseCommand* Add(const std::string& name) { return bench.Add(name); }
  template <class C>
  C* AddAs(const std::string& name) {
    return bench.AddAs<C>(name);
  }
  void Remark(const std::string& text) { bench.Remark(text); }
  std::vector<std::string> ErrorTexts() const { return bench.ErrorTexts(); }
  bool Logged(const std::string& line) const { return bench.Logged(line); }

  // One frame the host wrote, read as the printer reads it.
  TFrame Parse(const std::string& frame) {
    TReadFrames got = ReadFrames(frame, ADDR_PRINTER, ADDR_HOST);
    EXPECT_EQ(got.Frames.size(), 1u) << "the host wrote a frame the printer cannot parse";
    return got.Frames.empty() ? TFrame{} : got.Frames.front();
  }
  // The oldest frame the host wrote and the printer has not read yet, taken and read.
  TFrame TakeRequest() { return Parse(link.TakeWritten()); }

  // Takes every frame the host writes, hands it to `answer` and sends back what it returns (an
  // empty string: no reply) until the host stops writing.
  void Pump(const std::function<std::string(const TFrame&)>& answer, int rounds = 100000) {
    TLinkEnd& printer = bench.FLink.FPrinter;
    printer.FOnData = [&](TByteLink*, std::string_view block) {
      frames_sent.emplace_back(block);
      const TFrame r = Parse(frames_sent.back());
      requests.push_back(r);
      const std::string reply = answer(r);
      if (!reply.empty()) printer.WriteData(reply);
    };
    const bool ended = bench.FLink.Pump(rounds);
    printer.FOnData = nullptr;
    ASSERT_TRUE(ended) << "the exchange did not end";
  }
  // Runs the module's script, answering every request with `answer`.
  void Run(const std::function<std::string(const TFrame&)>& answer) {
    host.ExecuteScript();
    Pump(answer);
  }

  void Tick(uint32_t ms = 200) {
    clock.Advance(ms);
    bool idle = true;
    host.Process(idle);
  }

  // The requests the printer received on these codes, in order.
  std::vector<TFrame> RequestsOn(uint8_t command, uint8_t subcom) const {
    std::vector<TFrame> out;
    for (const TFrame& r : requests) {
      if (r.Command == command && r.SubCom == subcom) out.push_back(r);
    }
    return out;
  }

  // The acknowledge of any request: an empty reply on its codes and Ref.
  static std::string Ack(const TFrame& r) { return Reply(r); }

  ManualClock clock;
  TTestHost bench;
  // The parts of the bench the tests name.
  THostModule& host = bench.FModule;
  TLinkEnd& link = bench.FLink.FHost;
  TFakeJobQueue& queue = bench.FQueue;
  TFakePrinterView& view = bench.FView;
  TFakeUpdateSource& update = bench.FUpdate;
  TFakePrinterTab& tab = bench.FTab;
  TFakeLangStrings& lang = bench.FLang;
  TFakeNotifier& notifier = bench.FNotifier;
  std::vector<std::string>& log = bench.FLog;
  std::vector<std::string>& fatals = bench.FFatals;
  int& script_ends = bench.FScriptEnds;
  // What the printer received: every frame as written, and read.
  std::vector<std::string> frames_sent;
  std::vector<TFrame> requests;
};

}  // namespace lumet::test
