// The machine behind the simulated printer's dispatcher. It answers the machine hooks the way
// the controller's machine module would, but every motion is a timer: a print holds the
// machine in "ds_Do_Print" for the print time, a cleaning script keeps it busy for the script
// time, and an update walks through the install states. Time comes from a Clock and moves
// on Process, so the whole machine runs under a ManualClock in tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/cart_override.h"
#include "config/sd_values.h"
#include "jobs/jobs_id.h"
#include "jobs/stored_prints.h"
#include "printerside/image_proc_link.h"
#include "printerside/machine_hooks.h"
#include "printerside/mod_client.h"
#include "printerside/printer_state.h"
#include "protocol/byte_link.h"
#include "sim/sim_options.h"
#include "update/update_history.h"

namespace lumet {

class Clock;

// The file under --state-dir that keeps the update history across restarts.
constexpr const char* SIM_HISTORY_FILE = "update-history.bin";

// The name under which the machine prints; the dispatcher reports status 1 while it runs.
constexpr const char* SIM_PRINT_SCRIPT = "ds_Do_Print";

// A printed job's image: the received plate cut to the announced size, one bit a pixel,
// rows of (width + 7) / 8 bytes, most significant bit leftmost, 1 = ink.
struct TSimJobImage {
  uint32_t FJobId = 0;
  int FWidth = 0;
  int FHeight = 0;
  std::vector<uint8_t> FBits;

  int Stride() const { return (FWidth + 7) / 8; }
  bool Ink(int x, int y) const {
    return (FBits[static_cast<size_t>(y) * Stride() + x / 8] >> (7 - x % 8)) & 1;
  }
};

// The package version a received file name carries ("-?[0-9]{1,10}.bin", the decimal main
// version as a 32-bit word). False for a name whose number does not fit in 32 bits.
bool VersionFromPackageName(const std::string& fileName, uint32_t& version);

class TSimMachine : public TMachineHooks {
 public:
  // `dataRoot` is the simulator's own folder: received packages are stored below it.
  TSimMachine(const TSimOptions& options, Clock& clock, std::filesystem::path dataRoot,
              TLogFunc log);

  // What the dispatcher needs, all pointing into this machine.
  TModClientEnv Env();

  // Advances the timers: called on the processing tick, before the clients are processed.
  void Process();

  bool Printing() const { return FPrinting; }
  bool Installing() const { return FState.FInstStat != IS_NONE; }

  // --- hooks ---
  void GetMachineData(std::string& id, int32_t& code, int32_t& version) override;
  void LoadAndRunScript(const std::string& name) override;
  void LoadPkg(const std::filesystem::path& package) override;
  void InstallPackage() override;
  void StartPrint() override;
  void ConnectWifi(const std::string& ssid, const std::string& password,
                   bool accessPoint) override;
  void SaveIniFile() override {}
  void SaveExtraIni() override {}
  void ResetSleepTimer() override {}
  void SaveLastDisplayLang() override {}
  void SaveCartInfos(const std::vector<std::string>& lines) override;

  TPrinterState FState;
  TImageProcessorStandIn FProc;
  TJobsIdMng FJobs;
  // A job that arrives with the store flag is kept here under its name once it prints.
  TStoredPrintMng FStored;
  TSDValuesMng FSD;
  TCarOvrMng FCarOvr;
  // Every installed package, oldest first; kept in SIM_HISTORY_FILE under --state-dir.
  TUpdateHistoryMng FHistory;
  // Receives every printed job's image; false when it could not be kept (logged).
  std::function<bool(const TSimJobImage&)> FOnJobPrinted;

 private:
  void SetUpCartridge();
  void FailJob(TJobIdItem& job, const std::string& why);
  void FinishPrint();
  void StepInstall();
  void LoadHistory();
  void SaveHistory();
  void Log(const std::string& line) const;
  uint64_t Now() const;

  TSimOptions FOptions;
  Clock* FClock;
  std::filesystem::path FDataRoot;
  TLogFunc FLog;

  bool FFailNext = false;
  uint64_t FBusyUntil = 0;
  bool FBusyFault = false;

  bool FPrinting = false;
  uint64_t FPrintEnd = 0;
  uint32_t FPrintJob = 0;
  TSimJobImage FPrintImage;

  bool FScriptRunning = false;
  uint64_t FScriptEnd = 0;

  std::filesystem::path FPackage;
  uint32_t FInstallVersion = 0;
  uint64_t FInstallNext = 0;
};

// Text a host sent, made safe for a log line: bytes outside printable ASCII become \xNN.
std::string PrintableText(const std::string& text);

}  // namespace lumet
