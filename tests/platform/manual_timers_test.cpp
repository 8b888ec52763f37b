// The manual timers that tests drive: due times, order, switching inside a handler, lateness.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/timer.h"

namespace lumet::test {
namespace {

TEST(ManualTimersTest, TimersFireAtTheirIntervalsInCreationOrderAndStopWhenSwitchedOff) {
  ManualClock clock(1000);
  ManualTimers timers(clock);
  std::vector<std::string> fired;
  auto slow = timers.CreateTimer(600);  // made first: fires first when both are due
  auto fast = timers.CreateTimer(200);
  auto off = timers.CreateTimer(100);  // never enabled
  fast->FOnTimer = [&] { fired.push_back("fast@" + std::to_string(clock.TickCount64())); };
  slow->FOnTimer = [&] {
    fired.push_back("slow@" + std::to_string(clock.TickCount64()));
    fast->SetEnabled(false);  // the other timer, due at this same moment, does not fire
  };
  off->FOnTimer = [&] { fired.push_back("off"); };
  slow->SetEnabled(true);
  fast->SetEnabled(true);
  timers.Advance(1000);
  EXPECT_EQ(fired, (std::vector<std::string>{"fast@1200", "fast@1400", "slow@1600"}));
  EXPECT_EQ(clock.TickCount64(), 2000u);
}

TEST(ManualTimersTest, AHandlerThatDestroysATimerDueAtTheSameMomentStopsIt) {
  ManualClock clock;
  ManualTimers timers(clock);
  int second = 0;
  auto b = timers.CreateTimer(100);
  auto a = timers.CreateTimer(100);
  b->FOnTimer = [&] { a.reset(); };
  a->FOnTimer = [&] { ++second; };
  a->SetEnabled(true);
  b->SetEnabled(true);
  timers.Advance(100);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(a, nullptr);
}

TEST(ManualTimersTest, AnOverdueTimerFiresOnceAndCountsOnFromThen) {
  ManualClock clock;
  ManualTimers timers(clock);
  std::vector<uint64_t> at;
  auto t = timers.CreateTimer(200);
  t->FOnTimer = [&] { at.push_back(clock.TickCount64()); };
  t->SetEnabled(true);
  clock.Advance(1000);  // stepped past five intervals without the timers
  timers.Advance(0);
  timers.Advance(200);
  EXPECT_EQ(at, (std::vector<uint64_t>{1000, 1200}));
}

}  // namespace
}  // namespace lumet::test
