// Waits, retries and delays of a command, driven by a manual clock stepped by the 200 ms tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace lumet::test {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;

// Every time-out case runs from tick 0 and from just below the wrap of the 32-bit tick, which
// it crosses on its way.
class EngineTimeOuts : public ::testing::TestWithParam<uint64_t> {
 protected:
  // The parameter is the clock's starting tick, so each test body runs unchanged from both starts.
  EngineTimeOuts() : f(GetParam()) {}
  EngineFixture f;
};

// The second start leaves 700 ms before the wrap: three ticks of 200 ms stay below it, and the
// fourth crosses it.
INSTANTIATE_TEST_SUITE_P(Ticks, EngineTimeOuts,
                         ::testing::Values(uint64_t{0}, uint64_t{0xFFFFFFFFu} - 700u),
                         [](const auto& info) { return info.param == 0 ? "FromZero" : "AcrossWrap"; });

// The request gets 50 ms (FTimeOutValue) plus 50 ms, so one 200 ms tick always exceeds the wait.
// Ticks 1 to 15 each log a time-out and send again; tick 16 logs the fatal line and sends nothing,
// which leaves 16 frames in all.
TEST_P(EngineTimeOuts, UnansweredRequestLogsFifteenTimeOutsThenFails) {
  auto* a = f.Add<TRequestCommand>("A", &f.module, f.driver);
  auto* b = f.Add<TRequestCommand>("B", &f.module, f.driver);
  f.module.ExecuteScript();
  ASSERT_EQ(f.frames.size(), 1u);

  for (int i = 0; i < 15; ++i) {
    f.Tick();
    ASSERT_EQ(f.module.FLogErrors.size(), static_cast<size_t>(i + 1)) << "tick " << i;
    EXPECT_EQ(f.ErrorTexts().back(), "A Ack time out " + std::to_string(i) + " 200  50");
    EXPECT_EQ(f.frames.size(), static_cast<size_t>(i + 2)) << "one re-send per tick";
  }
  EXPECT_EQ(f.module.timeout_hooks, 15);
  f.Tick();
  ASSERT_EQ(f.module.FLogErrors.size(), 16u);
  EXPECT_EQ(f.ErrorTexts().back(), "A Ack time out 15 <- Fatal");
  EXPECT_THAT(f.fatal_types, ElementsAre(ET_TIMEOUT));
  // A fatal error stops the whole script: the active list is emptied, the driver is released, B
  // never starts, and the end-of-script callback stays silent.
  EXPECT_FALSE(f.module.FRunning);
  EXPECT_TRUE(f.module.FActiveCom.empty());
  EXPECT_FALSE(a->FBusy);
  EXPECT_FALSE(a->FExecuted);
  EXPECT_EQ(f.driver->FEventsOwner, nullptr);
  EXPECT_EQ(b->FComStatus, CS_NONE) << "the script does not advance";
  EXPECT_EQ(f.script_ends, 0);

  // Each line starts with the time of day.
  EXPECT_THAT(f.module.FLogErrors.front(), ::testing::MatchesRegex("^[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3} A Ack.*"));
  // Every re-send carried a new Ref.
  for (size_t i = 1; i < f.frames.size(); ++i) {
    // The third byte of a frame is its Ref.
    EXPECT_NE(f.frames[i][2], f.frames[i - 1][2]);
  }
  f.Tick();
  EXPECT_EQ(f.frames.size(), 16u) << "nothing is sent after the abort";
}

TEST_P(EngineTimeOuts, AnswerInTimeEndsTheRequestAndStartsTheNext) {
  auto* a = f.Add<TRequestCommand>("A", &f.module, f.driver);
  auto* b = f.Add<TRequestCommand>("B", &f.module, f.driver);
  f.module.ExecuteScript();
  f.Tick(100);  // exactly FTimeOutValue + 50: not exceeded
  EXPECT_TRUE(f.module.FLogErrors.empty());
  // The answer must carry the Ref of the latest frame. Delivering it ends A and starts B within
  // the same call, without a tick, so the next LastRef belongs to B.
  f.Deliver(f.Answer(f.LastRef()));
  EXPECT_TRUE(a->FExecuted);
  EXPECT_TRUE(b->FBusy);
  ASSERT_EQ(f.frames.size(), 2u);
  f.Deliver(f.Answer(f.LastRef()));
  EXPECT_EQ(f.script_ends, 1);
  EXPECT_THAT(f.com_log, ElementsAre(EndsWith(" A Start"), EndsWith(" B Start")));
}

TEST_P(EngineTimeOuts, MissingMessageAfterAcknowledgeLogsReplyTimeOutsWithoutCount) {
  auto* a = f.Add<TRequestCommand>("A", &f.module, f.driver);
  a->FTimeOutWaitMess = 400;
  // Moves the command from waiting for the answer to waiting for the message, which has its own
  // limit, FTimeOutWaitMess.
  a->on_answer = [](TRequestCommand& c, const TPacket&) { c.FComStatus = CS_WAITMESS; };
  f.module.ExecuteScript();
  // Being acknowledged does not reset the retry count: after 15 acknowledged but unfinished tries,
  // the next time-out is fatal.
  for (int i = 0; i < 15; ++i) {
    f.Deliver(f.Answer(f.LastRef()));  // acknowledged at once, then nothing
    ASSERT_EQ(a->FComStatus, CS_WAITMESS);
    f.Tick();
    f.Tick();
    EXPECT_EQ(f.module.FLogErrors.size(), static_cast<size_t>(i)) << "400 ms are not exceeded";
    // 600 ms is the first tick past the 400 ms limit. The command logs and sends again, so the
    // next pass has a new Ref to answer.
    f.Tick();
    ASSERT_EQ(f.module.FLogErrors.size(), static_cast<size_t>(i + 1));
    EXPECT_EQ(f.ErrorTexts().back(), "A Reply time out");
  }
  EXPECT_EQ(f.module.timeout_hooks, 0) << "the hook belongs to the answer time-out only";
  f.Deliver(f.Answer(f.LastRef()));
  f.Tick();
  f.Tick();
  f.Tick();
  EXPECT_EQ(f.ErrorTexts().back(), "A Reply time out <- Fatal");
  EXPECT_FALSE(f.module.FRunning);
  EXPECT_EQ(f.frames.size(), 16u);
}

TEST_P(EngineTimeOuts, BadChecksumsAreRetriedFifteenTimesThenFatal) {
  auto* a = f.Add<TRequestCommand>("A", &f.module, f.driver);
  f.module.ExecuteScript();
  // Passes 0 to 14 cause a retry and pass 15 is fatal. No tick is needed, since the bad frame
  // itself triggers the new request.
  for (int i = 0; i <= 15; ++i) {
    std::string bad = f.Answer(f.LastRef(), {9});
    // XOR with a nonzero value always changes the byte, so the frame can no longer pass its check.
    bad.back() = static_cast<char>(bad.back() ^ 0x5A);
    f.Deliver(bad);
    // A damaged frame must not reach the command's answer handler.
    EXPECT_EQ(a->answers, 0);
  }
  const auto texts = f.ErrorTexts();
  ASSERT_EQ(texts.size(), 16u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(texts[i], "A Checksum error " + std::to_string(i));
  EXPECT_EQ(texts[15], "A Checksum error 15 <- Fatal");
  EXPECT_THAT(f.fatal_types, ElementsAre(ET_CHKSUM));
  EXPECT_EQ(f.frames.size(), 16u);
  EXPECT_FALSE(f.module.FRunning);
}

// Time is only checked on ticks, at 200, 400 and 600 ms, so a delay of 500 ms ends at the first
// tick that reaches it. FDelayTimeCount holds the 600 ms that really passed.
TEST_P(EngineTimeOuts, FiveHundredMillisecondDelayEndsOnTheSixHundredTick) {
  auto* w = f.Add<TWaitCommand>("W", &f.module, 500);
  f.module.ExecuteScript();
  f.Tick();
  f.Tick();
  EXPECT_TRUE(w->FBusy) << "400 ms";
  f.Tick();
  EXPECT_TRUE(w->FExecuted) << "600 ms";
  EXPECT_EQ(w->FDelayTimeCount, 600u);
  EXPECT_EQ(f.script_ends, 1);
  EXPECT_TRUE(f.module.FLogErrors.empty());
}

// A query that is answered "not yet" each time: the delay cycle asks again every
// FDelayToResendCom until FDelayTimeOut is exceeded.
struct TDelayCase {
  // Becomes part of the test name, so it may hold only letters, digits and underscores.
  const char* name;
  // Both times are signed milliseconds, because negative values are among the cases.
  int32_t resend;
  int32_t limit;
  int requests_before_fatal;  // requests sent when the fatal line comes
  uint32_t ms_before_fatal;   // time from the start to the fatal line
};

// GoogleTest finds this by argument lookup and prints the case name in failure messages instead of
// raw bytes.
void PrintTo(const TDelayCase& c, std::ostream* os) { *os << c.name; }

// Carries only the parameters. The test builds its own EngineFixture, because the start tick must
// first be taken out of the tuple.
class EngineDelayCycle : public ::testing::TestWithParam<std::tuple<uint64_t, TDelayCase>> {};

TEST_P(EngineDelayCycle, AsksAgainUntilTheLimitThenFails) {
  const uint64_t start = std::get<0>(GetParam());
  const TDelayCase& c = std::get<1>(GetParam());
  EngineFixture f(start);
  auto* p = f.Add<TRequestCommand>("P", &f.module, f.driver);
  // Capturing c by reference is fine here, since the parameter outlives the test body. The handler
  // runs for each answer and puts the command back into its delay.
  p->on_answer = [&c](TRequestCommand& cmd, const TPacket&) {
    cmd.FDelayToResendCom = c.resend;
    cmd.FDelayTimeOut = c.limit;
    cmd.FDelayMessFail = " not ready in time";
    cmd.StartDelayMode();
  };
  f.module.ExecuteScript();
  uint32_t elapsed = 0;
  size_t answered = 0;
  // The 10000 ms cap ends the loop if the fatal error never comes, so the test fails instead of
  // hanging.
  while (f.module.FRunning && elapsed < 10000) {
    // Each new frame is answered once, before time moves on. For Limit1000, requests go out at 0,
    // 400 and 800 ms, the first ticks more than 300 ms after the previous one. At 1000 ms the
    // limit is met but not exceeded, so the fatal line comes at 1200 ms with three requests sent.
    if (f.frames.size() > answered) {
      answered = f.frames.size();
      f.Deliver(f.Answer(f.LastRef()));  // "not yet"
      ASSERT_EQ(p->FComStatus, CS_DELAY);
    }
    f.Tick();
    elapsed += 200;
  }
  EXPECT_EQ(static_cast<int>(f.frames.size()), c.requests_before_fatal);
  EXPECT_EQ(elapsed, c.ms_before_fatal);
  EXPECT_THAT(f.ErrorTexts(), ElementsAre("P not ready in time <- Fatal"));
  EXPECT_THAT(f.fatal_types, ElementsAre(ET_TIMEOUT));
}

// Two starts times three cases give six tests. From the second start, the third tick crosses the
// wrap.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineDelayCycle,
    ::testing::Combine(
        ::testing::Values(uint64_t{0}, uint64_t{0xFFFFFFFFu} - 500u),
        ::testing::Values(
            // counts 200, 400, ... since Execute; fatal once the count exceeds 1000
            TDelayCase{"Limit1000", 300, 1000, 3, 1200},
            // a negative wait is reached at once: asks again on every tick
            TDelayCase{"NegativeResend", -1, 700, 4, 800},
            // a negative limit is always exceeded: fatal at the first check
            TDelayCase{"NegativeLimit", 100, -5, 1, 200})),
    [](const auto& info) {
      // The start is part of the name because test names must be unique, as in
      // Limit1000AcrossWrap.
      return std::string(std::get<1>(info.param).name) +
             (std::get<0>(info.param) == 0 ? "FromZero" : "AcrossWrap");
    });

TEST(EngineDelayCycle, NegativeResendActsOnTheVeryNextPass) {
  EngineFixture f;
  auto* p = f.Add<TRequestCommand>("P", &f.module, f.driver);
  p->on_answer = [](TRequestCommand& cmd, const TPacket&) {
    cmd.FDelayToResendCom = -1;
    cmd.FDelayTimeOut = 5000;
    cmd.StartDelayMode();
  };
  f.module.ExecuteScript();
  f.Deliver(f.Answer(f.LastRef()));
  // Runs a pass without moving the clock: zero elapsed time is already more than -1, so the
  // request goes out again and the command waits for an answer.
  f.Tick(0);
  EXPECT_EQ(f.frames.size(), 2u);
  EXPECT_EQ(p->FComStatus, CS_WAITACK);
}

TEST(EngineCommand, OverflowingPayloadIsNotSentAndEndsTheScript) {
  EngineFixture f;
  auto* a = f.Add<TRequestCommand>("A", &f.module, f.driver);
  f.Add<TRequestCommand>("B", &f.module, f.driver);
  // One byte over the limit is the shortest payload that must be refused.
  a->payload.assign(MAXDATALEN + 1, 0x55);
  f.module.ExecuteScript();
  EXPECT_TRUE(f.frames.empty());
  // There is no retry, unlike with time-outs: the first attempt is fatal and B is not started.
  EXPECT_THAT(f.ErrorTexts(), ElementsAre("A Request too long for one packet, not sent <- Fatal"));
  EXPECT_FALSE(f.module.FRunning);
  EXPECT_FALSE(a->FBusy);
  EXPECT_EQ(f.driver->FEventsOwner, nullptr);
  f.Tick();
  EXPECT_TRUE(f.frames.empty());
}

TEST(EngineCommand, DisabledOrLockedCommands) {
  EngineFixture f;
  auto* a = f.Add<TRequestCommand>("A", &f.module, f.driver);
  a->FEnabled = false;
  // Execute is called directly here, so the command is put on the active list by hand.
  f.module.FActiveCom.push_back(a);
  a->Execute();
  EXPECT_TRUE(a->FExecuted) << "skipped, but counts as executed";
  EXPECT_TRUE(f.frames.empty());

  auto* b = f.Add<TRequestCommand>("B", &f.module, f.driver);
  // While this is set, Execute leaves the command idle and sends nothing.
  f.module.FLockUpdating = true;
  b->Execute();
  EXPECT_FALSE(b->FBusy);
  EXPECT_TRUE(f.frames.empty());

  // Without a module, Execute has to return without starting the command.
  TRequestCommand orphan("O", nullptr, f.driver);
  orphan.Execute();
  EXPECT_FALSE(orphan.FBusy);
}

TEST(EngineCommand, ConstructorDefaultsAndHeader) {
  EngineFixture f;
  // Has to come before the command is built, because the constructor copies the driver's tag. A
  // command without a driver gets tag 0.
  f.driver->FTag = 7;
  TRequestCommand a("A", &f.module, f.driver);
  EXPECT_EQ(a.FPackDrvTag, 7);
  EXPECT_EQ(a.FTimeOutValue, 50u);
  EXPECT_EQ(a.FTimeOutWaitMess, 3000u);
  EXPECT_EQ(a.FDelayToResendCom, 100);
  EXPECT_EQ(a.FDelayTimeOut, 100);
  EXPECT_TRUE(a.FEnabled);
  EXPECT_TRUE(a.FImmediateCommand);
  EXPECT_FALSE(a.FBusy || a.FConcurrent || a.FExecuted || a.FSelected || a.FNestingError);
  EXPECT_EQ(TBaseCommand("L").FPackDrvTag, 0);

  f.module.CommInit(&a);
  f.module.FActiveCom.push_back(&a);
  a.Execute();
  // The frame is indexed next, so an empty list must stop the test here. The expected text needs
  // its explicit length of 8 because it contains a zero byte, and it is split before the A, which
  // would otherwise be read as another hex digit.
  ASSERT_EQ(f.frames.size(), 1u);
  // Sender, destination, Ref, command, sub-command, length 1, the payload byte.
  EXPECT_EQ(f.frames[0].substr(0, 8), std::string("HM\x02\x03" "A\x01\x00\x01", 8));
  EXPECT_EQ(a.FComStatus, CS_WAITACK);
  EXPECT_TRUE(a.FBusy);
  EXPECT_EQ(f.driver->FEventsOwner, &a);
}

TEST(EngineCommand, TextHelpers) {
  // The results have two decimals, rounded, with no thousands separator: -3.456 gives -3.46.
  struct {
    double x;
    const char* text;
  } const cases[] = {{12.5, "12.50"}, {0, "0.00"}, {-3.456, "-3.46"}, {1234567.891, "1234567.89"},
                     {0.005, "0.01"}};
  for (const auto& c : cases) EXPECT_EQ(TBaseCommand::Float2Dec(c.x), c.text) << c.x;

  EngineFixture f;
  f.clock.SetNow(DateTime{2026, 3, 4, 9, 5, 7, 45});
  // Fields are padded with zeros, the milliseconds to three digits, so 45 becomes 045.
  EXPECT_EQ(f.module.GetTime(), "09:05:07:045");

  TBaseCommand c("F_Do", &f.module);
  c.FIndentation = "    ";
  EXPECT_EQ(c.GetIndentDisplayName(), "    F_Do");
}

TEST(EngineCommand, EventsReachTheModule) {
  EngineFixture f;
  f.clock.SetNow(DateTime{2026, 3, 4, 13, 0, 1, 2});
  auto* a = f.Add<TLocalCommand>("A", &f.module, nullptr);
  std::vector<TBaseCommand*> modified;
  f.module.FOnCommandModified = [&](TBaseCommand* c) { modified.push_back(c); };
  a->ValueModified(nullptr);
  EXPECT_THAT(modified, ElementsAre(a));
  a->LogCom("A hello");
  EXPECT_THAT(f.com_log, ElementsAre("13:00:01:002 A hello"));

  std::vector<std::string> errs;
  f.module.FErrOccurred = [&](TPackDriver*, TErrType t, const std::string& s) {
    errs.push_back(std::to_string(t) + s);
  };
  // Calling the command's error event directly shows where it leads: the module's callback gets
  // the bare text, while FLogErrors gets it with the time in front.
  a->FOnLogErr(f.driver, ET_CHKSUM, "x");
  EXPECT_THAT(errs, ElementsAre("2x"));
  EXPECT_THAT(f.module.FLogErrors, ElementsAre("13:00:01:002 x"));
}

}  // namespace
}  // namespace lumet::test
