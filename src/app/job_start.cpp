/*
 * Takes a waiting job from the print queue to the printer's "transfer" script. QueueStartPrint
 * posts StartPrint, which reads the job's settings and loads its image; ImgConvLoadTerminated
 * hands the image to the module and posts RunTransfer. The job can be taken back between these
 * steps, so the later ones look it up again by id. FPrinting blocks further starts until the load
 * fails or the queue reports the job ended or reverted.
 */
#include "app/job_start.h"

#include <utility>

#include "protocol/host_wire.h"

namespace lumet {

bool TSpoolJobQueue::GetPrintingJobId(uint32_t& jobId) {
  const TSpoolItem* item = FQueue.SpoolItemPrinting();
  if (item == nullptr) return false;
  jobId = item->FUniqueID;
  return true;
}

void TSpoolJobQueue::SetPrintingItemProcessing() {
  if (TSpoolItem* item = FQueue.SpoolItemPrinting()) item->SetStatus(SI_PROCESSING);
}

void TSpoolJobQueue::SetPrintingItemPrinting() {
  if (TSpoolItem* item = FQueue.SpoolItemPrinting()) item->SetStatus(SI_PRINTING);
}

// ---------------------------------------------------------------------------------------------

TJobStart::TJobStart(TJobStartPorts ports) : FPorts(std::move(ports)), FJobQueue(*FPorts.FQueue) {
  FPorts.FQueue->FOnPrintingTerminated = [this](TSpoolMng& q) { OnPrintingTerminated(q); };
  FPorts.FQueue->FOnRevertedInWait = [this](TSpoolMng& q) { OnRevertedInWait(q); };
  FPorts.FModule->FJobQueue = &FJobQueue;
}

TJobStart::~TJobStart() {
  // Goes first: posted calls and load results still under way find their weak handle empty and do
  // nothing.
  FAlive.reset();
  FPorts.FQueue->FOnPrintingTerminated = nullptr;
  FPorts.FQueue->FOnRevertedInWait = nullptr;
  if (FPorts.FModule->FJobQueue == &FJobQueue) FPorts.FModule->FJobQueue = nullptr;
  ReleaseSettings();
}

void TJobStart::Log(const std::string& line) const {
  if (FPorts.FLog) FPorts.FLog(line);
}

void TJobStart::Post(std::function<void()> call) {
  // Without a queue the call runs at once, inside the caller.
  if (!FPorts.FPostQueuedCall) {
    call();
    return;
  }
  FPorts.FPostQueuedCall([alive = std::weak_ptr<bool>(FAlive), call = std::move(call)] {
    if (alive.lock()) call();
  });
}

bool TJobStart::CanStart() const {
  const TJobStartTabs& tabs = *FPorts.FTabs;
  if (!tabs.FirstConnectionOver() || FPrinting || FLoading) return false;
  if (FPorts.FQueue->GetItemsCount() == 0 || tabs.ScriptRunning()) return false;
  if (tabs.PrinterStatus() != PS_READY || tabs.PreviewVisible()) return false;
  // With the check disabled the cartridge values are not looked at; without an interface
  // configuration they are required.
  if (FPorts.FIntf != nullptr && FPorts.FIntf->FDisableCartridgeCheck) return true;
  const TSDValuesMng* cart = tabs.CartridgeValues();
  return cart != nullptr && cart->Valid && cart->SmartCardPresent && cart->Enabled;
}

void TJobStart::QueueStartPrint() {
  if (FStartQueued || !CanStart()) return;
  // Set before Post, since StartPrint may run inside it and clears the flag; set afterwards, it
  // would stay true and block later starts.
  FStartQueued = true;
  Post([this] { StartPrint(); });
}

void TJobStart::StartPrint() {
  FStartQueued = false;
  // The tabs may have changed since the start was queued.
  if (!CanStart()) return;
  TSpoolMng& queue = *FPorts.FQueue;
  TSpoolItem* item = queue.GetFirstToPrint();
  if (item == nullptr) return;

  // The module must let go of the previous settings before the assignment below frees them.
  ReleaseSettings();
  std::string problem;
  FPngPrnConf = ReadJobSettings(SplOfJob(item->FFileName), problem);
  if (FPngPrnConf == nullptr) {
    Log("Print queue: job " + std::to_string(item->FUniqueID) + " (" + item->FItemName +
        ") goes with the printer's own settings: " + problem + ".");
  }
  FPorts.FModule->FPngPrnConf = FPngPrnConf.get();

  // Status and flags are set before Load, so that a loader answering at once already finds the job
  // as loading.
  item->SetStatus(SI_LOADING);
  FPrinting = true;
  FLoading = true;
  const uint32_t id = item->FUniqueID;
  FPorts.FLoader->Load(*FLoadConv, item->FFileName,
                       [this, alive = std::weak_ptr<bool>(FAlive), id](bool ok,
                                                                       const std::string& error) {
                         if (alive.lock()) ImgConvLoadTerminated(id, ok, error);
                       });
}

bool TJobStart::IsPrintingItem(uint32_t jobId) {
  const TSpoolItem* item = FPorts.FQueue->SpoolItemPrinting();
  return item != nullptr && item->FUniqueID == jobId && item->FStatus == SI_LOADING;
}

void TJobStart::ImgConvLoadTerminated(uint32_t jobId, bool ok, const std::string& error) {
  // Cleared for a stale result too. Until then CanStart refuses, so a job taken back during its
  // load cannot lead to a second load into the same FLoadConv.
  FLoading = false;
  const bool current = IsPrintingItem(jobId);
  if (!ok) {
    if (!current) {
      Log("Print queue: the image of job " + std::to_string(jobId) +
          ", no longer being sent, could not be loaded (" + error + ")");
      return;
    }
    // Left as it was, the item would hold the queue for good.
    FPorts.FQueue->DropUnloadableItem(FPorts.FQueue->SpoolItemPrinting(), error);
    FPrinting = false;
    ReleaseSettings();
    return;
  }
  if (!current) {
    Log("Print queue: job " + std::to_string(jobId) +
        " was taken back while its image loaded; it is not sent now");
    return;
  }
  // The loaded converter goes to the module, and the one it gives back serves the next load. This
  // comes after the check above, so the image of a job taken back never reaches the module.
  FLoadConv = FPorts.FModule->SwapImageConverter(std::move(FLoadConv));
  Post([this, jobId] { RunTransfer(jobId); });
}

void TJobStart::RunTransfer(uint32_t jobId) {
  if (!IsPrintingItem(jobId)) {
    Log("Print queue: job " + std::to_string(jobId) +
        " was taken back before its transfer; it is not sent now");
    return;
  }
  FPorts.FTabs->LoadAndRunScript("transfer");
}

void TJobStart::ReleaseSettings() {
  // Cleared before the reset so the module keeps no dangling pointer, and left alone if it points
  // to other settings.
  if (FPorts.FModule->FPngPrnConf == FPngPrnConf.get()) FPorts.FModule->FPngPrnConf = nullptr;
  FPngPrnConf.reset();
}

void TJobStart::OnPrintingTerminated(TSpoolMng&) {
  FPrinting = false;
  ReleaseSettings();
}

// FLoading is not touched here: a load still running ends in ImgConvLoadTerminated, which clears
// it.
void TJobStart::OnRevertedInWait(TSpoolMng& queue) {
  FPrinting = false;
  ReleaseSettings();
  queue.ResetQueue();
  queue.QueueUpdateSpoolerGrid();
}

}  // namespace lumet
