// The single-instance channel in one process: who is first, a message at the bound arrives whole,
// one byte more is dropped and the sender told, a silent first instance makes the sender give up
// after 5 s of a manual clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/single_instance_qt.h"
#include "test_support.h"

namespace lumet::test {
namespace {

// Arguments whose message body is exactly `bodyBytes` long: an option and one long file name.
std::vector<std::string> ArgsOfBody(uint32_t bodyBytes) {
  const std::string option = "--no-discovery";
  const size_t name = bodyBytes - 2 * INSTANCE_COUNT_BYTES - option.size();
  return {option, std::string(name, 'f')};
}

class SingleInstanceChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FFirst = std::make_unique<TSingleInstance>(FDir.path());
    ASSERT_TRUE(FFirst->Start());
    ASSERT_TRUE(FFirst->IsFirst());
    FFirst->FOnOtherInstance = [this](const std::vector<std::string>& a) { FReceived.push_back(a); };
    FFirst->FOnLog = [this](const std::string& l) { FLog.push_back(l); };
  }
  // A sender whose every wait lets this process's events run and moves the clock by `stepMs`.
  TInstanceSender Sender(uint32_t stepMs) {
    TInstanceSender sender(FClock);
    sender.FWait = [this, stepMs](QLocalSocket&) {
      QCoreApplication::processEvents();
      FClock.Advance(stepMs);
    };
    return sender;
  }

  TempDir FDir;
  ManualClock FClock;
  std::unique_ptr<TSingleInstance> FFirst;
  std::vector<std::vector<std::string>> FReceived;
  std::vector<std::string> FLog;
};

TEST_F(SingleInstanceChannelTest, AMessageAtTheBoundArrivesWhole) {
  const std::vector<std::string> args = ArgsOfBody(INSTANCE_MESSAGE_MAX);
  const TResult r = Sender(1).Send(FFirst->SocketPath(), args);
  ASSERT_TRUE(r) << r.Message();
  ASSERT_EQ(FReceived.size(), 1u);
  EXPECT_EQ(FReceived[0], args);
  EXPECT_TRUE(FLog.empty());
}

TEST_F(SingleInstanceChannelTest, OneByteOverTheBoundIsDroppedAndTheSenderIsTold) {
  const TResult r = Sender(1).Send(FFirst->SocketPath(), ArgsOfBody(INSTANCE_MESSAGE_MAX + 1));
  ASSERT_FALSE(r);
  EXPECT_NE(r.Message().find("refused"), std::string::npos) << r.Message();
  EXPECT_TRUE(FReceived.empty());
  ASSERT_EQ(FLog.size(), 1u);
  EXPECT_NE(FLog[0].find("dropped"), std::string::npos) << FLog[0];

  // The channel still takes the next start's message.
  ASSERT_TRUE(Sender(1).Send(FFirst->SocketPath(), {"page.png"}));
  EXPECT_EQ(FReceived, (std::vector<std::vector<std::string>>{{"page.png"}}));
}

TEST_F(SingleInstanceChannelTest, ASilentFirstInstanceMakesTheSenderGiveUpAfterFiveSeconds) {
  FFirst.reset();
  QLocalServer silent;  // accepts and never answers
  ASSERT_TRUE(silent.listen(QString::fromStdString((FDir / INSTANCE_ID).string())));
  const uint64_t start = FClock.TickCount64();
  const TResult r = Sender(100).Send(FDir / INSTANCE_ID, {"page.png"});
  ASSERT_FALSE(r);
  EXPECT_NE(r.Message().find("did not answer within 5 s"), std::string::npos) << r.Message();
  EXPECT_GE(FClock.TickCount64() - start, INSTANCE_ANSWER_TIMEOUT_MS);
  EXPECT_LT(FClock.TickCount64() - start, INSTANCE_ANSWER_TIMEOUT_MS + 100);
}

TEST_F(SingleInstanceChannelTest, TheLockDecidesWhoIsFirstAndADeadInstancesSocketIsReplaced) {
  TSingleInstance second(FDir.path());
  ASSERT_TRUE(second.Start());
  EXPECT_FALSE(second.IsFirst());

  FFirst.reset();  // gone: its lock with it, its socket file may stay
  TSingleInstance third(FDir.path());
  ASSERT_TRUE(third.Start());
  EXPECT_TRUE(third.IsFirst());
  std::vector<std::string> got;
  third.FOnOtherInstance = [&got](const std::vector<std::string>& a) { got = a; };
  ASSERT_TRUE(Sender(1).Send(third.SocketPath(), {"a.png", "b.png"}));
  EXPECT_EQ(got, (std::vector<std::string>{"a.png", "b.png"}));
}

TEST(SingleInstanceFolderTest, AnUnusableRuntimeFolderIsReportedAndTheStartIsFirst) {
  TempDir dir;
  WriteFile(dir / "plain", "x");
  for (const std::filesystem::path& folder : {dir / "plain" / "runtime", std::filesystem::path()}) {
    TSingleInstance instance(folder);
    const TResult r = instance.Start();
    EXPECT_FALSE(r) << folder;
    EXPECT_NE(r.Message().find(INSTANCE_ID), std::string::npos) << r.Message();
    EXPECT_TRUE(instance.IsFirst()) << folder;
  }
}

}  // namespace
}  // namespace lumet::test
