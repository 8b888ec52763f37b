// How the queue learns from the printer that a job ended, and what an early end of its
// "transfer" means.
#include <string>

#include "jobs/spool_mng.h"
#include "protocol/host_wire.h"

namespace lumet {

namespace {

bool Finished(TJobIdStatus s) { return s == JS_PRINTED || s == JS_ABORTED || s == JS_FAIL; }

}  // namespace

void TSpoolMng::StatusChanged(const TJobsIdMng& jobs, uint8_t printerStatus) {
  if (FSpoolItemPrinting == nullptr) return;
  bool present = false;
  for (int i = 0; i < jobs.Count(); ++i) {
    const TJobIdItem& entry = jobs.Item(i);
    TSpoolItem* item = GetItemWithUniqueID(entry.FUniqueID);
    if (item == nullptr) continue;
    if (Finished(entry.FStatus)) {
      const bool wasPrinting = item == FSpoolItemPrinting;
      Log("Print queue: job " + std::to_string(entry.FUniqueID) + " (" + item->FItemName +
          "): the printer reports it " + JobStateText(entry.FStatus) + "; it leaves the queue");
      RemoveSpoolItem(item);
      // Only the end of the job being printed frees the start of the next one: an entry of a
      // job that left long ago must not clear it while another one prints.
      if (wasPrinting && FOnPrintingTerminated) FOnPrintingTerminated(*this);
      if (FSpoolItemPrinting == nullptr) return;
    } else if (item == FSpoolItemPrinting) {
      present = true;
    }
  }
  TSpoolItem* printing = FSpoolItemPrinting;
  if (printerStatus != PS_READY) {
    if (!present) {
      Log("Print queue: job " + std::to_string(printing->FUniqueID) + " (" +
          printing->FItemName + ") is not in the busy printer's job list and waits again");
      if (FOnRevertedInWait) FOnRevertedInWait(*this);
    }
    return;
  }
  if (printing->FStatus == SI_PROCESSING || printing->FStatus == SI_PRINTING) {
    Log("Print queue: job " + std::to_string(printing->FUniqueID) + " (" + printing->FItemName +
        ") ended: the printer is ready");
    RemoveSpoolItem(printing);
    if (FOnPrintingTerminated) FOnPrintingTerminated(*this);
  }
}

bool TSpoolMng::TransferEndedEarly(const TJobsIdMng& jobs) {
  TSpoolItem* item = FSpoolItemPrinting;
  if (item == nullptr) return false;
  const TJobIdItem* entry = jobs.GetUniqueID(item->FUniqueID);
  // Once the start went out, or the printer took the job past receiving it, sending it again
  // could print it twice: the job list tells how it ends.
  if (item->FStatus == SI_PRINTING || (entry != nullptr && entry->FStatus != JS_RECEIVING)) {
    Log("Print queue: the transfer of job " + std::to_string(item->FUniqueID) + " (" +
        item->FItemName + ") ended early; the printer's job list tells how it ends");
    return false;
  }
  Log("Print queue: the transfer of job " + std::to_string(item->FUniqueID) + " (" +
      item->FItemName + ") ended early; it waits to be sent again");
  ResetQueue();
  if (FOnRevertedInWait) FOnRevertedInWait(*this);
  return true;
}

void TSpoolMng::DropUnloadableItem(TSpoolItem* item, const std::string& reason) {
  if (item == nullptr || GetItemWithUniqueID(item->FUniqueID) != item) return;
  Log("Print queue: the job image \"" + item->FFileName + "\" cannot be loaded (" + reason +
      "); the job leaves the queue and its files stay in the spool folder.");
  FSkippedPages.insert(item->FFileName);
  // Its files are kept: the user may still want to look at them.
  item->FRemoveAfterPrint = false;
  RemoveSpoolItem(item);
}

}  // namespace lumet
