// A host module on a manual clock with an in-memory link and fakes for every outside link of
// the status commands; the test answers each request as the printer would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/prn_conf.h"
#include "config/sd_values.h"
#include "engine/comm_script.h"
#include "hostcmd/host_module.h"
#include "hostcmd/status_commands.h"
#include "hostcmd/status_links.h"
#include "jobs/jobs_id.h"
#include "platform/clock.h"
#include "protocol/byte_link.h"
#include "protocol/pack_driver.h"
#include "host_registry.h"
#include "test_support.h"

namespace lumet::statustest {

// Drops everything up to the first space. A line with no space comes back whole, because npos + 1
// wraps to 0.
inline std::string StripTime(const std::string& line) { return line.substr(line.find(' ') + 1); }

// Keeps what the host writes as a queue, one entry per WriteData call, for Pump to take from the
// front. The bytes are copied, since the view may not outlive the call.
class MemLink : public TByteLink {
 public:
  bool IsOpen() const override { return true; }
  void WriteData(std::string_view data) override { written.emplace_back(data); }
  void Close() override {}
  std::deque<std::string> written;
};

// A host frame as the printer side sees it. Reply copies the three header bytes back, so an answer
// carries the same reference and command as its request.
struct Request {
  uint8_t Ref = 0, Command = 0, SubCom = 0;
  std::string Data;
};

// Builds a complete printer-to-host frame. Without data it is a bare acknowledgement.
inline std::string Reply(const Request& r, const std::string& data = {}) {
  TPackDriver d;
  d.FSender = ADDR_PRINTER;
  d.FDestination = ADDR_HOST;
  d.FRef = r.Ref;
  d.FCommand = r.Command;
  d.FSubCom = r.SubCom;
  d.SetDataStr(data);
  return d.BuildFrame();
}

// Built from iterators, so zero bytes inside the data are kept.
inline std::string Bytes(const std::string& hex) {
  const auto v = test::FromHex(hex);
  return std::string(v.begin(), v.end());
}

// Stands in for the printer tab. The configuration and cartridge values are handed out as pointers
// to members, so a command's changes can be read here after the run.
class FakeTab : public THostPrinterTab {
 public:
  TPrnConf* GetPrnConf() override { return &conf; }
  void SetAsCurrentPrinterTab() override { ++made_current; }
  void SetIdentityFields(const TPrinterTabIdentity& id) override { identity = id; }
  TSDValuesMng* GetCartridgeValues() override { return &cart; }
  bool GetWiFiAccessPointMode() override { return ap_mode; }
  void GetWiFiStation(std::string& s, std::string& p) override { s = st_ssid, p = st_pwd; }
  void GetWiFiAccessPoint(std::string& s, std::string& p) override { s = ap_ssid, p = ap_pwd; }
  // Picks one of the two passwords by mode and leaves the other untouched.
  void ClearWiFiPassword(bool ap) override { (ap ? ap_pwd : st_pwd).clear(); }
  float GetAlignment() override { return alignment; }
  uint16_t GetSleepMinutes() override { return sleep_minutes; }
  bool GetSleepChoice() override { return sleep_choice; }
  bool GetTurnOffChoice() override { return turnoff_choice; }

  TPrnConf conf;
  int made_current = 0;
  std::optional<TPrinterTabIdentity> identity;
  // Must stay declared before the cartridge values, which are constructed with it.
  ManualClock cart_clock;
  TSDValuesMng cart{cart_clock};
  bool ap_mode = false;
  std::string st_ssid, st_pwd, ap_ssid, ap_pwd;
  float alignment = 0;
  uint16_t sleep_minutes = 0;
  bool sleep_choice = false, turnoff_choice = true;
};

class FakeNotifier : public THostNotifier {
 public:
  void LogMain(const std::string& line) override { main_log.push_back(line); }
  std::string GetBalloonMess(const std::string& text) override {
    return table.GetBalloonMess(text);
  }
  // Stores the text after BalloonHintText has converted it, so tests compare what would be shown.
  void DoBalloonHint(const std::string& text) override { balloons.push_back(BalloonHintText(text)); }
  TBalloonMess table;
  std::vector<std::string> main_log;
  std::vector<std::string> balloons;
};

// An id without a text yields its number, for example 10018 gives "10018", so a test needs to fill
// in only the texts it cares about.
class FakeLang : public THostLangStrings {
 public:
  std::string GetString(int32_t id) const override {
    auto it = texts.find(id);
    return it != texts.end() ? it->second : std::to_string(id);
  }
  std::map<int32_t, std::string> texts;
};

class FakeView : public THostPrinterView {
 public:
  void SetJobIdStatus(int index, uint32_t id, uint8_t state) override {
    jobs.SetItem(index, id, static_cast<TJobIdStatus>(state));
  }
  // Keeps each status in order of arrival, so a test can also see how often it was set.
  void SetPrinterStatus(uint8_t status) override { statuses.push_back(status); }
  TJobsIdMng jobs;
  std::vector<uint8_t> statuses;
};

// Joins the host to its fakes and plays the printer through a second pack driver. A test adds
// commands, calls Run with a function that answers each request, then reads the recorded requests,
// logs and errors.
class StatusFixture : public ::testing::Test {
 protected:
  StatusFixture() : host(test::HostRegistry(), clock) {
    host.SetModuleID('H');
    host.SetTCPLink(&link);
    host.FPrinterView = &view;
    host.FStatusLinks.FPrinterTab = &tab;
    host.FStatusLinks.FNotifier = &notifier;
    host.FStatusLinks.FLangStrings = &lang;
    host.FOnModuleLogCom = [this](TModule*, TBaseCommand*, const std::string& text) {
      log.push_back(StripTime(text));
    };
    host.FFatalErrOccurred = [this](TPackDriver*, TErrType, const std::string& text) {
      fatals.push_back(text);
    };
    host.FOnScriptEnd = [this](TModule*) { ++script_ends; };
    // The peer takes the printer's address and accepts the host as sender, the reverse of the
    // host's own view, so that it can parse the host's frames.
    peer.FMasterSender = ADDR_PRINTER;
    peer.FGoodSenders.set(ADDR_HOST);
    peer.FSendersReceivers.set(ADDR_HOST);
  }
  // Detaches the link while every member still exists; members are destroyed only after this body
  // has run.
  ~StatusFixture() override { host.SetTCPLink(nullptr); }

  // Puts a clone of the registered command into the script, so parameters set by a test never
  // reach the prototype. release() gives up ownership to the script; the returned pointer is only
  // for setting and reading parameters.
  TBaseCommand* Add(const std::string& name) {
    TBaseCommand* proto = host.FCommands.GetCommand(name);
    EXPECT_NE(proto, nullptr) << name;
    if (proto == nullptr) return nullptr;
    TBaseCommand* c = host.CloneCommand(proto).release();
    host.FScript->Insert(c);
    return c;
  }
  // Null when the name is unknown or the command is of another type, so check the result before
  // using it.
  template <class C>
  C* AddAs(const std::string& name) {
    return dynamic_cast<C*>(Add(name));
  }

  // Feeds one frame to the peer and returns the packet its callback captured. If no packet comes
  // out, the test fails and an empty request is returned, so the caller can go on.
  Request Parse(const std::string& frame) {
    std::optional<Request> got;
    peer.FOnPacketReceived = [&](TPackDriver* d, const TPacket& p) {
      got = Request{p.Ref, p.Command, p.SubCom,
                    std::string(reinterpret_cast<const char*>(p.ComData.data()), p.DataLen)};
      d->InitPackMng();
    };
    peer.ProcessReceivedChars(frame);
    EXPECT_TRUE(got.has_value()) << "the host wrote a frame the printer cannot parse";
    return got.value_or(Request{});
  }

  // Runs the script, answering every request with `answer` (empty: no reply).
  void Run(const std::function<std::string(const Request&)>& answer) {
    host.ExecuteScript();
    Pump(answer);
  }
  // An answer may make the host write its next request, so the loop runs until the queue is empty.
  // The limit of 1000 stops a host that never ceases to send.
  void Pump(const std::function<std::string(const Request&)>& answer) {
    for (int i = 0; i < 1000 && !link.written.empty(); ++i) {
      const std::string frame = link.written.front();
      // Taken off before answering, because the answer can add new frames to the same queue.
      link.written.pop_front();
      const Request r = Parse(frame);
      requests.push_back(r);
      const std::string reply = answer(r);
      if (!reply.empty()) host.OnTCPDataReceived(reply);
    }
  }
  // Time moves first, so Process already sees any wait that has run out. Frames written here stay
  // queued until the next Pump.
  void Tick(uint32_t ms = 200) {
    clock.Advance(ms);
    bool idle = true;
    host.Process(idle);
  }
  // Matches the whole line, without its time stamp; part of a line is not enough.
  bool Logged(const std::string& line) const {
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  static std::string Ack(const Request& r) { return Reply(r); }

  // The clock and the fakes come before the host, so they are constructed earlier and destroyed
  // later than the host that points to them.
  ManualClock clock;
  MemLink link;
  FakeView view;
  FakeTab tab;
  FakeNotifier notifier;
  FakeLang lang;
  THostModule host;
  TPackDriver peer;
  std::vector<Request> requests;
  std::vector<std::string> log;
  std::vector<std::string> fatals;
  int script_ends = 0;
};

}  // namespace lumet::statustest
