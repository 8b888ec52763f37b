// One run of lumetctl against one printer: the host module with the installation scripts, the
// terminal's printer tab, and the follower that walks a command through its states.
//
// print, per file: wait until the status reads ready (which also takes the printer's lock),
// check the cartridge, load the picture, run "transfer", then read the job list until the job
// is printed, failed, aborted or gone. Any failure ends the whole run with one line and a
// non-zero status; a job is never sent again by itself, since after a lost link nobody knows
// whether the printer already printed it.
//
// The owner attaches the link, reports a lost link to OnLinkLost and calls Tick every 200 ms;
// everything runs on that one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/cli_args.h"
#include "cli/cli_tab.h"
#include "config/prn_conf.h"
#include "engine/script_dir.h"
#include "hostcmd/host_module.h"
#include "platform/clock.h"
#include "platform/picture_loader.h"
#include "protocol/byte_link.h"

namespace lumet {

enum TCliState : uint8_t {
  CLS_IDLE,        // not started
  CLS_IDENTIFY,    // "GetPrinterInfo"
  CLS_STATUS,      // "CheckStatus" for the status command
  CLS_RUN,         // a script named on the command line
  CLS_WAIT_READY,  // "CheckStatus" until the printer is ready
  CLS_CARTRIDGE,   // "ReloadCartridge"
  CLS_TRANSFER,    // "transfer"
  CLS_FOLLOW,      // "CheckStatus" until the job has an end
  CLS_DONE,
  CLS_FAILED,
};

const char* CliStateName(TCliState state);

// Exit statuses: 0 done, 1 the printer or a job failed, 2 a wrong command line.
constexpr int CLI_EXIT_OK = 0;
constexpr int CLI_EXIT_FAILED = 1;
constexpr int CLI_EXIT_USAGE = 2;

class TCliSession {
 public:
  TCliSession(TCliOptions options, std::filesystem::path scriptsDir, TCliOutput& out,
              Clock& clock, PictureLoader* loader, std::function<uint32_t()> random);
  ~TCliSession();
  TCliSession(const TCliSession&) = delete;
  TCliSession& operator=(const TCliSession&) = delete;

  // The printer's link (not owned; Attach(nullptr) before it goes). Its received bytes are
  // bound to OnData.
  void Attach(TByteLink* link);
  // Begins the command. A setting that cannot be applied ends the run at once.
  void Start();
  // The processing tick: time-outs, retries, polling.
  void Tick();
  // Bytes from the printer.
  void OnData(std::string_view data);
  // The link ended by itself; `connected` tells whether the transport knows it stood (bytes
  // received also tell).
  void OnLinkLost(const std::string& reason, bool connected);

  bool Finished() const { return FState == CLS_DONE || FState == CLS_FAILED; }
  int ExitStatus() const { return FExitStatus; }
  TCliState State() const { return FState; }
  // The job being printed (0 before the first).
  uint32_t JobId() const { return FJob.FJobId; }
  THostModule& Module() { return FModule; }
  // Raised once when the run has ended.
  std::function<void()> FOnFinished;

 private:
  enum class TScriptOutcome : uint8_t { None, Running, Ended, Fatal };

  void Advance();
  bool RunScript(const std::string& name);
  void OnScriptEnded();
  void BeginJob();
  void CheckReady();
  void CheckCartridge();
  void StartTransfer();
  void CheckJob();
  void ShowIdentity();
  void ShowStatus();
  bool ChooseSettings();
  bool ApplySettings(TPrnConf& conf);
  static std::string FormatSeconds(uint64_t ms);
  void ShowProgress();
  void Fail(const std::string& text);
  void Finish();
  uint64_t Now() const { return FClock.TickCount64(); }
  std::string Waiting() const;

  TCliOptions FOptions;
  std::filesystem::path FScriptsDir;
  TCliOutput& FOut;
  Clock& FClock;
  std::function<uint32_t()> FRandom;
  TScriptDir FScripts;
  TCliPrinterView FView;
  TCliJobQueue FJob;
  TCliPrinterTab FTab;
  TCliLangStrings FLang;
  TCliNotifier FNotifier;
  THostModule FModule;
  TPrnConfMng FConfMng;                   // the stored configuration, once loaded
  std::unique_ptr<TPrnConf> FDefaultConf;  // the creation defaults otherwise
  TPrnConf* FJobConf = nullptr;

  TCliState FState = CLS_IDLE;
  int FExitStatus = CLI_EXIT_FAILED;
  TScriptOutcome FOutcome = TScriptOutcome::None;
  TErrType FFatalType = ET_NONE;
  std::string FScriptName;
  std::string FFatalText;
  bool FPollDue = false;
  bool FReceived = false;  // the printer has sent something
  bool FInAdvance = false;
  uint64_t FDeadline = 0;
  size_t FFile = 0;
  std::optional<uint8_t> FShownStatus;
  uint64_t FTransferStart = 0;
  uint64_t FLastProgress = 0;
};

}  // namespace lumet
