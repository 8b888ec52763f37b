// Stand-ins for the script tab and the printer tab around the job start: they answer its
// conditions from public fields, run scripts on the host module, forward every status the host
// commands report to the queue's StatusChanged, and hand a "transfer" run that ended early to
// the queue's TransferEndedEarly, as the two tabs will.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/job_start.h"
#include "hostcmd/host_module.h"
#include "jobs/jobs_id.h"
#include "jobs/spool_mng.h"
#include "platform/clock.h"
#include "protocol/host_wire.h"
#include "spool_items.h"

namespace lumet::test {

// The printer tab as the queue sees it: its settings, no stored prints.
class TQueueOwnerTab final : public TSpoolPrinterTab {
 public:
  TPrnConf& PrnConf() override { return FConf; }
  int32_t StoredPrints() const override { return 0; }
  int32_t StoredPrintsCapacity() const override { return 0; }
  void RaiseStoredPrints() override {}
  TPrnConf FConf;
};

class TQueueTabs final : public TJobStartTabs, public THostPrinterView {
 public:
  // `module` may be nil: scripts are then only recorded.
  TQueueTabs(THostModule* module, TSpoolMng& queue) : FModule(module), FQueue(queue) {
    FCart.Valid = FCart.SmartCardPresent = FCart.Enabled = true;
    if (FModule == nullptr) return;
    FModule->FPrinterView = this;
    FModule->FFatalErrOccurred = [this](TPackDriver*, TErrType, const std::string& text) {
      FFatal.push_back(text);
      if (FRunningName == "transfer") {
        FRunningName.clear();
        FQueue.TransferEndedEarly(FJobs);
      }
    };
    FModule->FOnScriptEnd = [this](TModule*) { FRunningName.clear(); };
  }
  ~TQueueTabs() override {
    if (FModule == nullptr) return;
    FModule->FPrinterView = nullptr;
    FModule->FFatalErrOccurred = nullptr;
    FModule->FOnScriptEnd = nullptr;
  }

  bool FirstConnectionOver() const override { return FFirstOver; }
  bool ScriptRunning() const override {
    return FModule != nullptr ? FModule->FRunning : FRunningFlag;
  }
  uint8_t PrinterStatus() const override { return FStatus; }
  bool PreviewVisible() const override { return FPreview; }
  const TSDValuesMng* CartridgeValues() const override { return &FCart; }
  void LoadAndRunScript(const std::string& name) override {
    FRuns.push_back(name);
    if (FModule == nullptr) return;
    FRunningName = name;
    FModule->LoadAndRunScript(name);
  }

  void SetJobIdStatus(int index, uint32_t jobId, uint8_t state) override {
    FJobs.SetItem(index, jobId, static_cast<TJobIdStatus>(state));
  }
  void SetPrinterStatus(uint8_t status) override {
    FStatus = status;
    FQueue.StatusChanged(FJobs, status);
  }

  THostModule* FModule;
  TSpoolMng& FQueue;
  bool FFirstOver = true;
  bool FRunningFlag = false;  // without a module
  uint8_t FStatus = PS_READY;
  bool FPreview = false;
  ManualClock FCartClock;
  TSDValuesMng FCart{FCartClock};
  TJobsIdMng FJobs;
  std::vector<std::string> FRuns;   // every script run asked for, oldest first
  std::vector<std::string> FFatal;  // every fatal error text
  std::string FRunningName;
};

// The job start's ports: the module, the queue, these tabs, the loader and the interface
// configuration; queued calls and log lines go where the test says.
inline TJobStartPorts JobStartPortsOver(THostModule& module, TSpoolMng& queue, TQueueTabs& tabs,
                                        TJobImageLoader& loader, const TInterfaceConfig& intf,
                                        std::function<void(std::function<void()>)> post,
                                        std::function<void(const std::string&)> log) {
  TJobStartPorts ports;
  ports.FModule = &module;
  ports.FQueue = &queue;
  ports.FTabs = &tabs;
  ports.FLoader = &loader;
  ports.FIntf = &intf;
  ports.FPostQueuedCall = std::move(post);
  ports.FLog = std::move(log);
  return ports;
}

}  // namespace lumet::test
