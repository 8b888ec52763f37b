// The print queue against lumet-sim as a program: a real host module on a loopback TCP link,
// the installed scripts, the queue on a temporary spool folder, the job start, and stand-ins
// for the two tabs that identify the printer once, ask its status while it is not ready, and
// forward every status to the queue.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMetaObject>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/job_start.h"
#include "app/program_classes.h"
#include "config/config_classes.h"
#include "engine/object_stream.h"
#include "engine/script_dir.h"
#include "jobs/preview_pipeline.h"
#include "platform/picture_loader_qt.h"
#include "protocol/tcp_link_qt.h"
#include "queue_stand_ins.h"
#include "sim_process.h"
#include "test_support.h"

namespace lumet::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOurs = "FTQUEUE1";
constexpr const char* kTheirs = "FTOTHER9";
constexpr int kRunMs = 90000;

// Loads at once on the main thread, through the Qt picture loader.
class TMainThreadLoader final : public TJobImageLoader {
 public:
  void Load(TImageConverter& conv, const std::string& fileName, TDone done) override {
    conv.FPictureLoader = &FPictures;
    std::string error;
    const bool ok = conv.LoadFromFile(fileName, {}, &error);
    done(ok, error);
  }
  QtPictureLoader FPictures;
};

void PostQueued(std::function<void()> call) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}

// A job image of `w` x `h`, ink where a pattern of `seed` says, as the queue writes one.
std::string JobBmp(int w, int h, int seed) {
  TGreyImage out(w, h, 255);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (((x / 9 + y / 7 + seed) % 3 == 0) || (x * 7 + y * 13 + seed) % 11 < 2) out.Row(y)[x] = 0;
    }
  }
  std::string bytes;
  EXPECT_TRUE(EncodeJobBmp(out, bytes));
  return bytes;
}

class QueueE2E : public ::testing::Test {
 protected:
  QueueE2E() {
    fs::create_directories(FSpool);
    fs::create_directories(FOut);
    FTab.FConf.FSerNoComm = kOurs;
    WriteJob("first_1_1", kOurs, 1, 300, 120);
    WriteJob("second_2_1", kOurs, 2, 260, 90);
    WriteJob("other_0_1", kTheirs, 3, 100, 50);
  }
  ~QueueE2E() override { Stop(); }

  void WriteJob(const std::string& base, const std::string& serial, int seed, int w, int h) {
    TPrnConf conf;
    conf.FSerNoComm = serial;
    conf.FPngFileName = (FSpool / (base + ".bmp")).string();
    TObjectStream s(ConfigTypeRegistry());
    s.Put(conf);
    WriteFile(FSpool / (base + ".spl"), s.Data());
    FImages[base] = JobBmp(w, h, seed);
    WriteFile(FSpool / (base + ".bmp"), FImages[base]);
  }

  // The simulator with `extra` options, and everything of the host around it.
  void Start(const QStringList& extra) {
    FSim = std::make_unique<TSim>();
    FSim->Start(extra, QString::fromStdString(FOut.string()));
    FScripts.ParseScripts(LUMET_BIN_DIR "/scripts");
    FModule = std::make_unique<THostModule>(ProgramTypeRegistry());
    FModule->SetModuleID('H');
    FModule->FPostQueuedCall = PostQueued;
    FScripts.AttachTo(*FModule);
    TSpoolPorts ports;
    ports.FFormConfig = &FTab;
    ports.FPostQueuedCall = PostQueued;
    ports.FLog = [this](const std::string& l) { FLog.push_back(l); };
    FQueue = std::make_unique<TSpoolMng>(FSpool, ports);
    FTabs = std::make_unique<TQueueTabs>(FModule.get(), *FQueue);
    FTabs->FFirstOver = false;
    FTabs->FStatus = 0xFF;  // not known before the first status
    FStart = std::make_unique<TJobStart>(JobStartPortsOver(
        *FModule, *FQueue, *FTabs, FLoader, FIntf, PostQueued,
        [this](const std::string& l) { FLog.push_back(l); }));
    FQueue->AdoptOwnJobs();
    Connect();

    FProcess.callOnTimeout([this] {
      bool idle = true;
      FModule->Process(idle);
      // The script tab's first connection, then the printer tab's status check while the
      // printer is not ready or a job is out.
      if (FModule->FRunning) return;
      if (!FTabs->FFirstOver) {
        if (!FIdentityAsked) {
          FIdentityAsked = true;
          FTabs->LoadAndRunScript("GetPrinterInfo");
          return;
        }
        FTabs->FFirstOver = true;
      }
      if (FTabs->FStatus != PS_READY || FStart->Printing()) {
        if (++FPollTicks >= 5) {
          FPollTicks = 0;
          FTabs->LoadAndRunScript("CheckStatus");
        }
      }
    });
    FProcess.start(200);
    FSpoolTimer.callOnTimeout([this] { FStart->QueueStartPrint(); });
    FSpoolTimer.start(500);
  }
  void Connect() {
    FLinks.push_back(std::make_unique<TTCPConnectionThread>(
        "127.0.0.1", static_cast<uint16_t>(FSim->FPort), nullptr, [this](TByteLink*) {
          ++FLost;
          FTabs->FStatus = 0xFF;
        }));
    FModule->SetTCPLink(FLinks.back().get());
  }
  void Stop() {
    FProcess.stop();
    FSpoolTimer.stop();
    if (FModule) {
      FModule->AbortScript();
      FModule->SetTCPLink(nullptr);
    }
    FStart.reset();
    FTabs.reset();
    FLinks.clear();
    FModule.reset();
    if (FSim) FSim->Stop();
  }
  bool RunUntil(const std::function<bool()>& done, int ms = kRunMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
  }
  bool Queued(const std::string& base) { return ItemNamed(*FQueue, base) != nullptr; }
  uint32_t IdOf(const std::string& base) {
    const TSpoolItem* item = ItemNamed(*FQueue, base);
    return item != nullptr ? item->FUniqueID : 0;
  }
  bool FilesOf(const std::string& base) const {
    return fs::exists(FSpool / (base + ".bmp")) || fs::exists(FSpool / (base + ".spl"));
  }
  // The job ids the simulator started printing, in order, once for every time.
  std::vector<uint32_t> PrintStarts() {
    std::vector<uint32_t> ids;
    const QString log = QString::fromStdString(FSim->Log());
    auto it = QRegularExpression("Printing job (\\d+) ").globalMatch(log);
    while (it.hasNext()) ids.push_back(it.next().captured(1).toUInt());
    return ids;
  }
  // The simulator's PNG of job `id` is the job image `base`, pixel for pixel.
  ::testing::AssertionResult PrintedAs(uint32_t id, const std::string& base) {
    const fs::path png = FOut / (std::to_string(id) + ".png");
    QImage got(QString::fromStdString(png.string()));
    const fs::path bmp = FDir / (base + ".expected.bmp");
    WriteFile(bmp, FImages[base]);
    QImage want(QString::fromStdString(bmp.string()));
    if (got.isNull()) return ::testing::AssertionFailure() << png << " is missing";
    if (got.size() != want.size())
      return ::testing::AssertionFailure() << "printed " << got.width() << " x " << got.height();
    for (int y = 0; y < want.height(); ++y)
      for (int x = 0; x < want.width(); ++x)
        if ((qGray(got.pixel(x, y)) < 128) != (qGray(want.pixel(x, y)) < 128))
          return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
    return ::testing::AssertionSuccess();
  }
  // Both jobs of ours printed in order, once each, and left with their files; the other
  // printer's job is untouched.
  void ExpectBothPrintedOnce(uint32_t first, uint32_t second) {
    EXPECT_EQ(PrintStarts(), (std::vector<uint32_t>{first, second})) << FSim->Log();
    EXPECT_TRUE(PrintedAs(first, "first_1_1"));
    EXPECT_TRUE(PrintedAs(second, "second_2_1"));
    EXPECT_FALSE(Queued("first_1_1"));
    EXPECT_FALSE(Queued("second_2_1"));
    EXPECT_FALSE(FilesOf("first_1_1"));
    EXPECT_FALSE(FilesOf("second_2_1"));
    EXPECT_TRUE(fs::exists(FSpool / "other_0_1.bmp"));
    EXPECT_TRUE(fs::exists(FSpool / "other_0_1.spl"));
    EXPECT_FALSE(FStart->Printing());
  }

  TempDir FDir;
  fs::path FSpool = FDir / "spool";
  fs::path FOut = FDir / "out";
  std::map<std::string, std::string> FImages;
  TQueueOwnerTab FTab;
  TInterfaceConfig FIntf;
  TMainThreadLoader FLoader;
  TScriptDir FScripts;
  std::vector<std::string> FLog;
  std::unique_ptr<TSim> FSim;
  std::unique_ptr<THostModule> FModule;
  std::unique_ptr<TSpoolMng> FQueue;
  std::unique_ptr<TQueueTabs> FTabs;
  std::unique_ptr<TJobStart> FStart;
  std::vector<std::unique_ptr<TTCPConnectionThread>> FLinks;
  QTimer FProcess;
  QTimer FSpoolTimer;
  int FPollTicks = 0;
  bool FIdentityAsked = false;
  int FLost = 0;
};

TEST_F(QueueE2E, TwoJobsPrintInOrderAndLeaveTheOtherPrintersJob) {
  Start({});
  ASSERT_EQ(FQueue->GetItemsCount(), 2) << "the other printer's job is not adopted";
  const uint32_t first = IdOf("first_1_1"), second = IdOf("second_2_1");
  ASSERT_TRUE(RunUntil([&] { return FQueue->GetItemsCount() == 0; })) << FSim->Log();
  ExpectBothPrintedOnce(first, second);
}

TEST_F(QueueE2E, LostAcknowledgesPrintEachJobExactlyOnce) {
  Start({"--drop-ack-every", "5"});
  const uint32_t first = IdOf("first_1_1"), second = IdOf("second_2_1");
  ASSERT_TRUE(RunUntil([&] { return FQueue->GetItemsCount() == 0; })) << FSim->Log();
  ExpectBothPrintedOnce(first, second);
}

TEST_F(QueueE2E, AFailedJobLeavesTheQueueAndTheNextPrints) {
  Start({"--fail-next"});
  const uint32_t first = IdOf("first_1_1"), second = IdOf("second_2_1");
  ASSERT_TRUE(RunUntil([&] { return FQueue->GetItemsCount() == 0; })) << FSim->Log();
  EXPECT_NE(FSim->Log().find("Job " + std::to_string(first) + " failed"), std::string::npos);
  EXPECT_EQ(PrintStarts(), std::vector<uint32_t>{second});
  EXPECT_FALSE(fs::exists(FOut / (std::to_string(first) + ".png")));
  EXPECT_FALSE(FilesOf("first_1_1"));
  EXPECT_TRUE(PrintedAs(second, "second_2_1"));
  EXPECT_TRUE(fs::exists(FSpool / "other_0_1.bmp"));
}

TEST_F(QueueE2E, ALinkClosedBeforeTheStartLeavesTheJobWaiting) {
  // Requests before the first start: identity (2), status (1), settings, image announcement,
  // every chunk, "elaborate", then the start itself.
  TImageConverter conv;
  QtPictureLoader pictures;
  conv.FPictureLoader = &pictures;
  ASSERT_TRUE(conv.LoadFromFile((FSpool / "first_1_1.bmp").string()));
  int w = 0, h = 0, chunks = 0, length = 0;
  conv.GetTransferData(w, h, chunks, length);
  const int startRequest = 2 + 1 + 1 + 1 + chunks + 1 + 1;
  Start({"--close-after", QString::number(startRequest)});
  const uint32_t first = IdOf("first_1_1"), second = IdOf("second_2_1");

  // The transfer fails with the link: the job waits again, with its files.
  ASSERT_TRUE(RunUntil([&] {
    return FLost > 0 && !FModule->FRunning && !FStart->Printing();
  })) << FSim->Log();
  EXPECT_NE(FSim->Log().find("fault close-after"), std::string::npos);
  EXPECT_TRUE(PrintStarts().empty());
  ASSERT_TRUE(Queued("first_1_1"));
  EXPECT_EQ(IdOf("first_1_1"), first);
  EXPECT_EQ(FQueue->GetItemWithUniqueID(first)->FStatus, SI_WAITING);
  EXPECT_TRUE(fs::exists(FSpool / "first_1_1.bmp"));
  EXPECT_TRUE(fs::exists(FSpool / "first_1_1.spl"));

  // A printer without the fault, reached again: both print, the first first.
  FSim->Stop();
  const std::string firstLog = FSim->Log();
  FSim = std::make_unique<TSim>();
  FSim->Start({}, QString::fromStdString(FOut.string()));
  Connect();
  ASSERT_TRUE(RunUntil([&] { return FQueue->GetItemsCount() == 0; })) << firstLog << FSim->Log();
  ExpectBothPrintedOnce(first, second);
}

}  // namespace
}  // namespace lumet::test
