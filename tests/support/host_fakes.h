// Stand-ins for what the host commands reach outside the link: the print queue, the printer
// tab and its view, the update package, the languages and the main form. Each answers from
// public fields the test sets and records every call in a public field, oldest first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/prn_conf.h"
#include "config/sd_values.h"
#include "hostcmd/host_module.h"
#include "hostcmd/status_links.h"
#include "jobs/jobs_id.h"
#include "platform/clock.h"
#include "protocol/host_wire.h"

namespace lumet::test {

class TFakeJobQueue : public THostJobQueue {
 public:
  bool GetPrintingJobId(uint32_t& id) override {
    if (!FHasJob) return false;
    id = FJobId;
    return true;
  }
  void SetPrintingItemProcessing() override { FStates.push_back("processing"); }
  void SetPrintingItemPrinting() override { FStates.push_back("printing"); }

  bool FHasJob = true;
  uint32_t FJobId = 0x01020304;
  std::vector<std::string> FStates;  // "processing", "printing"
};

// Keeps every job entry it is given both as a call and in a job list, as the tab shows them.
class TFakePrinterView : public THostPrinterView {
 public:
  struct TEntry {
    int index;
    uint32_t id;
    uint8_t state;
    bool operator==(const TEntry&) const = default;
  };
  void SetJobIdStatus(int index, uint32_t id, uint8_t state) override {
    FEntries.push_back({index, id, state});
    FJobs.SetItem(index, id, static_cast<TJobIdStatus>(state));
  }
  void SetPrinterStatus(uint8_t status) override { FStatuses.push_back(status); }

  std::vector<TEntry> FEntries;
  TJobsIdMng FJobs;
  std::vector<uint8_t> FStatuses;
};

// An update package held in memory, handed out in chunks as the update manager does.
class TFakeUpdateSource : public THostUpdateSource {
 public:
  bool GetTransferData(uint32_t& size, int32_t& chunks, int32_t& mainVersion) override {
    if (!FPresent) return false;
    size = static_cast<uint32_t>(FFile.size());
    chunks = static_cast<int32_t>((FFile.size() + FILE_CHUNK_BYTES - 1) / FILE_CHUNK_BYTES);
    FTotal = chunks;
    FNext = 0;
    mainVersion = FVersion;
    return true;
  }
  TChunkResult GetTransferChunk(int32_t& chunkNum, std::vector<uint8_t>& data) override {
    if (FNext >= FTotal) return TChunkResult::Done;
    if (FNext == FFailAt) return TChunkResult::ReadError;
    const size_t from = static_cast<size_t>(FNext) * FILE_CHUNK_BYTES;
    const size_t to = std::min(FFile.size(), from + FILE_CHUNK_BYTES);
    data.assign(FFile.begin() + static_cast<long>(from), FFile.begin() + static_cast<long>(to));
    chunkNum = FNext++;
    return TChunkResult::Chunk;
  }
  bool TransferTerminated() const override { return FNext >= FTotal; }

  bool FPresent = true;
  std::string FFile;
  int32_t FVersion = 73;
  int32_t FFailAt = -1;  // the chunk whose read fails
  int32_t FTotal = 0;
  int32_t FNext = 0;
};

class TFakePrinterTab : public THostPrinterTab {
 public:
  TPrnConf* GetPrnConf() override { return &FConf; }
  void SetAsCurrentPrinterTab() override { ++FMadeCurrent; }
  void SetIdentityFields(const TPrinterTabIdentity& id) override { FIdentity = id; }
  TSDValuesMng* GetCartridgeValues() override { return &FCart; }
  bool GetWiFiAccessPointMode() override { return FApMode; }
  void GetWiFiStation(std::string& s, std::string& p) override { s = FStSsid, p = FStPwd; }
  void GetWiFiAccessPoint(std::string& s, std::string& p) override { s = FApSsid, p = FApPwd; }
  void ClearWiFiPassword(bool ap) override { (ap ? FApPwd : FStPwd).clear(); }
  float GetAlignment() override { return FAlignment; }
  uint16_t GetSleepMinutes() override { return FSleepMinutes; }
  bool GetSleepChoice() override { return FSleepChoice; }
  bool GetTurnOffChoice() override { return FTurnOffChoice; }

  TPrnConf FConf;
  int FMadeCurrent = 0;
  std::optional<TPrinterTabIdentity> FIdentity;
  ManualClock FCartClock;
  TSDValuesMng FCart{FCartClock};
  bool FApMode = false;
  std::string FStSsid, FStPwd, FApSsid, FApPwd;
  float FAlignment = 0;
  uint16_t FSleepMinutes = 0;
  bool FSleepChoice = false;
  bool FTurnOffChoice = true;
};

// A text for each number the test gives one; the number itself for the others.
class TFakeLangStrings : public THostLangStrings {
 public:
  std::string GetString(int32_t id) const override {
    const auto it = FTexts.find(id);
    return it != FTexts.end() ? it->second : std::to_string(id);
  }
  std::map<int32_t, std::string> FTexts;
};

class TFakeNotifier : public THostNotifier {
 public:
  void LogMain(const std::string& line) override { FMainLog.push_back(line); }
  std::string GetBalloonMess(const std::string& text) override {
    return FTable.GetBalloonMess(text);
  }
  // The balloon as it would show.
  void DoBalloonHint(const std::string& text) override {
    FBalloons.push_back(BalloonHintText(text));
  }
  TBalloonMess FTable;
  std::vector<std::string> FMainLog;
  std::vector<std::string> FBalloons;
};

}  // namespace lumet::test
