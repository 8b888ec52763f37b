// Starting the queue's jobs: the conditions, the settings and image a start takes, a job whose
// image or settings are spoiled, a job taken back while its image loads; and one job through
// the host module, the installed "transfer" script and the simulated printer in memory.
#include "app/job_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program_classes.h"
#include "config/config_classes.h"
#include "engine/collection.h"
#include "engine/object_stream.h"
#include "engine/script_dir.h"
#include "hostcmd/prn_conf_payload.h"
#include "jobs/preview_pipeline.h"
#include "sim/sim_printer.h"
#include "bmp_page_loader.h"
#include "host_fakes.h"
#include "link_pair.h"
#include "queue_stand_ins.h"
#include "test_support.h"
#include "wire.h"

namespace lumet::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSerial = "FTSTART1";

// Loads at once on the calling thread, or holds each load until the test finishes it.
class TTestLoader final : public TJobImageLoader {
 public:
  void Load(TImageConverter& conv, const std::string& fileName, TDone done) override {
    ++FLoads;
    FPending.push_back([this, &conv, fileName, done] {
      conv.FPictureLoader = &FPictures;
      std::string error;
      const bool ok = conv.LoadFromFile(fileName, {}, &error);
      done(ok, error);
    });
    if (!FHold) Finish();
  }
  void Finish() {
    while (!FPending.empty()) {
      auto load = std::move(FPending.front());
      FPending.pop_front();
      load();
    }
  }
  bool FHold = false;
  int FLoads = 0;
  std::deque<std::function<void()>> FPending;
  TBmpPageLoader FPictures;
};

// A job image `w` x `h` whose ink pattern depends on `seed`, as the queue writes one.
std::string JobBmp(int w, int h, int seed) {
  TGreyImage out(w, h, 255);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if ((x * 3 + y * 5 + seed) % 7 < 3 || x == y) out.Row(y)[x] = 0;
    }
  }
  std::string bytes;
  EXPECT_TRUE(EncodeJobBmp(out, bytes));
  return bytes;
}

std::string SplBytes(const TPrnConf& conf) {
  TObjectStream s(ConfigTypeRegistry());
  s.Put(conf);
  return s.Data();
}

// One printer's queue over a temporary spool folder, its job start, and the two tabs.
struct TStartRig {
  explicit TStartRig(bool withModule = false) {
    FTab.FConf.FSerNoComm = kSerial;
    TSpoolPorts ports;
    ports.FClock = &FClock;
    ports.FFormConfig = &FTab;
    ports.FLog = [this](const std::string& l) { FLog.push_back(l); };
    FQueue = std::make_unique<TSpoolMng>(FDir.path(), ports);
    FModule = std::make_unique<THostModule>(ProgramTypeRegistry(), FClock);
    FModule->SetModuleID('H');
    FTabs = std::make_unique<TQueueTabs>(withModule ? FModule.get() : nullptr, *FQueue);
    FStart = std::make_unique<TJobStart>(JobStartPortsOver(
        *FModule, *FQueue, *FTabs, FLoader, FIntf,
        [this](std::function<void()> call) { FPosted.push_back(call); },
        [this](const std::string& l) { FLog.push_back(l); }));
  }
  ~TStartRig() {
    FStart.reset();
    FTabs.reset();
  }
  // Writes job `base` (its ".spl", then its ".bmp") with `copies` in its settings.
  void WriteJob(const std::string& base, int copies, int seed = 0) {
    TPrnConf conf;
    conf.FSerNoComm = kSerial;
    conf.FNumCopies = copies;
    conf.FPngFileName = (FDir / (base + ".bmp")).string();
    WriteFile(FDir / (base + ".spl"), SplBytes(conf));
    WriteFile(FDir / (base + ".bmp"), JobBmp(40 + seed, 9, seed));
  }
  void Drain() {
    while (!FPosted.empty()) {
      auto call = std::move(FPosted.front());
      FPosted.erase(FPosted.begin());
      call();
    }
  }
  // One tick of the queue timer, and the calls it queued.
  void Tick() {
    FStart->QueueStartPrint();
    Drain();
  }
  TSpoolItem* Item(const std::string& base) { return ItemNamed(*FQueue, base); }
  int Transfers() const {
    return static_cast<int>(std::count(FTabs->FRuns.begin(), FTabs->FRuns.end(), "transfer"));
  }

  TempDir FDir;
  ManualClock FClock{1000};
  TQueueOwnerTab FTab;
  TInterfaceConfig FIntf;
  TTestLoader FLoader;
  std::vector<std::string> FLog;
  std::vector<std::function<void()>> FPosted;
  std::unique_ptr<TSpoolMng> FQueue;
  std::unique_ptr<THostModule> FModule;
  std::unique_ptr<TQueueTabs> FTabs;
  std::unique_ptr<TJobStart> FStart;
};

TEST(SpoolStart, StartsOnlyWhenEveryConditionHolds) {
  struct TCase {
    const char* Name;
    std::function<void(TStartRig&)> Spoil;
    bool Starts;
  };
  const TCase cases[] = {
      {"all hold", [](TStartRig&) {}, true},
      {"first connection running", [](TStartRig& r) { r.FTabs->FFirstOver = false; }, false},
      {"a job being sent", [](TStartRig& r) {
         r.WriteJob("first_1_1", 1);
         r.FQueue->AdoptOwnJobs();
         r.Tick();
         r.FTabs->FRuns.clear();
       }, false},
      {"queue empty", [](TStartRig& r) {
         while (r.FQueue->GetItemsCount() > 0) r.FQueue->RemoveSpoolItem(r.FQueue->Item(0));
       }, false},
      {"a script running", [](TStartRig& r) { r.FTabs->FRunningFlag = true; }, false},
      {"printer busy", [](TStartRig& r) { r.FTabs->FStatus = PS_BUSY; }, false},
      {"preview visible", [](TStartRig& r) { r.FTabs->FPreview = true; }, false},
      {"cartridge not valid", [](TStartRig& r) { r.FTabs->FCart.Valid = false; }, false},
      {"no smart card", [](TStartRig& r) { r.FTabs->FCart.SmartCardPresent = false; }, false},
      {"cartridge not enabled", [](TStartRig& r) { r.FTabs->FCart.Enabled = false; }, false},
      {"cartridge not valid, check disabled", [](TStartRig& r) {
         r.FTabs->FCart.Valid = false;
         r.FIntf.FDisableCartridgeCheck = true;
       }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TStartRig rig;
    rig.WriteJob("job_2_1", 7);
    rig.FQueue->AdoptOwnJobs();
    c.Spoil(rig);
    rig.Tick();
    rig.Tick();  // a second tick starts nothing more
    TSpoolItem* item = rig.Item("job_2_1");
    if (!c.Starts) {
      EXPECT_EQ(rig.Transfers(), 0);
      if (item != nullptr) {
        EXPECT_EQ(item->FStatus, SI_WAITING);
      }
      continue;
    }
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->FStatus, SI_LOADING);
    EXPECT_EQ(rig.FQueue->SpoolItemPrinting(), item);
    EXPECT_TRUE(rig.FStart->Printing());
    EXPECT_EQ(rig.Transfers(), 1);
    EXPECT_EQ(rig.FLoader.FLoads, 1);
    // The job's own settings, bound to the module, and its image in the module's converter.
    ASSERT_NE(rig.FModule->FPngPrnConf, nullptr);
    EXPECT_EQ(rig.FModule->FPngPrnConf, rig.FStart->JobSettings());
    EXPECT_EQ(rig.FModule->FPngPrnConf->FNumCopies, 7);
    EXPECT_EQ(rig.FModule->ImageConverter().FImgWidth, 40);
    EXPECT_EQ(rig.FModule->ImageConverter().FImgHeight, 9);
  }
}

TEST(SpoolStart, TheEndEventsFreeTheStartForTheNextJob) {
  TStartRig rig;
  rig.WriteJob("a_1_1", 1);
  rig.WriteJob("b_2_1", 2, 1);
  rig.FQueue->AdoptOwnJobs();
  rig.Tick();
  TSpoolItem* a = rig.Item("a_1_1");
  ASSERT_EQ(rig.FQueue->SpoolItemPrinting(), a);
  a->SetStatus(SI_PRINTING);

  // The printer prints it: it leaves, its settings are unbound, the next starts.
  TJobsIdMng jobs;
  jobs.SetItem(0, a->FUniqueID, JS_PRINTED);
  rig.FQueue->StatusChanged(jobs, PS_READY);
  EXPECT_FALSE(rig.FStart->Printing());
  EXPECT_EQ(rig.FModule->FPngPrnConf, nullptr);
  EXPECT_EQ(rig.Item("a_1_1"), nullptr);
  rig.Tick();
  TSpoolItem* b = rig.Item("b_2_1");
  ASSERT_EQ(rig.FQueue->SpoolItemPrinting(), b);
  EXPECT_EQ(rig.FModule->FPngPrnConf->FNumCopies, 2);

  // A busy printer that lost it: it waits again and is the next to go.
  rig.FQueue->StatusChanged(TJobsIdMng(), PS_BUSY);
  EXPECT_FALSE(rig.FStart->Printing());
  EXPECT_EQ(b->FStatus, SI_WAITING);
  EXPECT_EQ(rig.FQueue->SpoolItemPrinting(), nullptr);
  rig.Tick();
  EXPECT_EQ(rig.FQueue->SpoolItemPrinting(), b);
  EXPECT_EQ(rig.Transfers(), 3);
}

TEST(SpoolStart, AnImageThatCannotBeLoadedLeavesTheQueueAndItsFilesStay) {
  TStartRig rig;
  rig.WriteJob("bad_1_1", 1);
  rig.WriteJob("good_2_1", 1);
  WriteFile(rig.FDir / "bad_1_1.bmp", "BM this is no bitmap");
  rig.FQueue->AdoptOwnJobs();
  ASSERT_EQ(rig.FQueue->GetItemsCount(), 2);

  rig.Tick();
  EXPECT_EQ(rig.Item("bad_1_1"), nullptr);
  EXPECT_TRUE(fs::exists(rig.FDir / "bad_1_1.bmp"));
  EXPECT_TRUE(fs::exists(rig.FDir / "bad_1_1.spl"));
  EXPECT_FALSE(rig.FStart->Printing());
  EXPECT_EQ(rig.FModule->FPngPrnConf, nullptr);
  EXPECT_EQ(rig.Transfers(), 0);
  EXPECT_TRUE(std::any_of(rig.FLog.begin(), rig.FLog.end(), [](const std::string& l) {
    return l.find("bad_1_1.bmp") != std::string::npos && l.find("cannot be loaded") != std::string::npos;
  }));

  // The next tick starts the next job, and the folder's next look leaves the bad one alone.
  rig.Tick();
  TSpoolItem* good = rig.Item("good_2_1");
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(good->FStatus, SI_LOADING);
  EXPECT_EQ(rig.Transfers(), 1);
  rig.FQueue->AdoptOwnJobs();
  EXPECT_EQ(rig.Item("bad_1_1"), nullptr);
}

TEST(SpoolStart, ATakenBackItemIsNotSent) {
  struct TCase {
    const char* Name;
    bool RevertWhileLoading;  // else after the load, before the queued transfer runs
  };
  for (const TCase c : {TCase{"while loading", true}, TCase{"before the transfer", false}}) {
    SCOPED_TRACE(c.Name);
    TStartRig rig;
    rig.WriteJob("a_1_1", 1);
    rig.FQueue->AdoptOwnJobs();
    rig.FLoader.FHold = c.RevertWhileLoading;
    rig.FStart->QueueStartPrint();
    rig.FPosted.front()();  // StartPrint
    rig.FPosted.erase(rig.FPosted.begin());
    TSpoolItem* a = rig.Item("a_1_1");
    ASSERT_EQ(a->FStatus, SI_LOADING);
    const TImageConverter* before = &rig.FModule->ImageConverter();

    rig.FQueue->StatusChanged(TJobsIdMng(), PS_BUSY);  // the busy printer does not list it
    EXPECT_EQ(a->FStatus, SI_WAITING);
    EXPECT_FALSE(rig.FStart->Printing());
    if (c.RevertWhileLoading) {
      rig.FTabs->FStatus = PS_READY;
      rig.Tick();  // the load still holds the converter: no second start
      EXPECT_EQ(rig.FLoader.FLoads, 1);
      rig.FLoader.Finish();
      EXPECT_EQ(&rig.FModule->ImageConverter(), before) << "a stale load is not swapped in";
    }
    rig.Drain();
    EXPECT_EQ(rig.Transfers(), 0);
    EXPECT_EQ(a->FStatus, SI_WAITING);

    // It goes again once the printer is ready.
    rig.FTabs->FStatus = PS_READY;
    rig.FLoader.FHold = false;
    rig.Tick();
    EXPECT_EQ(a->FStatus, SI_LOADING);
    EXPECT_EQ(rig.Transfers(), 1);
  }
}

// The job start, the host module with the installed scripts and the simulated printer, joined
// in memory on one manual clock.
struct TSimRig : TStartRig {
  explicit TSimRig(const fs::path& scripts = LUMET_INSTALLED_SCRIPTS) : TStartRig(true) {
    FScripts.ParseScripts(scripts);
    FScripts.AttachTo(*FModule);
    FTabs->FFirstOver = true;
    FPrinter = std::make_unique<TSimPrinter>(FOptions, FClock, FSimDir.path(),
                                             [this](const std::string& l) { FSimLog.push_back(l); });
    FPrinter->FMachine.FOnJobPrinted = [this](const TSimJobImage& img) {
      FPrinted.push_back(img);
      return true;
    };
    FPrinter->AddConnection(&FLink.FPrinter, "queue");
    FModule->SetTCPLink(&FLink.FHost);
    FLink.FHost.FOnPass = [this](std::string& block) {
      FReader.Feed(block);
      for (TFrame& f : FReader.Take().Frames) FRequests.push_back(std::move(f));
      return TLinkEnd::TPass::Deliver;
    };
  }
  ~TSimRig() {
    FModule->AbortScript();
    FModule->SetTCPLink(nullptr);
  }
  void Step() {
    FClock.Advance(200);
    bool idle = true;
    FModule->Process(idle);
    FPrinter->Tick();
    FLink.Pump();
    Tick();
  }

  TempDir FSimDir;
  TSimOptions FOptions;
  TScriptDir FScripts;
  TLinkPair FLink;
  std::unique_ptr<TSimPrinter> FPrinter;
  std::vector<std::string> FSimLog;
  std::vector<TSimJobImage> FPrinted;
  std::vector<TFrame> FRequests;
  TFrameReader FReader{ADDR_PRINTER, ADDR_HOST};
};

// The settings payload of `conf` as the settings command sends it.
std::string ConfigPayload(const TPrnConf& conf) {
  TConfigData data = ConfigDataFromPrnConf(conf);
  data.UVLamp_Override = conf.FCartOverride ? 1 : 0;
  return Payload([&](TPackDriver& d) { WriteConfigData(d, data); });
}

TEST(SpoolStart, SpoiledSettingsAfterAdoptionSendThePrintersOwn) {
  TSimRig rig;
  rig.WriteJob("a_1_1", 9);
  rig.FQueue->AdoptOwnJobs();
  ASSERT_EQ(rig.FQueue->GetItemsCount(), 1);
  // Spoiled once adopted: a stored object of another class.
  TObjectStream other(ProgramTypeRegistry());
  TCollection notSettings;
  other.Put(notSettings);
  WriteFile(rig.FDir / "a_1_1.spl", other.Data());
  TFakePrinterTab printerTab;
  printerTab.FConf.FSerNoComm = kSerial;
  printerTab.FConf.FNumCopies = 3;
  printerTab.FConf.FOffsX = 4.5f;
  rig.FModule->FStatusLinks.FPrinterTab = &printerTab;

  for (int i = 0; i < 200 && rig.FPrinted.empty(); ++i) rig.Step();
  ASSERT_EQ(rig.FPrinted.size(), 1u) << "the job prints with the printer's settings";
  EXPECT_EQ(rig.FStart->JobSettings(), nullptr);
  const TFrame* config = nullptr;
  for (const TFrame& f : rig.FRequests)
    if (f.Command == HC_CONFIG && config == nullptr) config = &f;
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(ToHex(config->Data), ToHex(ConfigPayload(printerTab.FConf)));
  EXPECT_TRUE(std::any_of(rig.FLog.begin(), rig.FLog.end(), [](const std::string& l) {
    return l.find("printer's own settings") != std::string::npos;
  }));
}

TEST(SpoolStart, AJobGoesThroughTheSimulatedPrinterAndLeaves) {
  TSimRig rig;
  TFakePrinterTab printerTab;
  rig.FModule->FStatusLinks.FPrinterTab = &printerTab;
  rig.WriteJob("a_1_1", 2, 3);
  rig.FQueue->AdoptOwnJobs();
  const uint32_t id = rig.FQueue->Item(0)->FUniqueID;
  TPrnConf job;
  job.FNumCopies = 2;

  for (int i = 0; i < 300 && rig.FQueue->GetItemsCount() > 0; ++i) rig.Step();
  EXPECT_EQ(rig.FQueue->GetItemsCount(), 0);
  EXPECT_FALSE(fs::exists(rig.FDir / "a_1_1.bmp"));
  EXPECT_FALSE(fs::exists(rig.FDir / "a_1_1.spl"));
  EXPECT_FALSE(rig.FStart->Printing());
  ASSERT_EQ(rig.FPrinted.size(), 1u);
  EXPECT_EQ(rig.FPrinted[0].FJobId, id);
  // The printed bits are the job image's black pixels.
  TTestLoader loader;
  TImageConverter conv(&loader.FPictures);
  WriteFile(rig.FDir / "check.bmp", JobBmp(43, 9, 3));
  ASSERT_TRUE(conv.LoadFromFile((rig.FDir / "check.bmp").string()));
  ASSERT_EQ(rig.FPrinted[0].FWidth, 43);
  ASSERT_EQ(rig.FPrinted[0].FHeight, 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 43; ++x)
      ASSERT_EQ(rig.FPrinted[0].Ink(x, y), conv.FBitmapBytes.Row(y)[x] != 0) << x << "," << y;
  const TFrame* config = nullptr;
  for (const TFrame& f : rig.FRequests)
    if (f.Command == HC_CONFIG && config == nullptr) config = &f;
  ASSERT_NE(config, nullptr);
  job.FSerNoComm = kSerial;
  job.FPngFileName = (rig.FDir / "a_1_1.bmp").string();
  EXPECT_EQ(ToHex(config->Data), ToHex(ConfigPayload(job)));
}

TEST(SpoolStart, ATransferScriptThatIsMissingLeavesTheJobWaiting) {
  TempDir noScripts;
  TSimRig rig(noScripts.path());
  rig.WriteJob("a_1_1", 1);
  rig.FQueue->AdoptOwnJobs();
  rig.Tick();
  TSpoolItem* a = rig.Item("a_1_1");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(rig.Transfers(), 1);
  EXPECT_FALSE(rig.FTabs->FFatal.empty()) << "the missing script ends as a failed run";
  EXPECT_EQ(a->FStatus, SI_WAITING);
  EXPECT_FALSE(rig.FStart->Printing());
  EXPECT_TRUE(fs::exists(rig.FDir / "a_1_1.bmp"));
  // Nothing holds the queue: the next tick tries it again.
  rig.Tick();
  EXPECT_EQ(rig.Transfers(), 2);
}

}  // namespace
}  // namespace lumet::test
