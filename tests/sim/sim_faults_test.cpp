// Faults a host's tests ask for, counted per connection over the requests it sent, and what
// a connection that goes takes with it.
#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace lumet::test {
namespace {

class SimFaults : public SimFixture {
 protected:
  // The version request: always answered, changes nothing.
  std::vector<TFrame> Version(THost& h) { return Send(h, 2, ' '); }
  int FaultLines() const {
    int n = 0;
    for (const auto& l : log) n += l.find("fault") != std::string::npos;
    return n;
  }
};

// Which of six requests get a reply that the host can read.
TEST_F(SimFaults, DropAndCorruptHitEveryNthRequestOfEachConnection) {
  struct Case {
    const char* name;
    uint32_t drop, corrupt;
    std::vector<bool> readable;  // per request
    int corrupted;
  };
  const std::vector<Case> cases = {
      {"none", 0, 0, {1, 1, 1, 1, 1, 1}, 0},
      {"drop every 2", 2, 0, {1, 0, 1, 0, 1, 0}, 0},
      {"corrupt every 3", 0, 3, {1, 1, 0, 1, 1, 0}, 2},
      {"drop 3 wins over corrupt 3", 3, 3, {1, 1, 0, 1, 1, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options = TSimOptions();
    options.FDropAckEvery = c.drop;
    options.FCorruptEvery = c.corrupt;
    log.clear();
    Start();
    THost& a = Connect();
    THost& b = Connect();
    std::vector<bool> readable;
    for (int i = 0; i < 6; ++i) readable.push_back(Version(a).size() == 1);
    EXPECT_EQ(readable, c.readable);
    EXPECT_EQ(a.checksumErrors, c.corrupted);
    EXPECT_EQ(FaultLines(), static_cast<int>(std::count(readable.begin(), readable.end(), false)));
    // The other connection counts its own requests from one.
    EXPECT_EQ(Version(b).size(), 1u);
    Disconnect(a);
    Disconnect(b);
  }
}

TEST_F(SimFaults, CorruptedReplyDiffersOnlyInItsChecksum) {
  options.FCorruptEvery = 1;
  Start();
  THost& h = Connect();
  Deliver(h, Frame(h, 2, ' ', {}));
  const std::string spoiled = Arrived(h);
  const std::string good = PrinterFrame(h.ref, 2, ' ', TPayload().Word(PRINTERVERS).Data());
  ASSERT_EQ(spoiled.size(), good.size());
  EXPECT_EQ(spoiled.substr(0, good.size() - 2), good.substr(0, good.size() - 2));
  EXPECT_NE(spoiled.substr(good.size() - 2), good.substr(good.size() - 2));
}

TEST_F(SimFaults, CloseAfterEndsTheConnectionBeforeCarryingOutTheRequest) {
  options.FCloseAfter = 2;
  Start();
  THost& h = Connect();
  THost& other = Connect();
  EXPECT_EQ(Version(h).size(), 1u);
  // Request 2 is a start that would fail the newest job, and request 3 follows in the same
  // read: neither is carried out.
  Deliver(h, Frame(h, 10, '!', {}) + Frame(h, 2, ' ', {}));
  EXPECT_TRUE(Replies(h).empty());
  ASSERT_EQ(closeRequests.size(), 1u);
  EXPECT_EQ(closeRequests[0], h.conn);
  EXPECT_TRUE(Logged("fault close-after 2"));
  EXPECT_EQ(JobState(other, 2), JS_RECEIVING);
  // The other connection counts on its own: its second request closes it too.
  EXPECT_TRUE(Version(other).empty());
  ASSERT_EQ(closeRequests.size(), 2u);
  EXPECT_EQ(closeRequests[1], other.conn);
}

TEST_F(SimFaults, DelayHoldsEveryReplyInOrder) {
  options.FDelayMs = 500;
  Start();
  THost& h = Connect();
  Deliver(h, Frame(h, 2, ' ', {}));
  clock.Advance(100);
  Deliver(h, Frame(h, 4, '?', {}));
  EXPECT_TRUE(Arrived(h).empty());
  clock.Advance(399);
  printer->PumpDelayed();
  EXPECT_TRUE(Arrived(h).empty());
  clock.Advance(1);
  printer->PumpDelayed();
  auto first = Replies(h);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].Command, 2);
  clock.Advance(100);
  printer->PumpDelayed();
  auto second = Replies(h);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].Command, 4);
}

TEST_F(SimFaults, BusyAtStartReportsBusyForItsTime) {
  options.FBusyAtStartMs = 1000;
  Start();
  THost& h = Connect();
  EXPECT_TRUE(Logged("fault busy-at-start"));
  EXPECT_EQ(Status(h), PS_BUSY);
  Tick(800);
  EXPECT_EQ(Status(h), PS_BUSY);
  Tick(200);
  EXPECT_EQ(Status(h), PS_READY);
}

TEST_F(SimFaults, ClosedConnectionFreesTheLockAndItsFileAtOnce) {
  options.FPrintMs = 200;
  Start();
  THost& a = Connect();
  THost& b = Connect();
  EXPECT_EQ(Status(a), PS_READY);
  EXPECT_EQ(Status(b), PS_PROCIMAGE);  // a holds the lock
  EXPECT_TRUE(Send(b, 10, '!').empty());
  // a begins an update file and an image, then its connection ends.
  ASSERT_TRUE(Acked(Send(a, 8, 'I', Payload([](TPackDriver& d) {
                           d.AddByteInData(TT_UPDFILE);
                           d.AddStringInData("5.bin");
                           d.AddDWordInData(8192);
                           d.AddWordInData(2);
                         }))));
  ASSERT_TRUE(Acked(Send(a, 8, 'C', TPayload().DWord(0).Raw(std::string(4096, 'x')).Data())));
  TModClient* client = a.conn->Client();
  ASSERT_NE(client->FStreamFile, nullptr);
  Disconnect(a);
  EXPECT_EQ(printer->FClients.FClients.size(), 1u);

  // No lapse to wait for: b is the only client and prints.
  EXPECT_EQ(Status(b), PS_READY);
  ASSERT_TRUE(SendImage(b, 9, TestPicture(16, 4)));
  ASSERT_TRUE(StartPrint(b));
  Tick(400);
  EXPECT_EQ(JobState(b, 9), JS_PRINTED);
  // The half-sent package was never installed.
  EXPECT_EQ(Identity(b).LastUpdate, 0u);
}

TEST_F(SimFaults, RequestLineNamesCodeSubLengthAndOutcome) {
  Start();
  THost& h = Connect();
  Send(h, 6, '!', "HeavyClean");
  ASSERT_FALSE(log.empty());
  const std::string& line = log.back();
  EXPECT_NE(line.find("code 6 sub '!' len 10 -> ack"), std::string::npos) << line;
  EXPECT_EQ(line.find(':'), 2u) << "starts with the time of day: " << line;
}

}  // namespace
}  // namespace lumet::test
