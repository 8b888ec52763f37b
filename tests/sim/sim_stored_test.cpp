// A job sent with the store flag is kept by the simulated printer, and its identity reply
// shows it, so a host's "fewer stored than capacity" rule can be seen at work.
#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace lumet::test {
namespace {

class StoredPrintMngSim : public SimFixture {
 protected:
  bool SendSettings(THost& h, bool store, const std::string& name) {
    TConfigData c;
    c.NumCopies = 1;
    c.StorePrint = store;
    c.StorePrintName = name;
    return Acked(Send(h, 5, '!', Payload([&](TPackDriver& d) { WriteConfigData(d, c); })));
  }
  void PrintJob(THost& h, uint32_t id) {
    ASSERT_TRUE(SendImage(h, id, TestPicture(16, 4)));
    ASSERT_TRUE(StartPrint(h));
    Tick(options.FPrintMs + 200);
    ASSERT_EQ(JobState(h, id), JS_PRINTED);
  }
};

TEST_F(StoredPrintMngSim, CountsJobsSentWithTheStoreFlag) {
  options.FPrintMs = 400;
  Start();
  THost& h = Connect();
  TPrinterIdentity id = Identity(h);
  EXPECT_EQ(id.MaxStoredFiles, 50);
  EXPECT_EQ(id.StoredFiles, 0);

  ASSERT_TRUE(SendSettings(h, false, "ignored"));
  PrintJob(h, 11);
  EXPECT_EQ(Identity(h).StoredFiles, 0);

  ASSERT_TRUE(SendSettings(h, true, "../Tag one"));
  PrintJob(h, 12);
  id = Identity(h);
  EXPECT_EQ(id.StoredFiles, 1);
  EXPECT_EQ(printer->FMachine.FStored.StoredFiles(), std::vector<std::string>{"Tagone"});

  // A name nothing is left of is refused and said so; the count stays.
  ASSERT_TRUE(SendSettings(h, true, "/ ."));
  PrintJob(h, 13);
  EXPECT_EQ(Identity(h).StoredFiles, 1);
  EXPECT_TRUE(Logged("not stored"));
}

}  // namespace
}  // namespace lumet::test
