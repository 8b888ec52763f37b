/*
 * Drives a ManualClock by hand to check tick wrapping, time of day, formatting, epoch conversion
 * and the nesting of scoped program clocks, with no real waiting.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"

namespace lumet::test {
namespace {

TEST(Clock, ManualTickWrapsAt32BitsButNotAt64) {
  ManualClock clock(0xFFFFFF00ull);
  EXPECT_EQ(clock.TickCount(), 0xFFFFFF00u);
  // The sum is 0x100000100; the 32-bit count keeps only its low half, 0x100.
  clock.Advance(0x200);
  EXPECT_EQ(clock.TickCount(), 0x100u);
  EXPECT_EQ(clock.TickCount64(), 0x100000100ull);
}

TEST(Clock, ManualTimeOfDayFollowsTheTickAcrossMidnight) {
  ManualClock clock(12345);
  clock.SetNow(DateTime{2026, 12, 31, 23, 59, 59, 900});
  EXPECT_EQ(FormatTimeOfDay(clock.Now()), "23:59:59:900");
  // 59.900 s plus 200 ms carries through every field up to the year and leaves 100 ms.
  clock.Advance(200);
  const DateTime t = clock.Now();
  EXPECT_EQ(t, (DateTime{2027, 1, 1, 0, 0, 0, 100}));
}

TEST(Clock, FormatPadsEveryField) {
  EXPECT_EQ(FormatTimeOfDay(DateTime{2026, 1, 2, 9, 5, 7, 45}), "09:05:07:045");
}

TEST(Clock, EpochRoundTripOverLeapDays) {
  // 2024 has a 29 February; 2100, divisible by 100 but not by 400, has none.
  for (const DateTime t : {DateTime{2024, 2, 29, 12, 0, 0, 1}, DateTime{1999, 12, 31, 23, 59, 59, 999},
                           DateTime{2100, 3, 1, 0, 0, 0, 0}}) {
    EXPECT_EQ(FromEpochMs(ToEpochMs(t)), t);
  }
  EXPECT_EQ(ToEpochMs(DateTime{1970, 1, 1, 0, 0, 1, 0}), 1000);
}

TEST(Clock, ScopedProgramClockRestoresThePrevious) {
  ManualClock outer(5), inner(7);
  {
    ScopedProgramClock a(outer);
    EXPECT_EQ(ProgramClock().TickCount64(), 5u);
    {
      ScopedProgramClock b(inner);
      EXPECT_EQ(ProgramClock().TickCount64(), 7u);
    }
    EXPECT_EQ(ProgramClock().TickCount64(), 5u);
  }
  EXPECT_NE(&ProgramClock(), &outer);
}

}  // namespace
}  // namespace lumet::test
