// A host module on a manual clock, bound to an in-memory link, and a scripted printer at the
// other end: it parses every frame the host writes with a packet driver of its own and answers
// as the test says. Replies are delivered after the host's send has returned, as a transport
// delivers them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/comm_script.h"
#include "hostcmd/host_module.h"
#include "hostcmd/transfer_commands.h"
#include "platform/clock.h"
#include "protocol/byte_link.h"
#include "protocol/pack_driver.h"

namespace lumet::hosttest {

inline std::string StripTime(const std::string& line) { return line.substr(line.find(' ') + 1); }

class TMemLink : public TByteLink {
 public:
  bool IsOpen() const override { return true; }
  void WriteData(std::string_view data) override { written.emplace_back(data); }
  void Close() override {}
  std::deque<std::string> written;
};

// A request as the printer received it.
struct TReceived {
  uint8_t Sender, Destination, Ref, Command, SubCom;
  std::vector<uint8_t> Data;
};

// A reply frame from the printer.
inline std::string ReplyFrame(uint8_t ref, uint8_t command, uint8_t subcom,
                              const std::vector<uint8_t>& data = {}) {
  TPackDriver d;
  d.FSender = ADDR_PRINTER;
  d.FDestination = ADDR_HOST;
  d.FRef = ref;
  d.FCommand = command;
  d.FSubCom = subcom;
  d.ResetData();
  d.AddBytesInData(data.data(), data.size());
  return d.BuildFrame();
}

class FakeJobQueue : public THostJobQueue {
 public:
  bool GetPrintingJobId(uint32_t& id) override {
    if (!has_job) return false;
    id = job_id;
    return true;
  }
  void SetPrintingItemProcessing() override { states.push_back("processing"); }
  void SetPrintingItemPrinting() override { states.push_back("printing"); }
  bool has_job = true;
  uint32_t job_id = 0x01020304;
  std::vector<std::string> states;
};

class FakePrinterView : public THostPrinterView {
 public:
  struct Entry {
    int index;
    uint32_t id;
    uint8_t state;
    bool operator==(const Entry&) const = default;
  };
  void SetJobIdStatus(int index, uint32_t id, uint8_t state) override {
    entries.push_back({index, id, state});
  }
  void SetPrinterStatus(uint8_t status) override { statuses.push_back(status); }
  std::vector<Entry> entries;
  std::vector<uint8_t> statuses;
};

class HostFixture : public ::testing::Test {
 protected:
  HostFixture() : host(clock) {
    host.SetModuleID('H');
    host.SetTCPLink(&link);
    host.FJobQueue = &queue;
    host.FPrinterView = &view;
    host.FOnModuleLogCom = [this](TModule*, TBaseCommand*, const std::string& text) {
      log.push_back(StripTime(text));
    };
    host.FFatalErrOccurred = [this](TPackDriver*, TErrType, const std::string& text) {
      fatals.push_back(text);
    };
    host.FOnScriptEnd = [this](TModule*) { ++script_ends; };
    peer.FMasterSender = ADDR_PRINTER;
    peer.FGoodSenders.set(ADDR_HOST);
    peer.FSendersReceivers.set(ADDR_HOST);
    peer.FSendersReceivers.set(ADDR_PRINTER);
  }
  ~HostFixture() override { host.SetTCPLink(nullptr); }

  // A clone of the catalogue's prototype named `name`, appended to the module's script.
  TBaseCommand* Add(const std::string& name) {
    TBaseCommand* proto = host.FCommands.GetCommand(name);
    EXPECT_NE(proto, nullptr) << name;
    if (proto == nullptr) return nullptr;
    TBaseCommand* c = host.CloneCommand(proto).release();
    host.FScript->Insert(c);
    return c;
  }
  template <class C>
  C* AddAs(const std::string& name) {
    return dynamic_cast<C*>(Add(name));
  }

  void Remark(const std::string& text) {
    if (auto* r = AddAs<TCom_Prn_Remark>("F_Remark")) r->FRemark->SetParamValue(text);
  }

  // Parses one written frame as the printer does.
  TReceived Parse(const std::string& frame) {
    std::optional<TReceived> got;
    peer.FOnPacketReceived = [&](TPackDriver* d, const TPacket& p) {
      got = TReceived{p.Sender, p.Destination, p.Ref, p.Command, p.SubCom,
                      std::vector<uint8_t>(p.ComData.begin(), p.ComData.begin() + p.DataLen)};
      d->InitPackMng();
    };
    peer.ProcessReceivedChars(frame);
    EXPECT_TRUE(got.has_value()) << "the host wrote a frame the printer cannot parse";
    return got.value_or(TReceived{});
  }

  // Takes every frame the host writes, hands it to `answer` and delivers what it returns (an
  // empty string: no reply) until the host stops writing.
  void Pump(const std::function<std::string(const TReceived&)>& answer, int limit = 100000) {
    for (int i = 0; i < limit && !link.written.empty(); ++i) {
      const std::string frame = link.written.front();
      link.written.pop_front();
      frames_sent.push_back(frame);
      TReceived r = Parse(frame);
      requests.push_back(r);
      const std::string reply = answer(r);
      if (!reply.empty()) host.OnTCPDataReceived(reply);
    }
    ASSERT_TRUE(link.written.empty()) << "the exchange did not end";
  }

  void Tick(uint32_t ms = 200) {
    clock.Advance(ms);
    bool idle = true;
    host.Process(idle);
  }

  std::vector<std::string> ErrorTexts() const {
    std::vector<std::string> out;
    for (const auto& l : host.FLogErrors) out.push_back(StripTime(l));
    return out;
  }
  bool Logged(const std::string& line) const {
    return std::find(log.begin(), log.end(), line) != log.end();
  }

  // The acknowledge of any request: an empty reply on its codes and Ref.
  static std::string Ack(const TReceived& r) { return ReplyFrame(r.Ref, r.Command, r.SubCom); }

  ManualClock clock;
  TMemLink link;
  FakeJobQueue queue;
  FakePrinterView view;
  THostModule host;
  TPackDriver peer;
  std::vector<TReceived> requests;
  std::vector<std::string> frames_sent;
  std::vector<std::string> log;
  std::vector<std::string> fatals;
  int script_ends = 0;
};

}  // namespace lumet::hosttest
