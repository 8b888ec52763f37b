// A printer side with two host connections, fed frames built by a host-side packet driver, and
// the replies parsed back by one.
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
#include "protocol/byte_link.h"
#include "protocol/pack_driver.h"
#include "printer_replies.h"
#include "test_support.h"

namespace lumet::test {

// A link that keeps what is written to it.
class TCaptureLink : public TByteLink {
 public:
  bool IsOpen() const override { return true; }
  void WriteData(std::string_view data) override { FOut.append(data); }
  void Close() override {}
  std::string FOut;
};

// korvel's hooks, with every call written down and the machine identifier adjustable.
class TRecordingHooks : public TKorvelMachineHooks {
 public:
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
  void Call(const std::string& s) {
    FCalls.push_back(s);
    if (FOnCall) FOnCall(s);
  }
  bool Called(const std::string& prefix) const {
    for (const auto& c : FCalls)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  }

  bool FNoMachine = false;
  std::vector<std::string> FCalls;
  std::function<void(const std::string&)> FOnCall;  // the machine's reaction, if any
};

// Payload written the way a host writes it.
class TPayload {
 public:
  TPayload() { FDrv.ResetData(); }
  TPayload& Byte(uint8_t v) { FDrv.AddByteInData(v); return *this; }
  TPayload& Bool(bool v) { FDrv.AddBoolInData(v); return *this; }
  TPayload& Word(uint16_t v) { FDrv.AddWordInData(v); return *this; }
  TPayload& DWord(uint32_t v) { FDrv.AddDWordInData(v); return *this; }
  TPayload& Real(float v) { FDrv.AddReal4InData(v); return *this; }
  TPayload& Str(const std::string& v) { FDrv.AddStringInData(v); return *this; }
  TPayload& Raw(const std::string& v) {
    FDrv.AddBytesInData(reinterpret_cast<const uint8_t*>(v.data()), v.size());
    return *this;
  }
  std::string Data() const { return FDrv.GetDataStr(); }

 private:
  ManualClock FClock;
  TPackDriver FDrv{FClock};
};

class PrinterSideFixture : public ::testing::Test {
 protected:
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
    a->SetTCPConnection(&linkA);
    b->SetTCPConnection(&linkB);
  }

  TCaptureLink& LinkOf(TModClient* c) { return c == a ? linkA : linkB; }

  // Sends one request from the host behind `c` and returns the replies it produced.
  std::vector<TReply> Send(TModClient* c, uint8_t command, uint8_t sub,
                           const std::string& data = {}) {
    return SendRaw(c, MakeRequest(command, sub, data));
  }
  std::string MakeRequest(uint8_t command, uint8_t sub, const std::string& data) {
    TPackDriver d(clock);
    d.FSender = ADDR_HOST;
    d.FDestination = ADDR_PRINTER;
    d.FRef = ++ref;
    d.FCommand = command;
    d.FSubCom = sub;
    d.ResetData();
    d.AddBytesInData(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    return d.BuildFrame();
  }
  std::vector<TReply> SendRaw(TModClient* c, const std::string& frame) {
    c->ReceiveBytes(frame);
    return Replies(c);
  }
  std::vector<TReply> Replies(TModClient* c) {
    std::string& bytes = LinkOf(c).FOut;
    TParsedReplies parsed = ParsePrinterReplies(clock, bytes);
    EXPECT_TRUE(parsed.EndsOnFrame) << "a reply frame was cut short";
    bytes.clear();
    return std::move(parsed.Replies);
  }
  // One acknowledge echoing the request's header.
  ::testing::AssertionResult Acked(const std::vector<TReply>& r, uint8_t command) {
    if (r.size() != 1) return ::testing::AssertionFailure() << r.size() << " replies";
    if (r[0].Command != command || r[0].Ref != ref || !r[0].Data.empty()) {
      return ::testing::AssertionFailure() << "not an acknowledge of " << int(command);
    }
    return ::testing::AssertionSuccess();
  }
  uint8_t Status(TModClient* c) {
    auto r = Send(c, HC_STATUS, '?');
    EXPECT_EQ(r.size(), 1u);
    return r.empty() || r[0].Data.empty() ? 0xFF : static_cast<uint8_t>(r[0].Data[0]);
  }
  void Tick(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 200) {
      clock.Advance(200);
      bool idle = true;
      mng->Process(idle);
    }
  }

  ManualClock clock{1000};
  TPrinterState state;
  TRecordingHooks hooks;
  TImageProcessorStandIn proc;
  TJobsIdMng jobs;
  TSDValuesMng sd{clock};
  TCarOvrMng ovr;
  TempDir dir;
  std::vector<std::string> log;
  TCaptureLink linkA, linkB;
  std::unique_ptr<TClientsMng> mng;
  TModClient* a = nullptr;
  TModClient* b = nullptr;
  uint8_t ref = 0;
};

}  // namespace lumet::test
