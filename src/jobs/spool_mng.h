// The print queue of one printer: a view of the spool folder, where pages arrive as ".png" and
// jobs wait as a ".bmp" (the processed image) with a ".spl" beside it (the printer's settings
// for that job). The folder is the queue, so it outlives a restart or a crash; the items here
// are rebuilt from it.
//
// Every printer's queue looks at the same folder, so three rules keep jobs apart and whole:
// - a queue adopts a ".bmp" only when its ".spl" carries its printer's serial;
// - a page is taken by renaming it to a claim that no listing matches, so two queues cannot
//   both take it, and the claim is named after the job it becomes, so recovery can finish or
//   undo an interrupted take exactly;
// - files go in through the atomic writer, ".spl" before ".bmp", and come out ".bmp" first,
//   so no ".bmp" is ever seen without its settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/lang_strings.h"
#include "config/prn_conf.h"
#include "jobs/jobs_id.h"
#include "jobs/preview_processor.h"
#include "jobs/spool_item.h"
#include "platform/clock.h"
#include "platform/result.h"

namespace lumet {

// The preview window. The queue hands it a processed page to show; the user's print or abort
// comes back through PrintProcessedFromPreview or AbortFromPreview.
class TSpoolPreviewWindow {
 public:
  virtual ~TSpoolPreviewWindow() = default;
  virtual bool IsVisible() const = 0;
  // Shows the window for `queue` and brings it to the top.
  virtual void ShowPreview(TSpoolMng& queue) = 0;
};

// The store-print dialog: the name the user confirmed, or nothing when cancelled.
class TSpoolStoreDialog {
 public:
  virtual ~TSpoolStoreDialog() = default;
  virtual std::optional<std::string> Ask() = 0;
};

// What the queue needs of the printer tab.
class TSpoolPrinterTab {
 public:
  virtual ~TSpoolPrinterTab() = default;
  virtual TPrnConf& PrnConf() = 0;
  // Prints stored at the printer and how many it can hold, as the printer reported them.
  virtual int32_t StoredPrints() const = 0;
  virtual int32_t StoredPrintsCapacity() const = 0;
  // One more stored print shown.
  virtual void RaiseStoredPrints() = 0;
};

// The grid that lists the queue: row 0 is the header.
class TSpoolGrid {
 public:
  virtual ~TSpoolGrid() = default;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual void SetRowCount(int rows) = 0;
  virtual void SetCell(int column, int row, const std::string& text) = 0;
};

struct TSpoolPorts {
  const Clock* FClock = nullptr;
  // A whole number in [0, bound).
  std::function<uint32_t(uint32_t bound)> FRandom;
  // Runs a call later from the message loop.
  std::function<void(std::function<void()>)> FPostQueuedCall;
  // The processing the window shows, and the one the unseen path uses.
  TPreviewProcessor* FProcessor = nullptr;
  TSpoolPreviewWindow* FPreview = nullptr;
  TSpoolStoreDialog* FStoreDlg = nullptr;
  TSpoolPrinterTab* FFormConfig = nullptr;
  const TLangStrings* FStrings = nullptr;
  std::function<void(const std::string&)> FLog;
};

// Names in the spool folder that no refresh lists and recovery knows.
inline constexpr const char* SPOOL_CLAIM_SUFFIX = ".claim";
// Draws of a "_Z" number before a page whose name is taken is left for later.
inline constexpr int SPOOL_FREE_NAME_DRAWS = 100;

// Puts the folder back in a state no crash leaves: the atomic writer's temporary job files go, a
// claim whose job is in place goes, any other claim becomes its page again, a ".spl" without its
// ".bmp" goes. Each thing done is logged.
void RecoverSpoolFolder(const std::filesystem::path& folder,
                        const std::function<void(const std::string&)>& log);

// A job's settings: the one printer-settings object of its ".spl", read by its type; nil with
// the reason ("its settings file ... is missing", ...) when the file holds no such object.
std::unique_ptr<TPrnConf> ReadJobSettings(const std::filesystem::path& spl, std::string& problem);
std::filesystem::path SplOfJob(const std::filesystem::path& bmp);

// The job image: the processor's output (levels 0 and 255) as a 1-bit BMP whose palette is
// black (index 0) and white (index 1).
TResult EncodeJobBmp(const TGreyImage& output, std::string& bytes);

class TSpoolMng {
 public:
  TSpoolMng(std::filesystem::path spoolPath, TSpoolPorts ports);
  ~TSpoolMng();
  TSpoolMng(const TSpoolMng&) = delete;
  TSpoolMng& operator=(const TSpoolMng&) = delete;

  // Stores the grid and, when there is one, fills it.
  void SetSpoolerGrid(TSpoolGrid* grid);

  // Takes new pages and adopts this printer's new jobs. Nothing while the preview is visible. A
  // refresh asked for while one runs becomes one more pass of the running one.
  void RefreshSpoolQueue();
  // Adopts this printer's jobs waiting in the folder, taking no page: for a printer just set up.
  void AdoptOwnJobs();
  // Processes a page; shown in the preview when the printer asks for it, else made a job at
  // once. A page that cannot be loaded fails with the reason and is left where it is.
  TResult AddInSpool(const std::string& fileName, int32_t copies, bool deleteSource);
  // Makes the processed page a job (".spl", then ".bmp", then the item), then refreshes.
  TResult PrintProcessedFromPreview(const std::string& fileName, int32_t copies, bool deleteSource);
  TResult PrintFromPreview(const std::string& fileName, int32_t copies, bool deleteSource) {
    return PrintProcessedFromPreview(fileName, copies, deleteSource);
  }
  void AbortFromPreview(const std::string& fileName, int32_t copies, bool deleteSource);
  // A new waiting item for the job image at `path`, with a fresh identifier.
  TSpoolItem* CreateSpoolItemForPngFile(const std::string& path);

  int GetItemsCount() const { return static_cast<int>(FSpoolItems.size()); }
  TSpoolItem* Item(int index) { return FSpoolItems.at(static_cast<size_t>(index)).get(); }
  TSpoolItem* GetItemWithFileName(const std::string& path);
  TSpoolItem* GetItemWithUniqueID(uint32_t uniqueID);
  // The first waiting item whose image is still there becomes the printing item; waiting items
  // before it whose image vanished go. Items in any other state are passed over.
  TSpoolItem* GetFirstToPrint();
  TSpoolItem* SpoolItemPrinting() { return FSpoolItemPrinting; }

  // Takes the item out (deleting its ".bmp", then its ".spl", when it is removed after print).
  void RemoveSpoolItem(TSpoolItem* item);
  // Removes every waiting item with its files; the others stay.
  void ClearQueue();
  // The item of grid row `row` (1 is the first), if it is waiting.
  void DeleteItemFromGrid(int row);
  // By main index; equal ones keep their order.
  void SortItems();
  void UpdateSpoolerGrid();
  void QueueUpdateSpoolerGrid();
  // The printing item goes back to waiting.
  void ResetQueue();
  uint32_t GenerateUniqueID();
  void QueueShowPreview();

  const std::filesystem::path& SpoolPath() const { return FSpoolPath; }

  // Tests only: called after each file operation of taking a page or removing a job.
  std::function<void()> FOnFileStep;

  std::function<void(TSpoolMng&)> FOnPrintingTerminated;
  std::function<void(TSpoolMng&)> FOnRevertedInWait;

  // --- Finishing jobs (spool_status.cpp) ---
  // The printer tab's status changed: `jobs` is the printer's list of its last jobs and
  // `printerStatus` its status byte. Only while an item is printing:
  // - an entry printed, aborted or failed removes the item with its identifier (and its files);
  //   FOnPrintingTerminated is raised when that item was the printing item;
  // - a printer that is not ready and does not list the printing item raises FOnRevertedInWait;
  // - a ready printer ends a printing item that is processing or printing (removed,
  //   FOnPrintingTerminated).
  void StatusChanged(const TJobsIdMng& jobs, uint8_t printerStatus);
  // A "transfer" run ended before its end (failed, aborted, its script not found); `jobs` as
  // above. A printing item that reached SI_PRINTING, or that the job list names in any state
  // past receiving, stays the printing item and the job list decides. Any other goes back to
  // waiting and FOnRevertedInWait is raised. True when the item waits again.
  bool TransferEndedEarly(const TJobsIdMng& jobs);
  // The printing item's image cannot be loaded: it leaves the queue with its files kept, and
  // those files are left alone for the rest of this run.
  void DropUnloadableItem(TSpoolItem* item, const std::string& reason);

 private:
  void RefreshPass(bool takePages);
  void Recover();
  bool OwnsJob(const std::filesystem::path& bmp);
  void Log(const std::string& line) const;
  void FileStep() const;
  void StoreDialog(TPrnConf& conf);
  void DeleteJobFiles(const std::string& bmp);

  std::vector<std::unique_ptr<TSpoolItem>> FSpoolItems;
  TSpoolItem* FSpoolItemPrinting = nullptr;
  TSpoolGrid* FSpoolerGrid = nullptr;
  std::filesystem::path FSpoolPath;
  TSpoolPorts FPorts;

  bool FRecovered = false;
  bool FRefreshing = false;
  bool FRefreshAgain = false;
  bool FGridQueued = false;
  // Cleared when the queue dies, so a grid update still in the message loop does nothing.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  // Pages, and job images, that failed to load, left alone for the rest of this run.
  std::set<std::string> FSkippedPages;
  // Jobs of no concern here (another printer's, or without readable settings), by ".bmp" path,
  // with the size and time their ".spl" had then: not read again until those change.
  struct TSplStamp {
    int64_t Size = -1;
    int64_t Time = 0;
    bool operator==(const TSplStamp&) const = default;
  };
  std::unordered_map<std::string, TSplStamp> FNotOurs;
};

}  // namespace lumet
