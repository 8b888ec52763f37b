// How the queue ends its jobs: the printer's job list and status (StatusChanged), an early end
// of "transfer", and which item starts next.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "jobs/spool_mng.h"
#include "protocol/host_wire.h"
#include "spool_items.h"
#include "test_support.h"

namespace lumet::test {
namespace {

namespace fs = std::filesystem;

// No item of the rig carries this identifier as far as the cases go, so an entry with it must
// never remove "a" or "b".
constexpr uint32_t kUnknownId = 987654;

// A queue over a temporary folder holding jobs "a" and "b" (files written), "a" first. The two
// end events are counted, nothing more: what their handlers do is the job start's business.
struct TQueueRig {
  // The ports and both event handlers point back into the rig (`&FClock`, `this`), so a rig must
  // stay where it was built; copying or moving it would leave the queue with pointers to the old
  // one.
  TQueueRig() {
    TSpoolPorts ports;
    ports.FClock = &FClock;
    ports.FLog = [this](const std::string& l) { FLog.push_back(l); };
    FQueue = std::make_unique<TSpoolMng>(FDir.path(), ports);
    FQueue->FOnPrintingTerminated = [this](TSpoolMng&) { ++FTerminated; };
    FQueue->FOnRevertedInWait = [this](TSpoolMng&) { ++FReverted; };
    A = AddJob("a_1_1");
    B = AddJob("b_2_1");
  }
  // With `withFiles` false the queue gets an item whose image was never on disk, which is how a
  // test makes a job that cannot be printed.
  TSpoolItem* AddJob(const std::string& base, bool withFiles = true) {
    const fs::path bmp = FDir / (base + ".bmp");
    if (withFiles) {
      WriteFile(bmp, "BM image of " + base);
      WriteFile(FDir / (base + ".spl"), "settings of " + base);
    }
    // The clock starts at 1000 and moves on before each item is made, so no two jobs share a
    // creation time: "a" is made at 1010, "b" at 1020.
    FClock.Advance(10);
    return FQueue->CreateSpoolItemForPngFile(bmp.string());
  }
  // "a" becomes the printing item in `state`.
  void PrintA(TSpoolItemStatus state) {
    // GetFirstToPrint is called for its effect as well as its result: it makes the returned item
    // the printing one, and the status is set after that. A failed ASSERT here leaves only this
    // helper, not the test that called it.
    ASSERT_EQ(FQueue->GetFirstToPrint(), A);
    A->SetStatus(state);
  }
  bool Has(const std::string& base) { return ItemNamed(*FQueue, base) != nullptr; }
  // True while both files exist, so the loss of either one already counts as the files being gone.
  bool FilesOf(const std::string& base) const {
    return fs::exists(FDir / (base + ".bmp")) && fs::exists(FDir / (base + ".spl"));
  }

  // Members are destroyed in reverse order, so the queue below goes first, while the folder, clock
  // and log it was given still exist. Keep `FQueue` declared after them.
  TempDir FDir;
  ManualClock FClock{1000};
  std::vector<std::string> FLog;
  std::unique_ptr<TSpoolMng> FQueue;
  TSpoolItem* A = nullptr;
  TSpoolItem* B = nullptr;
  int FTerminated = 0;
  int FReverted = 0;
};

// Which identifier an entry of the printer's list carries.
enum TWho : uint8_t { W_FILL, W_PRINTING, W_WAITING, W_UNKNOWN };

// Item identifiers are not known until a rig exists, so a case names the item by role and the loop
// puts in the real identifier.
struct TEntry {
  TWho Who;
  TJobIdStatus State;
};

// Each row is one report from the printer, played against a fresh rig. The row gives the items
// that must leave the queue and how often each end event must fire; "a" is the printing item
// unless the row says NONE, and "b" is always waiting.
TEST(SpoolStatus, StatusChangedEndsOnlyWhatTheJobListAndStatusSay) {
  constexpr int NONE = -1;
  struct TCase {
    const char* Name;
    uint8_t Status;
    std::vector<TEntry> Entries;  // newest first; the rest of the three are fillers
    // An int rather than the enum, so that -1 can mean no printing item; it is cast back before
    // use.
    int PrintingState;            // of "a", or NONE: nothing is printing
    std::set<std::string> Removed;
    int Terminated;
    int Reverted;
  };
  // The printer's status decides when the list says nothing. With PS_READY and no entries, an item
  // that is processing or printing is taken as ended and removed, while one still loading stays.
  // With PS_BUSY, a printing item absent from the list is reported as reverted and not removed. A
  // finished or failed entry acts on the item with that identifier, except that in the last row
  // nothing is printing and even the failed "b" stays.
  const TCase cases[] = {
      {"an unknown identifier", PS_PRINTING,
       {{W_UNKNOWN, JS_PRINTED}, {W_PRINTING, JS_PRINTING}}, SI_PRINTING, {}, 0, 0},
      {"the printing item printed", PS_BUSY, {{W_PRINTING, JS_PRINTED}}, SI_PRINTING,
       {"a_1_1"}, 1, 0},
      {"the printing item aborted", PS_BUSY, {{W_PRINTING, JS_ABORTED}}, SI_PRINTING,
       {"a_1_1"}, 1, 0},
      {"an old finished identifier while another job prints", PS_PRINTING,
       {{W_PRINTING, JS_PRINTING}, {W_UNKNOWN, JS_PRINTED}}, SI_PRINTING, {}, 0, 0},
      {"a waiting item failed", PS_PRINTING,
       {{W_PRINTING, JS_PRINTING}, {W_WAITING, JS_FAIL}}, SI_PRINTING, {"b_2_1"}, 0, 0},
      {"busy and the printing item absent", PS_BUSY, {{W_UNKNOWN, JS_PRINTING}}, SI_PRINTING,
       {}, 0, 1},
      {"busy and the printing item receiving", PS_BUSY, {{W_PRINTING, JS_RECEIVING}},
       SI_PROCESSING, {}, 0, 0},
      {"busy and the printing item printing", PS_PRINTING, {{W_PRINTING, JS_PRINTING}},
       SI_PRINTING, {}, 0, 0},
      {"ready with the item processing", PS_READY, {}, SI_PROCESSING, {"a_1_1"}, 1, 0},
      {"ready with the item printing", PS_READY, {}, SI_PRINTING, {"a_1_1"}, 1, 0},
      {"ready with the item loading", PS_READY, {}, SI_LOADING, {}, 0, 0},
      {"no printing item", PS_BUSY, {{W_WAITING, JS_FAIL}}, NONE, {}, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TQueueRig rig;
    if (c.PrintingState != NONE) rig.PrintA(static_cast<TSpoolItemStatus>(c.PrintingState));
    TJobsIdMng jobs;  // fillers 0, 1, 2, receiving: no item has those
    // Entries overwrite the fillers from slot 0, the newest. A row with two entries leaves the
    // filler in slot 2, and a row with none leaves all three.
    for (size_t i = 0; i < c.Entries.size(); ++i) {
      const TEntry& e = c.Entries[i];
      const uint32_t id = e.Who == W_PRINTING  ? rig.A->FUniqueID
                          : e.Who == W_WAITING ? rig.B->FUniqueID
                                               : kUnknownId;
      jobs.SetItem(static_cast<int>(i), id, e.State);
    }
    rig.FQueue->StatusChanged(jobs, c.Status);

    for (const char* base : {"a_1_1", "b_2_1"}) {
      const bool removed = c.Removed.count(base) != 0;
      // Both items are checked in every row, so a removal that hits the wrong job fails as surely
      // as one that does not happen.
      EXPECT_EQ(rig.Has(base), !removed) << base;
      EXPECT_EQ(rig.FilesOf(base), !removed) << base << ": a finished job's files go with it";
    }
    EXPECT_EQ(rig.FTerminated, c.Terminated);
    EXPECT_EQ(rig.FReverted, c.Reverted);
    // In the row "busy and the printing item absent" the reverted event fires once, yet "a" must
    // still be the printing item: StatusChanged leaves the change to the event's handler, and the
    // rig's handler just counts.
    if (c.Removed.count("a_1_1") == 0 && c.PrintingState != NONE) {
      EXPECT_EQ(rig.FQueue->SpoolItemPrinting(), rig.A) << "the queue itself reverts nothing";
    }
  }
}

// The item waits again when two things hold: it is still loading or processing, and the printer
// either does not list it or lists it as receiving. SI_PROCESSING with JS_RECEIVING goes back to
// waiting; SI_PRINTING with no entry does not, nor does SI_PROCESSING with JS_PRINTING, since a
// second sending could print the job twice.
TEST(SpoolStatus, EarlyEndOfTransferWaitsAgainOnlyWhatThePrinterCannotHave) {
  constexpr int ABSENT = -1;
  struct TCase {
    TSpoolItemStatus State;
    int Listed;  // the item's entry in the job list, or ABSENT
    bool WaitsAgain;
  };
  const TCase cases[] = {
      {SI_LOADING, ABSENT, true},         {SI_PROCESSING, ABSENT, true},
      {SI_PRINTING, ABSENT, false},       {SI_LOADING, JS_RECEIVING, true},
      {SI_PROCESSING, JS_RECEIVING, true}, {SI_PRINTING, JS_RECEIVING, false},
      {SI_LOADING, JS_PRINTING, false},   {SI_PROCESSING, JS_PRINTING, false},
      {SI_PRINTING, JS_PRINTING, false},  {SI_LOADING, JS_PRINTED, false},
      {SI_PROCESSING, JS_PRINTED, false}, {SI_PRINTING, JS_PRINTED, false},
      {SI_PROCESSING, JS_FAIL, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("state " + std::to_string(c.State) + ", listed " + std::to_string(c.Listed));
    TQueueRig rig;
    rig.PrintA(c.State);
    TJobsIdMng jobs;
    // The entry goes into slot 1, behind a filler, so the item has to be found by its identifier
    // and not by being the newest.
    if (c.Listed != ABSENT) jobs.SetItem(1, rig.A->FUniqueID, static_cast<TJobIdStatus>(c.Listed));

    // Unlike StatusChanged, this call itself puts the item back to waiting and clears the printing
    // item, and it fires the reverted event too.
    EXPECT_EQ(rig.FQueue->TransferEndedEarly(jobs), c.WaitsAgain);
    EXPECT_EQ(rig.FReverted, c.WaitsAgain ? 1 : 0);
    EXPECT_EQ(rig.FTerminated, 0);
    // Item and files survive in every row, also when the job does not wait again; ending the job
    // is left to a later status report.
    EXPECT_TRUE(rig.Has("a_1_1"));
    EXPECT_TRUE(rig.FilesOf("a_1_1"));
    if (c.WaitsAgain) {
      EXPECT_EQ(rig.A->FStatus, SI_WAITING);
      EXPECT_EQ(rig.FQueue->SpoolItemPrinting(), nullptr);
      // And it is the one that starts next.
      EXPECT_EQ(rig.FQueue->GetFirstToPrint(), rig.A);
    } else {
      EXPECT_EQ(rig.A->FStatus, c.State);
      EXPECT_EQ(rig.FQueue->SpoolItemPrinting(), rig.A);
    }
  }
}

TEST(SpoolStatus, EarlyEndWithoutAPrintingItemChangesNothing) {
  TQueueRig rig;
  // The list holds nothing but fillers and no item has been taken for printing, so there is
  // nothing to revert: the result is false and "a" is still waiting.
  EXPECT_FALSE(rig.FQueue->TransferEndedEarly(TJobsIdMng()));
  EXPECT_EQ(rig.FReverted, 0);
  EXPECT_EQ(rig.A->FStatus, SI_WAITING);
}

// GetFirstToPrint walks the queue in order. It passes over "a", which is not waiting, removes "b"
// and "c" because their images are missing, and settles on "d".
TEST(SpoolStatus, FirstToPrintIsTheFirstWaitingItemWhoseImageIsThere) {
  TQueueRig rig;  // a_1_1 and b_2_1 come first
  rig.AddJob("c_3_1", false);
  TSpoolItem* waiting = rig.AddJob("d_4_1");
  // Sorting comes before PrintA, which relies on "a" still being first afterwards.
  rig.FQueue->SortItems();
  // "a" is being sent: it must not be taken again. "b" has gone from the folder.
  rig.PrintA(SI_PROCESSING);
  fs::remove(rig.FDir / "b_2_1.bmp");

  EXPECT_EQ(rig.FQueue->GetFirstToPrint(), waiting);
  // The returned item replaces "a" as the printing one, although the status of "a" is still
  // SI_PROCESSING.
  EXPECT_EQ(rig.FQueue->SpoolItemPrinting(), waiting);
  EXPECT_TRUE(rig.Has("a_1_1"));
  EXPECT_EQ(rig.A->FStatus, SI_PROCESSING);
  EXPECT_FALSE(rig.Has("b_2_1"));
  EXPECT_FALSE(rig.Has("c_3_1"));
  EXPECT_TRUE(rig.Has("d_4_1"));
}

TEST(SpoolStatus, FirstToPrintWithNothingWaitingIsNone) {
  TQueueRig rig;
  rig.PrintA(SI_PRINTING);
  rig.B->SetStatus(SI_LOADING);
  // Neither item is waiting, so the result is null, and the count of 2 shows that items passed
  // over for their status are not removed.
  EXPECT_EQ(rig.FQueue->GetFirstToPrint(), nullptr);
  EXPECT_EQ(rig.FQueue->GetItemsCount(), 2);
}

}  // namespace
}  // namespace lumet::test
