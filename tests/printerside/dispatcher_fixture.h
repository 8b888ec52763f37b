// A printer side with two host connections over link pairs: requests written at the host ends
// as a host writes them, replies read back at the host ends.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/cart_override.h"
#include "config/sd_values.h"
#include "jobs/jobs_id.h"
#include "platform/clock.h"
#include "printerside/image_proc_link.h"
#include "printerside/machine_hooks.h"
#include "printerside/mod_client.h"
#include "printerside/printer_state.h"
#include "protocol/pack_driver.h"
#include "link_pair.h"
#include "test_support.h"
#include "wire.h"

namespace lumet::test {

// korvel's hooks, with every call written down and the machine identifier adjustable.
class TRecordingHooks : public TKorvelMachineHooks {
 public:
  // The base class fills in all three values first, and then only the identifier is emptied. A
  // missing machine is therefore signalled by an empty id alone, with code and version still set.
  void GetMachineData(std::string& id, int32_t& code, int32_t& version) override {
    TKorvelMachineHooks::GetMachineData(id, code, version);
    if (FNoMachine) id.clear();
  }
  void LoadAndRunScript(const std::string& name) override { Call("LoadAndRunScript " + name); }
  void LoadPkg(const std::filesystem::path& p) override { Call("LoadPkg " + p.string()); }
  void InstallPackage() override { Call("InstallPackage"); }
  void StartPrint() override { Call("StartPrint"); }
  void ConnectWifi(const std::string& ssid, const std::string& pwd, bool ap) override {
    Call("ConnectWifi " + ssid + " " + pwd + (ap ? " AP" : " STA"));
  }
  void SaveIniFile() override { Call("SaveIniFile"); }
  void SaveExtraIni() override { Call("SaveExtraIni"); }
  void ResetSleepTimer() override { Call("ResetSleepTimer"); }
  void SaveLastDisplayLang() override { Call("SaveLastDisplayLang"); }
  void SaveCartInfos(const std::vector<std::string>& lines) override {
    std::string s = "SaveCartInfos";
    for (const auto& l : lines) s += " [" + l + "]";
    Call(s);
  }
  // The call is written down before the reaction runs, so a reaction that reads FCalls finds its
  // own call as the last entry.
  void Call(const std::string& s) {
    FCalls.push_back(s);
    if (FOnCall) FOnCall(s);
  }
  // Matches the start of an entry, so "LoadPkg" finds "LoadPkg /tmp/30007.bin" whatever the
  // argument.
  bool Called(const std::string& prefix) const {
    for (const auto& c : FCalls)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  }

  bool FNoMachine = false;
  std::vector<std::string> FCalls;
  std::function<void(const std::string&)> FOnCall;  // the machine's reaction, if any
};

class PrinterSideFixture : public ::testing::Test {
 protected:
  // The environment carries plain pointers to the fixture's members, which must outlive the
  // manager. Both clients get a link through SetTCPConnection, and a is also entered as the USB
  // client.
  PrinterSideFixture() {
    TModClientEnv env;
    env.State = &state;
    env.Hooks = &hooks;
    env.ImgProc = &proc;
    env.JobsIdMng = &jobs;
    env.SDValues = &sd;
    env.CarOvr = &ovr;
    env.clock = &clock;
    env.InstPkgFolder = DefaultInstPkgFolder(dir.path());
    env.OnLog = [this](const std::string& line) { log.push_back(line); };
    mng = std::make_unique<TClientsMng>(env);
    a = mng->AddClient();
    b = mng->AddClient();
    mng->FUsbClient = a;
    a->SetTCPConnection(&linkA.FPrinter);
    b->SetTCPConnection(&linkB.FPrinter);
  }

  TLinkPair& LinkOf(TModClient* c) { return c == a ? linkA : linkB; }

  // Sends one request from the host behind `c` and returns the replies it produced.
  std::vector<TFrame> Send(TModClient* c, uint8_t command, uint8_t sub,
                           const std::string& data = {}) {
    return SendRaw(c, MakeRequest(command, sub, data));
  }
  std::string MakeRequest(uint8_t command, uint8_t sub, const std::string& data) {
    // Counts up before use, so ref holds the number of the request built last, and Acked must be
    // asked before another one is built. After 255 it wraps to 0.
    return HostFrame(++ref, command, sub, data);
  }
  std::vector<TFrame> SendRaw(TModClient* c, const std::string& bytes) {
    LinkOf(c).FHost.WriteData(bytes);
    return Replies(c);
  }
  // What the printer side wrote to the host behind `c` so far, read and taken.
  std::vector<TFrame> Replies(TModClient* c) {
    TLinkPair& link = LinkOf(c);
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns one.
    EXPECT_TRUE(link.Pump()) << "the exchange does not end";
    TReadFrames read = ReadFrames(link.FHost.TakeReceived());
    EXPECT_TRUE(read.EndsOnFrame) << "a reply frame was cut short";
    // A member of a local is not moved on return by itself; without std::move the frames would be
    // copied.
    return std::move(read.Frames);
  }
  // One acknowledge echoing the request's header.
  ::testing::AssertionResult Acked(const std::vector<TFrame>& r, uint8_t command) {
    if (r.size() != 1) return ::testing::AssertionFailure() << r.size() << " replies";
    if (r[0].Command != command || r[0].Ref != ref || !r[0].Data.empty()) {
      return ::testing::AssertionFailure() << "not an acknowledge of " << int(command);
    }
    return ::testing::AssertionSuccess();
  }
  uint8_t Status(TModClient* c) {
    auto r = Send(c, HC_STATUS, '?');
    EXPECT_EQ(r.size(), 1u);
    // Byte 0 of the reply is the status code. 0xFF stands for a missing or empty reply, which
    // keeps the index off an empty container.
    return r.empty() || r[0].Data.empty() ? 0xFF : static_cast<uint8_t>(r[0].Data[0]);
  }
  // Time passes in steps of 200 ms with one Process after each, so the sum is rounded up:
  // Tick(300) advances 400 ms.
  void Tick(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 200) {
      clock.Advance(200);
      bool idle = true;
      mng->Process(idle);
    }
  }

  // Declared ahead of sd, whose initializer takes it; members are built in declaration order.
  ManualClock clock{1000};
  TPrinterState state;
  TRecordingHooks hooks;
  TImageProcessorStandIn proc;
  TJobsIdMng jobs;
  TSDValuesMng sd{clock};
  TCarOvrMng ovr;
  TempDir dir;
  std::vector<std::string> log;
  TLinkPair linkA, linkB;
  // Declared after everything the environment points at, so it is destroyed before them.
  std::unique_ptr<TClientsMng> mng;
  TModClient* a = nullptr;
  TModClient* b = nullptr;
  uint8_t ref = 0;
};

}  // namespace lumet::test
