/*
 * Keeps one printer's list of jobs in step with the spool folder and turns pages found there into
 * jobs. The first refresh repairs the folder; each pass then lists it, adopts job images whose
 * settings carry this printer's serial, and sends pages through AddInSpool to the processor. From
 * there a page goes straight to PrintProcessedFromPreview, or to the preview window, which calls
 * that method later. Making a job asks for another refresh, so two flags fold nested refreshes
 * into the running one. Item pointers handed out, FSpoolItemPrinting among them, stay valid only
 * until the item is removed.
 */
#include "jobs/spool_mng.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "config/config_classes.h"
#include "config/lang_ids.h"
#include "engine/object_stream.h"
#include "platform/atomic_file.h"
#include "platform/bmp_file.h"
#include "platform/page_image.h"
#include "platform/text.h"

namespace lumet {

namespace fs = std::filesystem;

namespace {

// A job's settings are one small object; anything larger is not one.
constexpr std::uintmax_t MAX_SPL_BYTES = 1u << 20;

std::string Quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

// Looks at the entry itself without following a link, so a dangling link still counts as a name in
// use. A lookup that fails counts as absent.
bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

bool IsPage(const fs::path& p) { return SameText(p.extension().string(), ".png"); }
bool IsJob(const fs::path& p) { return SameText(p.extension().string(), ".bmp"); }

fs::path SplOf(const fs::path& bmp) {
  fs::path spl = bmp;
  spl.replace_extension(".spl");
  return spl;
}

// A temporary name of the atomic writer (".<target>.<pid>-<tag>.tmp") whose target is a job
// file. Others are left alone: the page converter writes its pages into the same folder, and
// may be doing so while a queue recovers.
bool IsJobTemporary(const std::string& name) {
  // For ".label.bmp.71-0.tmp" the leading dot and ".tmp" come off, five characters in all, and the
  // cut at the last dot leaves "label.bmp" as the target.
  if (name.size() < 6 || name.front() != '.' || !EndsWithText(name, ".tmp")) return false;
  const std::string inner = name.substr(1, name.size() - 5);
  const size_t dot = inner.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string target = inner.substr(0, dot);
  return EndsWithText(target, ".bmp") || EndsWithText(target, ".spl");
}

// The claim of a page that is to become job `base`: hidden, ending in ".claim", and keeping
// the page's extension so it can become that page again.
fs::path ClaimPath(const fs::path& folder, const std::string& base, const std::string& ext) {
  // Job "label_12_3" from a ".png" page gives ".label_12_3.png.claim". Its extension is ".claim",
  // so neither IsPage nor IsJob matches it.
  return folder / ("." + base + ext + SPOOL_CLAIM_SUFFIX);
}

// The regular files of the folder in name order, letters compared without case as the Windows
// listing orders them, ties by bytes.
std::vector<fs::path> ListFolder(const fs::path& folder) {
  struct TEntry {
    std::string Key;  // the name in lower case
    std::string Name;
    fs::path Path;
  };
  std::vector<TEntry> entries;
  std::error_code ec;
  // A folder that cannot be opened gives an empty list, and an error on the way ends the list
  // early; neither throws.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    if (!it->is_regular_file(typeEc)) continue;
    std::string name = it->path().filename().string();
    // Braced initialisers are evaluated left to right, so the key is made before the name is moved
    // away.
    entries.push_back({LowerCaseAscii(name), std::move(name), it->path()});
  }
  std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
    return a.Key != b.Key ? a.Key < b.Key : a.Name < b.Name;
  });
  std::vector<fs::path> files;
  files.reserve(entries.size());
  for (TEntry& e : entries) files.push_back(std::move(e.Path));
  return files;
}

std::string SystemReason(const std::error_code& ec) { return ec.message(); }

}  // namespace

// ---------------------------------------------------------------------------------------------

fs::path SplOfJob(const fs::path& bmp) { return SplOf(bmp); }

// Returns null with `problem` filled for a file that is absent, oversized, unreadable or does not
// parse. The size is checked before reading, so a huge file is never brought into memory.
std::unique_ptr<TPrnConf> ReadJobSettings(const fs::path& spl, std::string& problem) {
  problem.clear();
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(spl, ec);
  if (ec) {
    problem = "its settings file " + Quoted(spl) + " is missing";
    return nullptr;
  }
  if (size > MAX_SPL_BYTES) {
    problem = "its settings file " + Quoted(spl) + " is too large to be one";
    return nullptr;
  }
  std::ifstream in(spl, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that fails to open sets the fail bit but not the end bit, and is caught here rather
  // than being parsed as an empty object.
  if (!in.good() && !in.eof()) {
    problem = "its settings file " + Quoted(spl) + " cannot be read";
    return nullptr;
  }
  try {
    TObjectStream s(bytes, ConfigTypeRegistry());
    return s.Get<TPrnConf>();
  } catch (const std::exception& e) {
    problem = "its settings file " + Quoted(spl) + " does not hold printer settings (" +
              e.what() + ")";
  }
  return nullptr;
}

// Works in two passes. The first removes job temporaries and settles claims; the second lists the
// folder afresh, because a take undone in the first pass can leave a ".spl" that now has no image
// and no claim.
void RecoverSpoolFolder(const fs::path& folder,
                        const std::function<void(const std::string&)>& log) {
  auto say = [&](const std::string& line) {
    if (log) log(line);
  };
  std::vector<fs::path> files = ListFolder(folder);
  for (const fs::path& p : files) {
    const std::string name = p.filename().string();
    std::error_code ec;
    if (IsJobTemporary(name)) {
      if (fs::remove(p, ec)) say("Spool folder: removed the unfinished file " + Quoted(p));
    } else if (name.front() == '.' && EndsWithText(name, SPOOL_CLAIM_SUFFIX)) {
      // Drops the leading dot and the suffix: ".label_12_3.png.claim" gives the page
      // "label_12_3.png", and from that the job "label_12_3.bmp".
      const std::string page =
          name.substr(1, name.size() - 1 - std::char_traits<char>::length(SPOOL_CLAIM_SUFFIX));
      const fs::path pagePath = folder / page;
      fs::path bmp = pagePath;
      bmp.replace_extension(".bmp");
      // Both job files in place mean the take was complete except for deleting the claim, so the
      // claim is just removed. Turning it back into a page would print it twice.
      if (Exists(bmp) && Exists(SplOf(bmp))) {
        if (fs::remove(p, ec)) say("Spool folder: " + Quoted(bmp) + " was taken in full");
      } else if (Exists(pagePath)) {
        say("Spool folder: " + Quoted(p) + " is left: its page " + Quoted(pagePath) +
            " exists. Move one of them away.");
      } else {
        fs::rename(p, pagePath, ec);
        if (ec) {
          say("Spool folder: " + Quoted(p) + " cannot become " + Quoted(pagePath) + " again (" +
              SystemReason(ec) + "). Check that the folder may be written.");
        } else {
          say("Spool folder: the page " + Quoted(pagePath) + " waits again");
        }
      }
    }
  }
  // Settings whose image never arrived, among them those of an undone take above.
  for (const fs::path& p : ListFolder(folder)) {
    if (!SameText(p.extension().string(), ".spl")) continue;
    fs::path bmp = p;
    bmp.replace_extension(".bmp");
    std::error_code ec;
    if (!Exists(bmp) && fs::remove(p, ec)) {
      say("Spool folder: removed " + Quoted(p) + ", whose image is missing");
    }
  }
}

TResult EncodeJobBmp(const TGreyImage& output, std::string& bytes) {
  if (output.Empty()) return TResult::Failure("The processed page is empty: nothing to print.");
  TPageImage page(output.Width(), output.Height(), 1);
  page.SetPalette({TRgb{0, 0, 0}, TRgb{255, 255, 255}});
  for (int y = 0; y < output.Height(); ++y) {
    const uint8_t* in = output.Row(y);
    uint8_t* out = page.Row(y);
    // Clearing the whole stride makes every pixel black and zeroes the padding bits; the loop
    // below then only has to set the white ones.
    std::fill_n(out, page.Stride(), uint8_t{0});
    for (int x = 0; x < output.Width(); ++x) {
      // The leftmost pixel is the highest bit: x = 10 falls in byte 1 with mask 0x80 >> 2 = 0x20.
      if (in[x] != 0) out[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
    }
  }
  return EncodeBmp(page, bytes);
}

// ---------------------------------------------------------------------------------------------

TSpoolMng::TSpoolMng(fs::path spoolPath, TSpoolPorts ports)
    : FSpoolPath(std::move(spoolPath)), FPorts(std::move(ports)) {
  FSpoolItems.reserve(100);
  if (!FPorts.FRandom) {
    // The engine is held by a shared pointer, so copies of the function draw from one sequence
    // instead of repeating each other. `bound` must be at least 1, as 0 - 1 would wrap.
    FPorts.FRandom = [engine =
                          std::make_shared<std::mt19937>(std::random_device{}())](uint32_t bound) {
      return std::uniform_int_distribution<uint32_t>(0, bound - 1)(*engine);
    };
  }
}

TSpoolMng::~TSpoolMng() { FAlive.reset(); }

void TSpoolMng::Log(const std::string& line) const {
  if (FPorts.FLog) FPorts.FLog(line);
}

void TSpoolMng::FileStep() const {
  if (FOnFileStep) FOnFileStep();
}

void TSpoolMng::SetSpoolerGrid(TSpoolGrid* grid) {
  FSpoolerGrid = grid;
  if (grid != nullptr) UpdateSpoolerGrid();
}

// Called before a pass by both RefreshSpoolQueue and AdoptOwnJobs, so the folder is repaired
// before its jobs are adopted. The flag limits it to one run per queue object.
void TSpoolMng::Recover() {
  if (FRecovered) return;
  FRecovered = true;
  RecoverSpoolFolder(FSpoolPath, FPorts.FLog);
}

// Decides whether a job image belongs to this printer. A refusal is remembered with the settings
// file's size and time, so later refreshes neither parse the file nor log the problem again until
// it changes.
bool TSpoolMng::OwnsJob(const fs::path& bmp) {
  const fs::path spl = SplOf(bmp);
  TSplStamp stamp;
  struct stat st {};
  // Without a ".spl" the stamp keeps its defaults, size -1 and time 0. That refusal is remembered
  // too, and lapses as soon as a settings file appears.
  if (::stat(spl.c_str(), &st) == 0) {
    stamp.Size = static_cast<int64_t>(st.st_size);
    stamp.Time = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  const std::string key = bmp.string();
  if (auto it = FNotOurs.find(key); it != FNotOurs.end() && it->second == stamp) return false;

  std::string problem;
  std::unique_ptr<TPrnConf> conf = ReadJobSettings(spl, problem);
  if (conf && conf->FSerNoComm == FPorts.FFormConfig->PrnConf().FSerNoComm) return true;
  // `problem` is empty when the settings were read but carry another printer's serial; that is
  // normal in a shared folder and is not logged.
  if (!problem.empty()) {
    Log("Print queue: the job " + Quoted(bmp) + " is left in the spool folder: " + problem +
        ". Print the page again, or remove the job's files.");
  }
  FNotOurs[key] = stamp;
  return false;
}

void TSpoolMng::RefreshSpoolQueue() {
  if (FPorts.FPreview != nullptr && FPorts.FPreview->IsVisible()) return;
  // Reached when a pass makes a page into a job, since PrintProcessedFromPreview asks for a
  // refresh at its end. Running a second pass inside the first would take pages the outer one
  // still has in its list.
  if (FRefreshing) {
    FRefreshAgain = true;
    return;
  }
  Recover();
  FRefreshing = true;
  // Clears the flag on every way out, exceptions included; left set, it would turn all later
  // refreshes into mere requests.
  struct TReset {
    bool& F;
    ~TReset() { F = false; }
  } reset{FRefreshing};
  do {
    FRefreshAgain = false;
    // The pass may itself open the preview, so visibility is checked again before another one: a
    // further page would overwrite the processed image being shown.
    RefreshPass(true);
  } while (FRefreshAgain && !(FPorts.FPreview != nullptr && FPorts.FPreview->IsVisible()));
}

void TSpoolMng::AdoptOwnJobs() {
  Recover();
  RefreshPass(false);
}

// Jobs are adopted while the folder is listed, but pages are only collected, as taking one changes
// the folder. Without a preview all pages become jobs before the sort; with one, the list is
// sorted and drawn first, then a single page is opened.
void TSpoolMng::RefreshPass(bool takePages) {
  const bool withPreview = FPorts.FPreview != nullptr && FPorts.FFormConfig->PrnConf().FShowPreview;
  std::vector<std::string> pages;
  std::unordered_set<std::string> queued;
  for (const auto& item : FSpoolItems) queued.insert(item->FFileName);
  for (const fs::path& p : ListFolder(FSpoolPath)) {
    const std::string path = p.string();
    if (queued.count(path) != 0 || FSkippedPages.count(path) != 0) continue;
    if (IsJob(p)) {
      if (OwnsJob(p)) CreateSpoolItemForPngFile(path);
    } else if (takePages && IsPage(p)) {
      pages.push_back(path);
    }
  }
  // A page that cannot be loaded would fail at every refresh and hold back every page after
  // it: it is logged once and left alone for the rest of the run.
  auto take = [this](const std::string& page) {
    TResult r = AddInSpool(page, 1, true);
    if (r) return true;
    // When ResultsFile() names the page, processing worked and a later step failed, such as
    // finding a free name or writing a file. Such a page is not skipped, so the next refresh tries
    // it again.
    if (FPorts.FProcessor->ResultsFile() != page && Exists(page)) {
      FSkippedPages.insert(page);
      Log("Print queue: the page " + Quoted(page) + " is left in the spool folder: " + r.Message());
    } else if (Exists(page)) {
      Log("Print queue: " + r.Message());
    }
    return false;
  };
  if (!withPreview) {
    for (const std::string& page : pages) take(page);
  }
  SortItems();
  UpdateSpoolerGrid();
  if (withPreview) {
    for (const std::string& page : pages) {
      // Only a success ends the loop; a page that fails lets the next one have the preview.
      if (take(page)) break;  // one preview at a time
    }
  }
}

TResult TSpoolMng::AddInSpool(const std::string& fileName, int32_t copies, bool deleteSource) {
  if (!Exists(fileName)) {
    return TResult::Failure("The page " + Quoted(fileName) +
                            " is no longer there: print it again if it is still wanted.");
  }
  TPreviewProcessor& proc = *FPorts.FProcessor;
  const TPrnConf& conf = FPorts.FFormConfig->PrnConf();
  proc.FParams.UpdateParamsFrom(conf);
  TResult r = proc.ProcessImage(fileName, copies, deleteSource);
  if (!r) return r;
  // Success here means that the page was handed to the preview, not that a job exists. The job is
  // made when the window calls back.
  if (conf.FShowPreview && FPorts.FPreview != nullptr) {
    QueueShowPreview();
    return {};
  }
  return PrintProcessedFromPreview(fileName, copies, deleteSource);
}

void TSpoolMng::StoreDialog(TPrnConf& conf) {
  // Cleared for each job, because `conf` is the printer's live settings and would otherwise carry
  // the last job's choice into the next. A cancelled dialog or a blank name leaves it off and the
  // print goes on.
  conf.FStorePrint = false;
  TSpoolPrinterTab& tab = *FPorts.FFormConfig;
  if (!conf.FShowStoreDlg || FPorts.FStoreDlg == nullptr ||
      tab.StoredPrints() >= tab.StoredPrintsCapacity()) {
    return;
  }
  const std::optional<std::string> name = FPorts.FStoreDlg->Ask();
  if (!name || TrimBlanks(*name).empty()) return;
  conf.FStorePrint = true;
  conf.FStorePrintName = std::string(TrimBlanks(*name));
  tab.RaiseStoredPrints();
}

// Chooses a free job name, encodes both files in memory, claims the page, writes ".spl" and then
// ".bmp", and deletes the claim. Every failure before the claim leaves the page untouched, and a
// failed write gives it back.
TResult TSpoolMng::PrintProcessedFromPreview(const std::string& fileName, int32_t copies,
                                             bool deleteSource) {
  (void)copies;  // the job's copies are the preview's, written with its parameters
  TPreviewProcessor& proc = *FPorts.FProcessor;
  // The processor's output must be this page's; otherwise another page's image would be saved
  // under this name.
  if (proc.ResultsFile() != fileName) {
    return TResult::Failure("No processed image of " + Quoted(fileName) +
                            " is at hand: open the page in the preview again.");
  }
  TPrnConf& conf = FPorts.FFormConfig->PrnConf();
  // Must come before the settings are cloned below, so that the store choice and its name reach
  // the job's ".spl".
  StoreDialog(conf);

  const fs::path source(fileName);
  const std::string ext = source.extension().string();
  std::string base = source.stem().string();
  // A name is free only if image, settings and claim are all absent; the claim shows that another
  // queue is still making a job of that name.
  auto taken = [&](const std::string& b) {
    return Exists(FSpoolPath / (b + ".bmp")) || Exists(FSpoolPath / (b + ".spl")) ||
           Exists(ClaimPath(FSpoolPath, b, ext));
  };
  if (taken(base)) {
    bool found = false;
    for (int draw = 0; draw < SPOOL_FREE_NAME_DRAWS && !found; ++draw) {
      char suffix[8];
      // Draws 0 to 998, so a draw of 45 turns "label" into "label_Z045". The five characters and
      // the terminator fit the buffer.
      std::snprintf(suffix, sizeof suffix, "_Z%03u", static_cast<unsigned>(FPorts.FRandom(999)));
      if (!taken(base + suffix)) {
        base += suffix;
        found = true;
      }
    }
    if (!found) {
      const std::string msg = "No free job name was found for " + Quoted(source) + " after " +
                              std::to_string(SPOOL_FREE_NAME_DRAWS) +
                              " tries; the page waits. Print or remove some of the waiting "
                              "jobs of that name.";
      Log("Print queue: " + msg);
      return TResult::Failure(msg);
    }
  }
  const fs::path bmp = FSpoolPath / (base + ".bmp");
  const fs::path spl = FSpoolPath / (base + ".spl");

  std::string bmpBytes;
  if (TResult r = EncodeJobBmp(proc.Output(), bmpBytes); !r) return r;
  std::string splBytes;
  try {
    // The page's parameters and file name go into a copy, so the printer's own settings do not
    // change with each job.
    std::unique_ptr<TPrnConf> job = conf.Clone();
    proc.FParams.CopyParamsToConfiguration(*job);
    job->FPngFileName = bmp.string();
    TObjectStream s(ConfigTypeRegistry());
    s.Put(*job);
    splBytes = s.Data();
  } catch (const std::exception& e) {
    return TResult::Failure("The settings of the job " + Quoted(bmp) + " cannot be written (" +
                            e.what() + "). Check the printer's settings.");
  }

  // The page is claimed first, so that no other queue takes it meanwhile; once the job is in
  // place the claim goes, and until then recovery can make it the page again.
  fs::path claim;
  std::error_code ec;
  if (deleteSource) {
    claim = ClaimPath(FSpoolPath, base, ext);
    // The rename is what decides between queues: one succeeds, and the other finds the source
    // gone. The loser returns success, since the page is dealt with and nothing is left to report
    // or retry.
    fs::rename(source, claim, ec);
    if (ec == std::errc::no_such_file_or_directory) {
      Log("Print queue: the page " + Quoted(source) + " was taken by another queue");
      return {};
    }
    if (ec == std::errc::cross_device_link) {
      claim.clear();  // a page from elsewhere: deleted once the job is in place
    } else if (ec) {
      return TResult::Failure("The page " + Quoted(source) + " cannot be taken (" +
                              SystemReason(ec) + "). Check that the spool folder may be written.");
    } else {
      FileStep();
    }
  }
  // Undoes the claim after a failed write. With an empty claim the page never moved, and there is
  // nothing to undo.
  auto giveBack = [&] {
    if (claim.empty()) return;
    std::error_code back;
    fs::rename(claim, source, back);
    if (back) {
      Log("Print queue: the page " + Quoted(source) + " stays as " + Quoted(claim) + " (" +
          SystemReason(back) + "); it becomes the page again at the next start.");
    }
  };
  if (TFileResult w = WriteFileAtomic(spl, splBytes); !w) {
    giveBack();
    return TResult::Failure(w.Message());
  }
  FileStep();
  if (TFileResult w = WriteFileAtomic(bmp, bmpBytes); !w) {
    // The settings must not outlive the failed image: they would keep the name taken until the
    // next recovery.
    fs::remove(spl, ec);
    giveBack();
    return TResult::Failure(w.Message());
  }
  FileStep();
  if (deleteSource) {
    // Deleted last, when both job files are in place. If the program stops before this, recovery
    // finds the whole job and removes the leftover claim.
    fs::remove(claim.empty() ? source : claim, ec);
    if (ec)
      Log("Print queue: " + Quoted(claim.empty() ? source : claim) + " cannot be deleted (" +
          SystemReason(ec) + ")");
    FileStep();
  }
  // The item is created directly, so the pass that follows finds its path already queued and does
  // not adopt it a second time. That pass also sorts it into place.
  CreateSpoolItemForPngFile(bmp.string());
  RefreshSpoolQueue();
  return {};
}

void TSpoolMng::AbortFromPreview(const std::string& fileName, int32_t copies, bool deleteSource) {
  (void)copies;
  if (deleteSource && Exists(fileName)) {
    std::error_code ec;
    fs::remove(fileName, ec);
    if (ec)
      Log("Print queue: " + Quoted(fileName) + " cannot be deleted (" + SystemReason(ec) + ")");
  }
  // Brings up the next waiting page, but only if the window no longer reports itself visible at
  // this point.
  RefreshSpoolQueue();
}

// Appends without sorting or redrawing; callers do that afterwards. The queue owns the item, and
// the returned pointer survives growth and sorting of the list because only the owning pointers
// move.
TSpoolItem* TSpoolMng::CreateSpoolItemForPngFile(const std::string& path) {
  auto item = std::make_unique<TSpoolItem>(this, GenerateUniqueID());
  item->SetFileName(path);
  FSpoolItems.push_back(std::move(item));
  return FSpoolItems.back().get();
}

TSpoolItem* TSpoolMng::GetItemWithFileName(const std::string& path) {
  for (auto& item : FSpoolItems) {
    if (item->FFileName == path) return item.get();
  }
  return nullptr;
}

TSpoolItem* TSpoolMng::GetItemWithUniqueID(uint32_t uniqueID) {
  for (auto& item : FSpoolItems) {
    if (item->FUniqueID == uniqueID) return item.get();
  }
  return nullptr;
}

TSpoolItem* TSpoolMng::GetFirstToPrint() {
  // Only a waiting item may start: taking the one at the front whatever its state would send
  // a job that is being sent or printed again.
  for (size_t i = 0; i < FSpoolItems.size();) {
    TSpoolItem* item = FSpoolItems[i].get();
    if (item->FStatus != SI_WAITING) {
      ++i;
    } else if (Exists(item->FFileName)) {
      // Only the pointer is set; the item's state stays SI_WAITING until the caller changes it.
      FSpoolItemPrinting = item;
      return item;
    } else {
      // Removal shifts the next item into position i, so the index is not advanced.
      RemoveSpoolItem(item);
    }
  }
  return nullptr;
}

void TSpoolMng::DeleteJobFiles(const std::string& bmp) {
  // The image first: settings without their image are never read, and recovery removes them.
  for (const fs::path& p : {fs::path(bmp), SplOf(bmp)}) {
    std::error_code ec;
    // Removing a file that does not exist returns false without an error, so a missing file is
    // passed over silently.
    if (fs::remove(p, ec)) FileStep();
    if (ec) Log("Print queue: " + Quoted(p) + " cannot be deleted (" + SystemReason(ec) + ")");
  }
}

// Compares addresses only, so null or an item already gone does nothing. The item is destroyed
// here, and the caller's pointer must not be used afterwards.
void TSpoolMng::RemoveSpoolItem(TSpoolItem* item) {
  auto it = std::find_if(FSpoolItems.begin(), FSpoolItems.end(),
                         [item](const auto& p) { return p.get() == item; });
  if (it == FSpoolItems.end()) return;
  if (FSpoolItemPrinting == item) FSpoolItemPrinting = nullptr;
  if (item->FRemoveAfterPrint) DeleteJobFiles(item->FFileName);
  FSpoolItems.erase(it);
  QueueUpdateSpoolerGrid();
}

void TSpoolMng::ClearQueue() {
  std::vector<std::unique_ptr<TSpoolItem>> kept;
  for (auto& item : FSpoolItems) {
    if (item->FStatus != SI_WAITING) {
      // Moving the owner leaves the item at its address, so FSpoolItemPrinting stays valid for a
      // job in progress.
      kept.push_back(std::move(item));
      continue;
    }
    // A waiting item can be the printing one, between GetFirstToPrint and its first change of
    // state. The pointer has to go before the item does.
    if (FSpoolItemPrinting == item.get()) FSpoolItemPrinting = nullptr;
    if (item->FRemoveAfterPrint) DeleteJobFiles(item->FFileName);
  }
  FSpoolItems = std::move(kept);
  SortItems();
  UpdateSpoolerGrid();
}

void TSpoolMng::DeleteItemFromGrid(int row) {
  const int index = row - 1;
  if (index < 0 || index >= GetItemsCount()) return;
  TSpoolItem* item = Item(index);
  if (item->FStatus == SI_WAITING) RemoveSpoolItem(item);
}

void TSpoolMng::SortItems() {
  // Orders by number rather than text: "label_12_3" gives 120003 and comes before "label_12_10"
  // with 120010, which a comparison of names would reverse.
  std::stable_sort(FSpoolItems.begin(), FSpoolItems.end(),
                   [](const auto& a, const auto& b) { return a->GetMainIdx() < b->GetMainIdx(); });
}

void TSpoolMng::UpdateSpoolerGrid() {
  if (FSpoolerGrid == nullptr) return;
  auto state = [this](TSpoolItemStatus s) -> std::string {
    static constexpr TLangId<> TEXTS[] = {LS_QUEUE_WAITING, LS_QUEUE_LOADING, LS_QUEUE_PROCESSING,
                                          LS_QUEUE_PRINTING};
    // The table is indexed by the state's value and must keep the order of TSpoolItemStatus; a
    // value beyond SI_PRINTING shows as waiting.
    const TLangId<> id = s <= SI_PRINTING ? TEXTS[s] : LS_QUEUE_WAITING;
    return FPorts.FStrings != nullptr ? LangText(*FPorts.FStrings, id) : std::to_string(id.Id);
  };
  FSpoolerGrid->BeginUpdate();
  FSpoolerGrid->SetRowCount(GetItemsCount() + 1);
  for (int i = 0; i < GetItemsCount(); ++i) {
    FSpoolerGrid->SetCell(0, i + 1, state(FSpoolItems[static_cast<size_t>(i)]->FStatus));
    FSpoolerGrid->SetCell(1, i + 1, FSpoolItems[static_cast<size_t>(i)]->FItemName);
  }
  FSpoolerGrid->EndUpdate();
}

// Gathers many changes into one redraw: while an update is queued, further requests return at
// once. Without a message loop to post to, the grid is redrawn immediately.
void TSpoolMng::QueueUpdateSpoolerGrid() {
  if (!FPorts.FPostQueuedCall) {
    UpdateSpoolerGrid();
    return;
  }
  if (FGridQueued) return;
  FGridQueued = true;
  FPorts.FPostQueuedCall([this, alive = std::weak_ptr<bool>(FAlive)] {
    // Checked before any member is touched, since the queue may have been destroyed while the call
    // waited.
    if (!alive.lock()) return;
    // Cleared before drawing, so a change made during the update can queue another one.
    FGridQueued = false;
    UpdateSpoolerGrid();
  });
}

void TSpoolMng::ResetQueue() {
  if (FSpoolItemPrinting == nullptr) return;
  TSpoolItem* item = std::exchange(FSpoolItemPrinting, nullptr);
  item->SetStatus(SI_WAITING);
}

// Builds the number from the time of day and a random draw: 14:05:09.250 with a draw of 37 gives
// 1405115037. The largest, 2359689999, fits 32 unsigned bits but not signed ones. Milliseconds
// overlap the seconds' digits, so different times can give the same number; the loop draws again
// until no queued item has it.
uint32_t TSpoolMng::GenerateUniqueID() {
  for (;;) {
    const DateTime t = (FPorts.FClock != nullptr ? *FPorts.FClock : ProgramClock()).Now();
    const uint64_t value = static_cast<uint64_t>(t.hour) * 100000000u +
                           static_cast<uint64_t>(t.minute) * 1000000u +
                           static_cast<uint64_t>(t.second) * 10000u +
                           static_cast<uint64_t>(t.msec) * 100u + FPorts.FRandom(100);
    const uint32_t id = static_cast<uint32_t>(value);
    // 0, 1 and 2 are what a fresh job list and a short status reply hold.
    if (id > 2 && GetItemWithUniqueID(id) == nullptr) return id;
  }
}

void TSpoolMng::QueueShowPreview() {
  if (FPorts.FPreview != nullptr) FPorts.FPreview->ShowPreview(*this);
}

}  // namespace lumet
