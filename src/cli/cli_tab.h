// lumetctl's side of what the host commands report to: the printer tab, the print queue and the
// main form, made for a terminal. Results land in plain fields the job follower reads; what a
// person should see goes through TCliOutput.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "config/prn_conf.h"
#include "config/sd_values.h"
#include "hostcmd/host_module.h"
#include "hostcmd/status_links.h"
#include "jobs/jobs_id.h"

namespace lumet {

// Result lines go to standard output, the one failure line to standard error. A progress line
// is rewritten in place on a terminal and not written at all elsewhere, so a log stays clean.
class TCliOutput {
 public:
  virtual ~TCliOutput() = default;
  virtual void Line(const std::string& text) = 0;
  virtual void Error(const std::string& text) = 0;
  virtual void Progress(const std::string& text) = 0;
  // Log lines of the commands (only asked for with --verbose).
  virtual void Log(const std::string& text) = 0;
};

// The status byte and the job list of the last status reply.
class TCliPrinterView : public THostPrinterView {
 public:
  void SetJobIdStatus(int index, uint32_t jobId, uint8_t state) override;
  void SetPrinterStatus(uint8_t status) override;

  TJobsIdMng FJobs;
  std::optional<uint8_t> FStatus;  // none until a reply came
};

// The one job lumetctl is printing.
class TCliJobQueue : public THostJobQueue {
 public:
  bool GetPrintingJobId(uint32_t& jobId) override;
  void SetPrintingItemProcessing() override;
  void SetPrintingItemPrinting() override;

  bool FHasJob = false;
  uint32_t FJobId = 0;
  bool FImageSent = false;  // every chunk is out
  bool FStarted = false;    // the printer acknowledged the start
  std::function<void()> FOnImageSent;
};

// The printer tab: the settings being sent, the identity, the cartridge values. The Wi-Fi
// fields are empty: lumetctl sends no network secret.
class TCliPrinterTab : public THostPrinterTab {
 public:
  explicit TCliPrinterTab(Clock& clock);
  TPrnConf* GetPrnConf() override { return FConf; }
  void SetAsCurrentPrinterTab() override {}
  void SetIdentityFields(const TPrinterTabIdentity& identity) override { FIdentity = identity; }
  TSDValuesMng* GetCartridgeValues() override { return &FCart; }
  bool GetWiFiAccessPointMode() override { return false; }
  void GetWiFiStation(std::string& ssid, std::string& password) override;
  void GetWiFiAccessPoint(std::string& ssid, std::string& password) override;
  void ClearWiFiPassword(bool) override {}
  float GetAlignment() override { return FIdentity ? FIdentity->Alignment : 0.0f; }
  uint16_t GetSleepMinutes() override { return FIdentity ? FIdentity->MinutesToSleep : 0; }
  bool GetSleepChoice() override { return FIdentity && FIdentity->SleepChoice; }
  bool GetTurnOffChoice() override { return !GetSleepChoice(); }

  TPrnConf* FConf = nullptr;  // not owned
  std::optional<TPrinterTabIdentity> FIdentity;
  TSDValuesMng FCart;
  int FCartReplies = 0;  // cartridge replies that were read
};

// No language is loaded: a text is its number.
class TCliLangStrings : public THostLangStrings {
 public:
  std::string GetString(int32_t id) const override { return std::to_string(id); }
};

class TCliNotifier : public THostNotifier {
 public:
  TCliNotifier(TCliOutput& out, bool verbose) : FOut(out), FVerbose(verbose) {}
  void LogMain(const std::string& line) override;
  std::string GetBalloonMess(const std::string& text) override { return FBalloons.GetBalloonMess(text); }
  void DoBalloonHint(const std::string& text) override;

 private:
  TCliOutput& FOut;
  bool FVerbose;
  TBalloonMess FBalloons;
};

// "ready", "printing", ... ; a value without a name shows as its number.
std::string PrinterStatusText(uint8_t status);
// "1.23 MB/s", "412.0 kB/s", "900 B/s".
std::string FormatRate(double bytesPerSecond);
// "chunks 12/40, 48.9 kB, 1.21 MB/s" for a transfer that has sent `bytes` in `ms`.
std::string TransferProgressText(int sent, int total, uint64_t bytes, uint64_t ms);

}  // namespace lumet
