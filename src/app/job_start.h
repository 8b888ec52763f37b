// Starting the queue's jobs on one printer, and what the queue's end events do. The script tab
// hosts it: its 500 ms timer calls QueueStartPrint, its worker thread is the image loader, and
// its LoadAndRunScript runs "transfer", so the end of that run is reported as any run's.
//
// A job goes: the first waiting item is taken, its ".spl" becomes the job's settings, its image
// is loaded into a converter of the job start's own; on the main thread that converter is
// swapped with the host module's and "transfer" is queued, and it runs only if the item is
// still the one being printed. The printer's job list then ends the job (TSpoolMng).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "config/interface_config.h"
#include "config/prn_conf.h"
#include "config/sd_values.h"
#include "hostcmd/host_module.h"
#include "jobs/spool_mng.h"
#include "printdata/image_converter.h"

namespace lumet {

// The queue's printing item as the transfer commands see it.
class TSpoolJobQueue final : public THostJobQueue {
 public:
  explicit TSpoolJobQueue(TSpoolMng& queue) : FQueue(queue) {}
  bool GetPrintingJobId(uint32_t& jobId) override;
  void SetPrintingItemProcessing() override;
  void SetPrintingItemPrinting() override;

 private:
  TSpoolMng& FQueue;
};

// What the job start reads of the script tab and of the printer tab, and the script tab's run.
class TJobStartTabs {
 public:
  virtual ~TJobStartTabs() = default;
  // The script tab's first-connection handshake has ended.
  virtual bool FirstConnectionOver() const = 0;
  // The host module runs a script.
  virtual bool ScriptRunning() const = 0;
  // The printer status the printer tab shows.
  virtual uint8_t PrinterStatus() const = 0;
  // The printer tab's preview window is visible.
  virtual bool PreviewVisible() const = 0;
  // The printer tab's cartridge values, or nil.
  virtual const TSDValuesMng* CartridgeValues() const = 0;
  // The script tab's LoadAndRunScript.
  virtual void LoadAndRunScript(const std::string& name) = 0;
};

// Loads a job image into a converter. In the program it works on a thread of its own; `done`
// then runs on the main thread, with false and the reason when the image could not be loaded.
// The converter is the loader's until `done` runs.
class TJobImageLoader {
 public:
  using TDone = std::function<void(bool ok, const std::string& error)>;
  virtual ~TJobImageLoader() = default;
  virtual void Load(TImageConverter& conv, const std::string& fileName, TDone done) = 0;
};

struct TJobStartPorts {
  THostModule* FModule = nullptr;
  TSpoolMng* FQueue = nullptr;
  TJobStartTabs* FTabs = nullptr;
  TJobImageLoader* FLoader = nullptr;
  // The interface configuration ("DisableCartridgeCheck"); nil checks the cartridge.
  const TInterfaceConfig* FIntf = nullptr;
  // Runs a call later from the message loop.
  std::function<void(std::function<void()>)> FPostQueuedCall;
  std::function<void(const std::string&)> FLog;
};

class TJobStart {
 public:
  // Binds the queue's two end events and makes the queue the module's job queue.
  explicit TJobStart(TJobStartPorts ports);
  // Unbinds what it bound. The owner joins a load under way first: it writes into a converter
  // of this object.
  ~TJobStart();
  TJobStart(const TJobStart&) = delete;
  TJobStart& operator=(const TJobStart&) = delete;

  // Every condition for a start holds: the first connection is over, no job is being sent, the
  // queue is not empty, no script runs, the printer is ready, the preview is hidden, and the
  // cartridge check is disabled or the cartridge is valid, present and enabled. A load still
  // under way also holds the next start back, since it owns the converter.
  bool CanStart() const;
  // The queue timer's tick: with every condition holding, StartPrint is queued.
  void QueueStartPrint();
  // Takes the first waiting item, reads its settings and starts loading its image.
  void StartPrint();
  // The image load of job `jobId` ended (main thread).
  void ImgConvLoadTerminated(uint32_t jobId, bool ok, const std::string& error);

  // The queue's events.
  void OnPrintingTerminated(TSpoolMng& queue);
  void OnRevertedInWait(TSpoolMng& queue);

  bool Printing() const { return FPrinting; }
  const TPrnConf* JobSettings() const { return FPngPrnConf.get(); }

 private:
  void Log(const std::string& line) const;
  void Post(std::function<void()> call);
  // Frees the job's settings, unbinding them from the module first.
  void ReleaseSettings();
  void RunTransfer(uint32_t jobId);
  bool IsPrintingItem(uint32_t jobId);

  TJobStartPorts FPorts;
  TSpoolJobQueue FJobQueue;
  bool FPrinting = false;
  bool FStartQueued = false;
  std::unique_ptr<TPrnConf> FPngPrnConf;
  // The converter the loader fills; swapped with the module's once loaded, so the two page
  // buffers serve job after job.
  std::unique_ptr<TImageConverter> FLoadConv = std::make_unique<TImageConverter>();
  bool FLoading = false;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

}  // namespace lumet
