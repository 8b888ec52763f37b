// The print queue over a real spool folder: its items and their order, the job files it writes
// (checked by an independent reader), whose jobs it adopts, and what a crash leaves.
#include "jobs/spool_mng.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <regex>

#include "config/config_classes.h"
#include "config/lang_ids.h"
#include "engine/object_stream.h"
#include "platform/atomic_file.h"
#include "platform/bmp_file.h"
#include "platform/text.h"
#include "bmp_page_loader.h"
#include "test_support.h"

namespace lumet::test {
namespace {

namespace fs = std::filesystem;

// A page with black, white and grey, 13 pixels wide so that BMP rows need padding.
void WritePage(const fs::path& path, int seed = 0) {
  // At 24 bits a row takes 39 bytes and is padded to 40.
  TPageImage page(13, 5, 24);
  for (int y = 0; y < page.Height(); ++y) {
    for (int x = 0; x < page.Width(); ++x) {
      // The mask wraps the sum into 0 to 255. The seed changes the picture: the first pixel is 0
      // for seed 0 and 185 for seed 5, so two pages can be told apart by their jobs.
      const uint8_t v = static_cast<uint8_t>(((x + seed) * 37 + y * 91) & 255);
      uint8_t* px = page.Row(y) + x * 3;
      px[0] = px[1] = px[2] = v;
    }
  }
  std::string bytes;
  ASSERT_TRUE(EncodeBmp(page, bytes));
  WriteFile(path, bytes);
}

// Holds the printer's settings and its count of stored prints. The default capacity of 0 leaves no
// room, so the store dialog stays out of tests that don't set one.
class TFakeTab final : public TSpoolPrinterTab {
 public:
  TPrnConf& PrnConf() override { return FConf; }
  int32_t StoredPrints() const override { return FStored; }
  int32_t StoredPrintsCapacity() const override { return FCapacity; }
  void RaiseStoredPrints() override { ++FStored; }
  TPrnConf FConf;
  int32_t FStored = 0;
  int32_t FCapacity = 0;
};

// Becomes visible when shown and stays so until a test clears FVisible, which plays the part of
// the user finishing with the window.
class TFakeWindow final : public TSpoolPreviewWindow {
 public:
  bool IsVisible() const override { return FVisible; }
  void ShowPreview(TSpoolMng&) override {
    FVisible = true;
    ++FShown;
  }
  bool FVisible = false;
  int FShown = 0;
};

// Answers with whatever the test has put in FAnswer and counts the questions. An empty optional is
// an answer without a name.
class TFakeStoreDlg final : public TSpoolStoreDialog {
 public:
  std::optional<std::string> Ask() override {
    ++FAsked;
    return FAnswer;
  }
  std::optional<std::string> FAnswer;
  int FAsked = 0;
};

class TFakeGrid final : public TSpoolGrid {
 public:
  void BeginUpdate() override { ++FDepth; }
  void EndUpdate() override { --FDepth; }
  void SetRowCount(int rows) override {
    // A depth of exactly 1 also catches nested or unbalanced updates.
    EXPECT_EQ(FDepth, 1) << "the grid changes inside BeginUpdate/EndUpdate";
    FRows = rows;
    // Old cells are dropped with each new row count, so text from an earlier fill can't satisfy a
    // check.
    FCells.clear();
  }
  void SetCell(int column, int row, const std::string& text) override {
    FCells[{column, row}] = text;
  }
  int FDepth = 0;
  // Starts at -1, which tells a grid that was never filled from one with no rows.
  int FRows = -1;
  std::map<std::pair<int, int>, std::string> FCells;
};

// One printer's queue and everything around it.
struct TRig {
  explicit TRig(const fs::path& folder, const std::string& serial = "FTSERIAL1") : FFolder(folder) {
    // The serial number goes into the job's settings and decides which queue adopts the job.
    FTab.FConf.FSerNoComm = serial;
    FTab.FConf.FPrnName = "Printer " + serial;
    FStrings.LoadFromString("1260: Waiting\n1261: Loading\n1262: Processing\n1263: Printing\n");
    Make();
  }
  // The ports point at members of this rig and their lambdas capture it, so the rig must stay
  // where it was built for as long as the queue lives.
  void Make() {
    TSpoolPorts ports;
    ports.FClock = &FClock;
    ports.FRandom = [this](uint32_t bound) {
      // Scripted numbers come first, then a counter starting at 17, so a test fixes just the draws
      // it cares about and further draws still differ. The result is reduced to stay below the
      // bound.
      uint32_t v = FRandoms.empty() ? (FNext++ % bound) : FRandoms.front();
      if (!FRandoms.empty()) FRandoms.pop_front();
      return v % bound;
    };
    // Posted calls are kept, not run, so a test can look at the state before and after the message
    // loop.
    ports.FPostQueuedCall = [this](std::function<void()> call) { FPosted.push_back(call); };
    ports.FProcessor = &FProc;
    ports.FPreview = &FWindow;
    ports.FStoreDlg = &FDlg;
    ports.FFormConfig = &FTab;
    ports.FStrings = &FStrings;
    ports.FLog = [this](const std::string& line) { FLog.push_back(line); };
    FQueue = std::make_unique<TSpoolMng>(FFolder, ports);
  }
  int LogLinesWith(const std::string& part) const {
    return static_cast<int>(std::count_if(FLog.begin(), FLog.end(), [&](const std::string& l) {
      return l.find(part) != std::string::npos;
    }));
  }
  // Bare file names in queue order, which lets one comparison cover both content and order.
  std::vector<std::string> ItemNames() {
    std::vector<std::string> names;
    for (int i = 0; i < FQueue->GetItemsCount(); ++i) {
      names.push_back(fs::path(FQueue->Item(i)->FFileName).filename().string());
    }
    return names;
  }

  fs::path FFolder;
  ManualClock FClock;
  std::deque<uint32_t> FRandoms;
  uint32_t FNext = 17;
  std::vector<std::function<void()>> FPosted;
  TBmpPageLoader FLoader;
  TPreviewProcessor FProc{&FLoader};
  TFakeWindow FWindow;
  TFakeStoreDlg FDlg;
  TFakeTab FTab;
  TLangStrings FStrings;
  std::vector<std::string> FLog;
  // Declared last, so the queue is destroyed before the clock, the processor and the doubles its
  // ports point to.
  std::unique_ptr<TSpoolMng> FQueue;
};

std::unique_ptr<TPrnConf> ReadSpl(const fs::path& path) {
  TObjectStream s(ReadFile(path), ConfigTypeRegistry());
  return s.Get<TPrnConf>();
}

// Writes a configuration as a job file would hold it. Comparing these bytes checks every streamed
// field at once, without listing them.
std::string StreamBytes(const TPrnConf& conf) {
  TObjectStream s(ConfigTypeRegistry());
  s.Put(conf);
  return s.Data();
}

// ---------------------------------------------------------------------------------------------
// Items

TEST(SpoolItem, NamesGiveTheItemNameAndTheOrder) {
  struct TCase {
    const char* File;
    const char* Name;
    int64_t MainIdx;
  };
  // Two trailing numbers give the index first * 10000 + second and leave the name: x_7_2 becomes 7
  // * 10000 + 2 = 70002. If either part is not a number, the whole name stays and the index is 0.
  // 214748 and 9999 give 2147489999, which is beyond a signed 32-bit integer, so the index needs
  // 64 bits. Spaces in a name become underscores.
  const TCase cases[] = {
      {"a_b.bmp", "a_b", 0},
      {"a_b_c.bmp", "a_b_c", 0},
      {"x_7_2.bmp", "x", 70002},
      {"my label_3_1.bmp", "my_label", 30001},
      {"label_12_x.bmp", "label_12_x", 0},
      {"job_214748_9999.bmp", "job", 2147489999},
      {"job_214749_1.bmp", "job", 2147490001},
      {"plain.bmp", "plain", 0},
  };
  for (const TCase& c : cases) {
    // The item has no queue behind it; its name and index come from the file name alone.
    TSpoolItem item(nullptr, 7);
    item.SetFileName("/spool/" + std::string(c.File));
    EXPECT_EQ(item.FItemName, c.Name) << c.File;
    EXPECT_EQ(item.GetMainIdx(), c.MainIdx) << c.File;
    EXPECT_EQ(item.FNumberOfPrints, 1);
    EXPECT_TRUE(item.FRemoveAfterPrint);
  }
}

TEST(SpoolItem, SortIsByMainIndexAndKeepsNameOrderForEqualOnes) {
  TempDir dir;
  TRig rig(dir.path());
  for (const char* name :
       {"job_214749_1.bmp", "b.bmp", "job_214748_2.bmp", "a.bmp", "c_1_1.bmp", "B_x_y.bmp"}) {
    // Items are made straight from names; no files exist, since sorting needs none.
    rig.FQueue->CreateSpoolItemForPngFile((dir.path() / name).string());
  }
  rig.FQueue->SortItems();
  // The three names without numbers have index 0 and keep the order they were added in, so b stays
  // before a. Then come 10001, 2147480002 and 2147490001; the last would turn negative in 32 bits
  // and move to the front.
  EXPECT_EQ(rig.ItemNames(), (std::vector<std::string>{"b.bmp", "a.bmp", "B_x_y.bmp", "c_1_1.bmp",
                                                       "job_214748_2.bmp", "job_214749_1.bmp"}));
}

TEST(SpoolMng, UniqueIdFromTheTimeOfDay) {
  TempDir dir;
  TRig rig(dir.path());
  auto at = [&](int h, int m, int s, int ms) {
    rig.FClock.SetNow(DateTime{2026, 3, 4, h, m, s, ms});
  };

  at(21, 47, 49, 500);
  rig.FRandoms = {0};
  // 21:47:49.500 gives 2147540000, just past the signed 32-bit limit, so the id has to be
  // unsigned.
  EXPECT_GT(rig.FQueue->GenerateUniqueID(), 2147483647u);

  at(23, 59, 59, 999);
  rig.FRandoms = {99};
  // The digits are hour * 100000000 + minute * 1000000 + second * 10000 + millisecond * 100 +
  // draw: 2300000000 + 59000000 + 590000 + 99900 + 99. This is the largest id for a draw of up to
  // 99, and it fits in 32 unsigned bits.
  EXPECT_EQ(rig.FQueue->GenerateUniqueID(), 2359689999u);

  // A collision with a queued item is drawn again.
  at(10, 0, 0, 0);
  rig.FRandoms = {5};
  TSpoolItem* item = rig.FQueue->CreateSpoolItemForPngFile((dir.path() / "q.bmp").string());
  ASSERT_EQ(item->FUniqueID, 1000000005u);
  // Both fives lead back to the id of the queued item, so the third draw decides.
  rig.FRandoms = {5, 5, 6};
  EXPECT_EQ(rig.FQueue->GenerateUniqueID(), 1000000006u);

  // 0, 1 and 2 are what an empty job list holds.
  at(0, 0, 0, 0);
  // At midnight the time adds nothing and the draw is the id itself. 1, 2 and 0 are refused, 3 is
  // the first one allowed.
  rig.FRandoms = {1, 2, 0, 3};
  EXPECT_EQ(rig.FQueue->GenerateUniqueID(), 3u);
}

// ---------------------------------------------------------------------------------------------
// Taking pages

class SpoolMngTake : public ::testing::TestWithParam<bool> {};

// Runs once with the preview window and once without; both ways must end in the same files and the
// same settings.
TEST_P(SpoolMngTake, APageBecomesOneJobWithItsSettings) {
  const bool withWindow = GetParam();
  TempDir dir;
  TRig rig(dir.path());
  rig.FTab.FConf.FShowPreview = withWindow;
  WritePage(dir / "p.png");
  rig.FQueue->RefreshSpoolQueue();
  if (withWindow) {
    ASSERT_EQ(rig.FWindow.FShown, 1);
    EXPECT_TRUE(fs::exists(dir / "p.png")) << "the page stays until the user prints it";
    // The window has to count as closed before printing, because the refresh that follows a print
    // is skipped while it is visible.
    rig.FWindow.FVisible = false;
    ASSERT_TRUE(rig.FQueue->PrintProcessedFromPreview((dir / "p.png").string(), 1, true));
  }
  // The page itself is gone: it has been replaced by the image and its settings.
  EXPECT_EQ(FileNames(dir.path()), (std::vector<std::string>{"p.bmp", "p.spl"}));
  ASSERT_EQ(rig.FQueue->GetItemsCount(), 1);
  EXPECT_EQ(rig.FQueue->Item(0)->FFileName, (dir / "p.bmp").string());
  EXPECT_EQ(rig.FQueue->Item(0)->FStatus, SI_WAITING);

  const std::string spl = ReadFile(dir / "p.spl");
  ASSERT_GE(spl.size(), 2u);
  EXPECT_EQ(ToHex(spl.substr(0, 2)), "5C 3A");
  std::unique_ptr<TPrnConf> read = ReadSpl(dir / "p.spl");
  // Builds the expected settings step by step: a copy of the tab's, then the processor's
  // parameters over it, then the path of the job's image in place of the page's.
  std::unique_ptr<TPrnConf> expected = rig.FTab.FConf.Clone();
  rig.FProc.FParams.CopyParamsToConfiguration(*expected);
  expected->FPngFileName = (dir / "p.bmp").string();
  EXPECT_EQ(read->FSerNoComm, "FTSERIAL1");
  EXPECT_EQ(read->FPngFileName, (dir / "p.bmp").string());
  EXPECT_EQ(StreamBytes(*read), StreamBytes(*expected));
}

INSTANTIATE_TEST_SUITE_P(WindowOffAndOn, SpoolMngTake, ::testing::Bool());

TEST(SpoolMng, JobImageIsOneBitBmpOfTheProcessorsOutput) {
  TempDir dir;
  TRig rig(dir.path());
  WritePage(dir / "p.png");
  rig.FQueue->RefreshSpoolQueue();
  ASSERT_TRUE(fs::exists(dir / "p.bmp"));
  // This was the only page taken, so the processor still holds the output the job was written
  // from.
  const TGreyImage& out = rig.FProc.Output();
  // One byte per pixel, row after row, which is the form the script compares with.
  std::string raw(reinterpret_cast<const char*>(out.Data()), out.PixelCount());
  WriteFile(dir / "levels.raw", raw);
  // The script decodes the file by the BMP layout without using the project's own code. Pixel data
  // starts at 14 + 40 + 8 = 62 and rows are padded to 4 bytes, so a width of 13 takes (13 + 31) //
  // 32 * 4 = 4. Rows run from the bottom up unless the height is negative, a set bit is white, and
  // padding bits must be 0. It prints ok if every assertion held.
  const std::string verdict =
      RunPython(R"(
import struct, sys
b = open(sys.argv[1], 'rb').read()
levels = open(sys.argv[2], 'rb').read()
w0, h0 = int(sys.argv[3]), int(sys.argv[4])
assert b[:2] == b'BM', 'signature'
size, res, off = struct.unpack_from('<IIi', b, 2)
hs, w, h, planes, bpp, comp = struct.unpack_from('<IiiHHI', b, 14)
assert size == len(b) and hs == 40 and planes == 1 and bpp == 1 and comp == 0, 'header'
assert (w, abs(h)) == (w0, h0), 'size'
assert off == 14 + 40 + 8, 'offset'
assert b[54:62] == bytes([0, 0, 0, 0, 255, 255, 255, 0]), 'palette'
stride = (w + 31) // 32 * 4
assert len(b) == off + stride * abs(h), 'rows'
for y in range(abs(h)):
    row = b[off + (y if h < 0 else abs(h) - 1 - y) * stride:][:stride]
    for x in range(w):
        level = 255 if (row[x // 8] >> (7 - x % 8)) & 1 else 0
        assert level == levels[y * w + x], 'pixel %d,%d' % (x, y)
    pad = stride * 8 - w
    assert all(((row[i // 8] >> (7 - i % 8)) & 1) == 0 for i in range(w, stride * 8)), 'padding'
print('ok')
)",
                {(dir / "p.bmp").string(), (dir / "levels.raw").string(),
                 std::to_string(out.Width()), std::to_string(out.Height())});
  EXPECT_EQ(verdict, "ok\n");
  // Both levels must occur, or a wrong polarity or bit order could go unnoticed on a plain page.
  EXPECT_NE(raw.find('\0'), std::string::npos) << "the page has ink";
  EXPECT_NE(raw.find('\xff'), std::string::npos) << "the page has paper";
}

TEST(SpoolMng, ATakenTargetNameGetsAZNameAndTheWaitingJobStays) {
  // A page taken with the delete flag lies in the spool folder; a kept one (a direct print)
  // comes from elsewhere.
  for (const bool deleteSource : {false, true}) {
    TempDir dir;
    TempDir elsewhere;
    TRig rig(dir.path());
    WritePage(dir / "p.png", 0);
    rig.FQueue->RefreshSpoolQueue();
    // The waiting job's bytes are kept, so that any overwriting by the second page can be seen.
    const std::string waiting = ReadFile(dir / "p.bmp");
    const std::string waitingSpl = ReadFile(dir / "p.spl");

    const fs::path page = (deleteSource ? dir.path() : elsewhere.path()) / "p.png";
    // The other seed gives a different picture under the same name.
    WritePage(page, 5);
    // A draw of 7 becomes the three-digit suffix Z007.
    rig.FRandoms = {7};
    ASSERT_TRUE(rig.FQueue->AddInSpool(page.string(), 1, deleteSource));
    EXPECT_EQ(ReadFile(dir / "p.bmp"), waiting);
    EXPECT_EQ(ReadFile(dir / "p.spl"), waitingSpl);
    EXPECT_TRUE(fs::exists(dir / "p_Z007.bmp"));
    EXPECT_TRUE(fs::exists(dir / "p_Z007.spl"));
    // The source goes or stays according to the flag handed in.
    EXPECT_EQ(fs::exists(page), !deleteSource);
    EXPECT_EQ(rig.ItemNames(), (std::vector<std::string>{"p.bmp", "p_Z007.bmp"}));
    if (!deleteSource) {
      // Further takes draw past the numbers in use, and a bounded search gives up.
      rig.FRandoms = {7, 7, 42};
      ASSERT_TRUE(rig.FQueue->AddInSpool(page.string(), 1, false));
      EXPECT_TRUE(fs::exists(dir / "p_Z042.bmp"));
      // Every permitted draw gives 42, which is now in use. The take must fail, log it once, keep
      // the page and add no item to the three already there.
      rig.FRandoms.assign(SPOOL_FREE_NAME_DRAWS, 42);
      EXPECT_FALSE(rig.FQueue->AddInSpool(page.string(), 1, false));
      EXPECT_EQ(rig.LogLinesWith("No free job name"), 1);
      EXPECT_TRUE(fs::exists(page));
      EXPECT_EQ(rig.FQueue->GetItemsCount(), 3);
    }
  }
}

TEST(SpoolMng, WithTheWindowOnlyTheFirstPageIsShown) {
  TempDir dir;
  TRig rig(dir.path());
  rig.FTab.FConf.FShowPreview = true;
  WritePage(dir / "a.png");
  WritePage(dir / "b.png", 3);
  rig.FQueue->RefreshSpoolQueue();
  // Two pages are waiting but one is shown: a.png, the first by name.
  EXPECT_EQ(rig.FWindow.FShown, 1);
  EXPECT_EQ(rig.FProc.ResultsFile(), (dir / "a.png").string());
  rig.FQueue->RefreshSpoolQueue();  // skipped while the window is visible
  EXPECT_EQ(rig.FWindow.FShown, 1);

  rig.FWindow.FVisible = false;
  ASSERT_TRUE(rig.FQueue->PrintProcessedFromPreview((dir / "a.png").string(), 1, true));
  // Printing refreshes the queue itself, which brings up the second page without a call from the
  // test.
  EXPECT_EQ(rig.FWindow.FShown, 2);
  EXPECT_EQ(rig.FProc.ResultsFile(), (dir / "b.png").string());
  rig.FWindow.FVisible = false;
  // Aborting with the removal flag set deletes the page and makes no job of it.
  rig.FQueue->AbortFromPreview((dir / "b.png").string(), 1, true);
  EXPECT_EQ(FileNames(dir.path()), (std::vector<std::string>{"a.bmp", "a.spl"}));
}

TEST(SpoolMng, AnUnreadablePageIsLoggedKeptAndPassedBy) {
  for (const bool withWindow : {false, true}) {
    TempDir dir;
    TRig rig(dir.path());
    rig.FTab.FConf.FShowPreview = withWindow;
    // The name looks like a page but the content can't be decoded. It sorts before b.png, so the
    // queue has to get past it to reach the good one.
    WriteFile(dir / "a.png", "not a picture");
    WritePage(dir / "b.png");
    rig.FQueue->RefreshSpoolQueue();
    if (withWindow) {
      ASSERT_EQ(rig.FWindow.FShown, 1);
      rig.FWindow.FVisible = false;
      ASSERT_TRUE(rig.FQueue->PrintProcessedFromPreview((dir / "b.png").string(), 1, true));
    }
    EXPECT_TRUE(fs::exists(dir / "a.png"));
    EXPECT_TRUE(fs::exists(dir / "b.bmp"));
    // A second pass over the same folder; it must not add another log line for the bad page.
    rig.FQueue->RefreshSpoolQueue();
    EXPECT_EQ(rig.LogLinesWith("a.png"), 1) << "logged once, then passed by";
    EXPECT_EQ(rig.FQueue->GetItemsCount(), 1);
    // Handed in directly, the failure goes to the caller.
    TResult r = rig.FQueue->AddInSpool((dir / "a.png").string(), 1, false);
    EXPECT_FALSE(r);
    EXPECT_NE(r.Message().find("a.png"), std::string::npos) << r.Message();
  }
}

TEST(SpoolMng, StoreDialogOnlyWhenAskedAndThereIsRoom) {
  struct TCase {
    bool ShowStoreDlg;
    int Stored;
    int Capacity;
    std::optional<std::string> Answer;
    bool Asked;
    bool Stores;
  };
  // In order: the dialog is switched off; the store is full at 5 of 5; the answer is blank; there
  // is no answer; and " tag " is accepted with one place left and stored trimmed.
  const TCase cases[] = {
      {false, 0, 5, "tag", false, false}, {true, 5, 5, "tag", false, false},
      {true, 4, 5, "  ", true, false},    {true, 4, 5, std::nullopt, true, false},
      {true, 4, 5, " tag ", true, true},
  };
  for (const TCase& c : cases) {
    TempDir dir;
    TRig rig(dir.path());
    rig.FTab.FConf.FShowStoreDlg = c.ShowStoreDlg;
    // A job that isn't stored must have this flag cleared, or it would inherit the earlier job's
    // choice.
    rig.FTab.FConf.FStorePrint = true;  // left over from an earlier job
    rig.FTab.FStored = c.Stored;
    rig.FTab.FCapacity = c.Capacity;
    rig.FDlg.FAnswer = c.Answer;
    WritePage(dir / "p.png");
    rig.FQueue->RefreshSpoolQueue();
    EXPECT_EQ(rig.FDlg.FAsked, c.Asked ? 1 : 0);
    // The count rises just where a usable name was given; a question without one takes up no
    // place.
    EXPECT_EQ(rig.FTab.FStored, c.Stored + (c.Stores ? 1 : 0));
    std::unique_ptr<TPrnConf> job = ReadSpl(dir / "p.spl");
    EXPECT_EQ(job->FStorePrint, c.Stores);
    if (c.Stores) {
      EXPECT_EQ(job->FStorePrintName, "tag");
    }
  }
}

TEST(SpoolMng, ClearAndDeleteTouchOnlyWaitingJobs) {
  TempDir dir;
  TRig rig(dir.path());
  for (const char* p : {"a.png", "b.png", "c.png"}) WritePage(dir / p);
  rig.FQueue->RefreshSpoolQueue();
  ASSERT_EQ(rig.FQueue->GetItemsCount(), 3);
  TSpoolItem* first = rig.FQueue->GetFirstToPrint();
  ASSERT_EQ(first, rig.FQueue->Item(0));
  // Set by hand to imitate a job in progress, since no printer takes part here.
  first->SetStatus(SI_PRINTING);

  // Grid rows start at 1 below the heading, so row 1 is item 0 and row 3 is item 2.
  rig.FQueue->DeleteItemFromGrid(1);  // printing: stays
  EXPECT_EQ(rig.FQueue->GetItemsCount(), 3);
  rig.FQueue->DeleteItemFromGrid(3);  // c: goes
  EXPECT_EQ(rig.ItemNames(), (std::vector<std::string>{"a.bmp", "b.bmp"}));
  rig.FQueue->ClearQueue();
  // Clearing takes the waiting b but leaves the printing job, both its item and its files.
  EXPECT_EQ(rig.ItemNames(), (std::vector<std::string>{"a.bmp"}));
  EXPECT_EQ(FileNames(dir.path()), (std::vector<std::string>{"a.bmp", "a.spl"}));

  rig.FQueue->ResetQueue();
  // Resetting puts the interrupted job back to waiting, so it can be printed again.
  EXPECT_EQ(rig.FQueue->Item(0)->FStatus, SI_WAITING);
  EXPECT_EQ(rig.FQueue->SpoolItemPrinting(), nullptr);

  // A job whose image vanished is dropped when it comes to the front.
  WritePage(dir / "b.png");
  rig.FQueue->RefreshSpoolQueue();
  // The image goes behind the queue's back, after the item was adopted.
  fs::remove(dir / "a.bmp");
  TSpoolItem* next = rig.FQueue->GetFirstToPrint();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->FFileName, (dir / "b.bmp").string());
  EXPECT_EQ(rig.ItemNames(), (std::vector<std::string>{"b.bmp"}));
  // The settings go with the dropped item; left alone they would be an orphan in the folder.
  EXPECT_FALSE(fs::exists(dir / "a.spl"));
}

TEST(SpoolMng, GridShowsStateAndName) {
  TempDir dir;
  TRig rig(dir.path());
  TFakeGrid grid;
  rig.FQueue->SetSpoolerGrid(&grid);
  // An empty queue still has the heading row.
  EXPECT_EQ(grid.FRows, 1);
  WritePage(dir / "lbl_2_1.png");
  WritePage(dir / "lbl_1_1.png");
  rig.FQueue->RefreshSpoolQueue();
  EXPECT_EQ(grid.FRows, 3);
  EXPECT_EQ(grid.FCells[std::make_pair(0, 1)], "Waiting");
  EXPECT_EQ(grid.FCells[std::make_pair(1, 1)], "lbl");
  // lbl_1_1 was written second but sorts first, with 1 * 10000 + 1.
  EXPECT_EQ(rig.FQueue->Item(0)->GetMainIdx(), 10001);

  // State changes reach the grid from the message loop, once however many there were.
  rig.FPosted.clear();
  rig.FQueue->Item(0)->SetStatus(SI_LOADING);
  rig.FQueue->Item(1)->SetStatus(SI_PRINTING);
  EXPECT_EQ(grid.FCells[std::make_pair(0, 1)], "Waiting");
  // Two changes share one posted call, and the grid keeps its old text until that call runs.
  ASSERT_EQ(rig.FPosted.size(), 1u);
  rig.FPosted[0]();
  EXPECT_EQ(grid.FCells[std::make_pair(0, 1)], "Loading");
  EXPECT_EQ(grid.FCells[std::make_pair(0, 2)], "Printing");

  // A call still queued when the queue dies does nothing.
  rig.FPosted.clear();
  rig.FQueue->Item(0)->SetStatus(SI_PROCESSING);
  // The pending call outlives its queue. It must notice this and leave the grid alone, so the cell
  // still reads Loading.
  rig.FQueue.reset();
  ASSERT_EQ(rig.FPosted.size(), 1u);
  rig.FPosted[0]();
  EXPECT_EQ(grid.FCells[std::make_pair(0, 1)], "Loading");
}

// ---------------------------------------------------------------------------------------------
// Ownership

TEST(SpoolMng, EachPrinterAdoptsOnlyItsOwnJobs) {
  TempDir dir;
  // Held by pointer so that both queues can be destroyed midway, as when the program ends.
  auto one = std::make_unique<TRig>(dir.path(), "FTONE");
  auto two = std::make_unique<TRig>(dir.path(), "FTTWO");
  WritePage(dir / "a.png");
  // Each page is taken before the next is written, which settles which printer gets which.
  one->FQueue->RefreshSpoolQueue();
  WritePage(dir / "b.png");
  two->FQueue->RefreshSpoolQueue();
  // Now b.bmp lies in the folder too, and its settings carry the other serial number, so this
  // queue must pass it by.
  one->FQueue->RefreshSpoolQueue();
  EXPECT_EQ(one->ItemNames(), (std::vector<std::string>{"a.bmp"}));
  EXPECT_EQ(two->ItemNames(), (std::vector<std::string>{"b.bmp"}));

  // A job without settings and one with settings that are not settings.
  WritePage(dir / "lost.bmp");
  WritePage(dir / "bad.bmp");
  // Begins with the same two bytes as a proper settings file and breaks off into text, so checking
  // the opening alone would not be enough. The space ends the hexadecimal escape.
  WriteFile(dir / "bad.spl", "\x5C\x3A garbage");
  // A second round shows that the same unusable job is not logged again.
  for (int round = 0; round < 2; ++round) {
    one->FQueue->RefreshSpoolQueue();
    two->FQueue->RefreshSpoolQueue();
  }
  EXPECT_EQ(one->LogLinesWith("lost.bmp"), 1);
  EXPECT_EQ(one->LogLinesWith("bad.bmp"), 1);
  EXPECT_EQ(two->LogLinesWith("lost.bmp"), 1);

  // Settings that change are read again: mended, the job is adopted by its printer.
  {
    // The copy carries this printer's serial number, which makes the job its own once the settings
    // can be read.
    std::unique_ptr<TPrnConf> mended = one->FTab.FConf.Clone();
    mended->FPngFileName = (dir / "mended.bmp").string();
    WritePage(dir / "mended.bmp");
    WriteFile(dir / "mended.spl", "broken");
    // The first refresh meets the broken settings. The next must read the file again because it
    // has changed, not rely on the earlier failure.
    one->FQueue->RefreshSpoolQueue();
    WriteFile(dir / "mended.spl", StreamBytes(*mended));
    one->FQueue->RefreshSpoolQueue();
    EXPECT_EQ(one->ItemNames(), (std::vector<std::string>{"a.bmp", "mended.bmp"}));
    // Removed again so that the lists after the restart hold one job each.
    one->FQueue->RemoveSpoolItem(one->FQueue->GetItemWithFileName((dir / "mended.bmp").string()));
    EXPECT_FALSE(fs::exists(dir / "mended.spl"));
  }

  // After a restart, each queue made anew adopts its own jobs again.
  one.reset();
  two.reset();
  TRig oneAgain(dir.path(), "FTONE");
  TRig twoAgain(dir.path(), "FTTWO");
  // Adopting looks for jobs already written; the new queues know them just from the settings on
  // disk.
  oneAgain.FQueue->AdoptOwnJobs();
  twoAgain.FQueue->AdoptOwnJobs();
  EXPECT_EQ(oneAgain.ItemNames(), (std::vector<std::string>{"a.bmp"}));
  EXPECT_EQ(twoAgain.ItemNames(), (std::vector<std::string>{"b.bmp"}));
  // Files that no queue could claim are left where they are.
  EXPECT_TRUE(fs::exists(dir / "lost.bmp"));
  EXPECT_TRUE(fs::exists(dir / "bad.spl"));
}

TEST(SpoolMng, APageTakenByAnotherQueueIsWrittenOnce) {
  TempDir dir;
  TRig one(dir.path(), "FTONE");
  TRig two(dir.path(), "FTTWO");
  one.FTab.FConf.FShowPreview = true;
  two.FTab.FConf.FShowPreview = true;
  WritePage(dir / "p.png");
  // Both windows show the same page before either user prints it.
  one.FQueue->RefreshSpoolQueue();
  two.FQueue->RefreshSpoolQueue();
  one.FWindow.FVisible = two.FWindow.FVisible = false;
  ASSERT_TRUE(one.FQueue->PrintProcessedFromPreview((dir / "p.png").string(), 1, true));
  // The page is gone by now. The second print counts as successful but writes nothing and adds no
  // item.
  ASSERT_TRUE(two.FQueue->PrintProcessedFromPreview((dir / "p.png").string(), 1, true));
  EXPECT_EQ(FileNames(dir.path()), (std::vector<std::string>{"p.bmp", "p.spl"}));
  EXPECT_EQ(one.FQueue->GetItemsCount(), 1);
  EXPECT_EQ(two.FQueue->GetItemsCount(), 0);
  EXPECT_EQ(ReadSpl(dir / "p.spl")->FSerNoComm, "FTONE");
}

// ---------------------------------------------------------------------------------------------
// Crashes

// Ends the process right after the Nth file operation or atomic-write step.
struct TCrashAt final : TAtomicFileFaults {
  int FailAt(TAtomicFileStep, const fs::path&) override {
    Step();
    // Zero lets the write go on; this double interrupts by ending the process, not by injecting
    // errors.
    return 0;
  }
  void Step() {
    // Steps count from 1. _exit runs no destructors and flushes nothing, so no clean-up gets a
    // chance, as in a crash. Exit code 0 means the process died here.
    if (++FCount == FAt) ::_exit(0);
  }
  int FAt = 0;
  int FCount = 0;
};

// Must differ from 0, the code of a death at a step.
constexpr int CHILD_FINISHED = 3;

// Runs `work` in a child that dies at step `at`; true when it died there, false when the work
// ended before reaching it.
bool RunUntilCrash(int at, const std::function<void(TCrashAt&)>& work) {
  // The child works on its own copy of the memory; what it leaves for the parent is the folder on
  // disk and its exit code.
  const pid_t pid = ::fork();
  if (pid == 0) {
    TCrashAt crash;
    crash.FAt = at;
    TAtomicFileFaultScope scope(crash);
    work(crash);
    ::_exit(CHILD_FINISHED);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal was not stopped by the counter, so that is a test failure and not
  // one of the planned deaths.
  EXPECT_TRUE(WIFEXITED(status));
  return WEXITSTATUS(status) == 0;
}

// What must hold after any recovery: no hidden claim or temporary file remains, and each image has
// its settings beside it.
void ExpectWholeFolder(const fs::path& folder, const std::string& context) {
  for (const std::string& name : FileNames(folder)) {
    EXPECT_NE(name.front(), '.') << context << ": " << name << " is left";
    if (EndsWithText(name, ".bmp")) {
      EXPECT_TRUE(fs::exists(folder / (name.substr(0, name.size() - 4) + ".spl")))
          << context << ": " << name << " lacks its settings";
    }
  }
}

// Runs `work` over the folder `setup` fills, in a child that dies right after its first step,
// then again dying after its second, and so on until the work ends without reaching the step.
// After each death a fresh queue recovers the folder and `check` looks at it. Returns the
// number of deaths.
int CrashAtEveryStep(const std::function<void(const fs::path&)>& setup,
                     const std::function<void(TRig&)>& work,
                     const std::function<void(const fs::path&, TRig&, const std::string&)>& check) {
  int crashes = 0;
  // There is no upper limit; the loop ends when the work finishes before step `at`. Each round
  // gets a new folder, so no death builds on the remains of another.
  for (int at = 1;; ++at) {
    TempDir dir;
    setup(dir.path());
    const bool crashed = RunUntilCrash(at, [&](TCrashAt& crash) {
      TRig rig(dir.path());
      // Set after the rig is built, so the counting covers the work and not the set-up of the
      // queue.
      rig.FQueue->FOnFileStep = [&crash] { crash.Step(); };
      work(rig);
    });
    if (!crashed) return crashes;
    ++crashes;
    TRig fresh(dir.path());
    // The same call a restarted program would make: it recovers the folder and adopts what is
    // there.
    fresh.FQueue->AdoptOwnJobs();
    const std::string context = "crash at step " + std::to_string(at);
    ExpectWholeFolder(dir.path(), context);
    check(dir.path(), fresh, context);
  }
}

TEST(SpoolCrash, TakingAPageLeavesThePageOrOneJob) {
  const int crashes = CrashAtEveryStep(
      [](const fs::path& dir) { WritePage(dir / "p.png"); },
      [](TRig& rig) { rig.FQueue->RefreshSpoolQueue(); },
      [](const fs::path& dir, TRig& fresh, const std::string& context) {
        const std::vector<std::string> names = FileNames(dir);
        // Exact lists, so a page left beside its finished job, which would be printed twice,
        // counts as a failure.
        const bool page = names == std::vector<std::string>{"p.png"};
        const bool job = names == std::vector<std::string>{"p.bmp", "p.spl"};
        EXPECT_TRUE(page || job) << context << ": " << ::testing::PrintToString(names);
        // The recovered queue must agree with the folder: one item for a job, none for a bare
        // page.
        EXPECT_EQ(fresh.FQueue->GetItemsCount(), job ? 1 : 0) << context;
        if (page) {
          // A page that survived has to be usable: a normal refresh still turns it into a job.
          fresh.FQueue->RefreshSpoolQueue();
          EXPECT_EQ(FileNames(dir), (std::vector<std::string>{"p.bmp", "p.spl"})) << context;
        }
      });
  // The claim, two atomic writes of five steps each and their ends, the claim's removal.
  EXPECT_GE(crashes, 13);
}

TEST(SpoolCrash, RemovingAJobLeavesItWholeOrGone) {
  const int crashes = CrashAtEveryStep(
      [](const fs::path& dir) {
        // The job is made by an ordinary rig in the parent, outside the counted steps, and that
        // rig is gone before the child starts.
        TRig rig(dir);
        WritePage(dir / "p.png");
        rig.FQueue->RefreshSpoolQueue();
      },
      [](TRig& rig) {
        // The child's queue starts empty and must adopt the job before it can clear it.
        rig.FQueue->AdoptOwnJobs();
        rig.FQueue->ClearQueue();
      },
      [](const fs::path& dir, TRig&, const std::string& context) {
        const std::vector<std::string> names = FileNames(dir);
        EXPECT_TRUE(names.empty() || names == (std::vector<std::string>{"p.bmp", "p.spl"}))
            << context << ": " << ::testing::PrintToString(names);
      });
  // Clearing one job takes two file steps. A death between them leaves half a job, which the
  // recovery has to resolve.
  EXPECT_EQ(crashes, 2);
}

TEST(SpoolCrash, RecoveryFinishesOrUndoesEveryState) {
  TempDir dir;
  WritePage(dir / "done.bmp");
  WriteFile(dir / "done.spl", "s");
  WriteFile(dir / ".done.png.claim", "page");  // the job is in place: the claim goes
  WriteFile(dir / ".half.png.claim", "page");  // the job is not: it is a page again
  WriteFile(dir / "half.spl", "s");
  WriteFile(dir / ".x.bmp.1234-ab.tmp", "");  // an unfinished write
  WriteFile(dir / ".y.spl.1234-cd.tmp", "");  // another
  WriteFile(dir / ".z.png.99-ef.tmp", "");    // a page the converter is still writing
  WriteFile(dir / "orphan.spl", "s");         // settings without an image
  // Runs the recovery on its own, over a folder with all the leftovers prepared at once.
  RecoverSpoolFolder(dir.path(), nullptr);
  // half.spl goes because its image was never finished, while the page's claim gets the page's
  // name back. The temporary page file stays, since another program still writes to it.
  EXPECT_EQ(FileNames(dir.path()),
            (std::vector<std::string>{".z.png.99-ef.tmp", "done.bmp", "done.spl", "half.png"}));
  // The returned page must have the claim's content, not just its name.
  EXPECT_EQ(ReadFile(dir / "half.png"), "page");
}

}  // namespace
}  // namespace lumet::test
