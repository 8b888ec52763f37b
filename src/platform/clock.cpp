/*
 * Gives the program its time through one replaceable clock: ProgramClock returns the installed
 * clock or else the system's, and a ScopedProgramClock puts another in its place while it lives.
 * The system clock reads the machine, while the manual one derives its date from its own tick. The
 * conversions between calendar fields and milliseconds since 1970 know no time zone, so the manual
 * clock's dates are the same on every machine.
 */
#include "platform/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace lumet {

namespace {

SystemClock& TheSystemClock() {
  static SystemClock clock;
  return clock;
}

// Not owned, and not guarded by a lock: change it only while no other thread asks for the clock.
Clock* g_program_clock = nullptr;

}  // namespace

uint64_t SystemClock::TickCount64() const {
  using namespace std::chrono;
  // The steady clock does not jump when the system time is set. Its starting point is arbitrary,
  // so ticks are good only for differences.
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

DateTime SystemClock::Now() const {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&secs, &local);
  DateTime t;
  // tm counts years from 1900 and months from 0.
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec;
  t.msec = static_cast<int>(ms % 1000);
  return t;
}

ManualClock::ManualClock(uint64_t start_tick)
    : tick_(start_tick), base_ms_(ToEpochMs(DateTime{2026, 1, 1, 9, 0, 0, 0})),
      base_tick_(start_tick) {}

DateTime ManualClock::Now() const {
  // With a base tick of 1000 and a tick of 3500, the date is the base date plus 2.5 seconds.
  return FromEpochMs(base_ms_ + static_cast<int64_t>(tick_ - base_tick_));
}

void ManualClock::SetNow(const DateTime& now) {
  base_ms_ = ToEpochMs(now);
  // Moving the base to the current tick makes Now() return exactly the given date while the tick
  // itself stays as it was.
  base_tick_ = tick_;
}

Clock& ProgramClock() {
  return g_program_clock != nullptr ? *g_program_clock : TheSystemClock();
}

ScopedProgramClock::ScopedProgramClock(Clock& clock) : previous_(g_program_clock) {
  g_program_clock = &clock;
}

ScopedProgramClock::~ScopedProgramClock() { g_program_clock = previous_; }

// 00:01:02:003 on 1 January 1970 gives 62003. The month must be a real one; an hour of 24 simply
// runs into the next day.
int64_t ToEpochMs(const DateTime& t) {
  using namespace std::chrono;
  const sys_days days = year{t.year} / month{static_cast<unsigned>(t.month)} /
                        day{static_cast<unsigned>(t.day)};
  return duration_cast<milliseconds>(days.time_since_epoch()).count() +
         ((static_cast<int64_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 1000 + t.msec;
}

DateTime FromEpochMs(int64_t ms) {
  using namespace std::chrono;
  // floor, not truncation, keeps the rest positive before 1970: -1 ms falls on 31 December 1969
  // with 86399999 ms left, which is 23:59:59:999.
  const sys_days days = floor<std::chrono::days>(sys_time<milliseconds>(milliseconds(ms)));
  const year_month_day ymd(days);
  int64_t rest = ms - duration_cast<milliseconds>(days.time_since_epoch()).count();
  DateTime t;
  t.year = static_cast<int>(ymd.year());
  t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  t.msec = static_cast<int>(rest % 1000);
  rest /= 1000;
  t.second = static_cast<int>(rest % 60);
  rest /= 60;
  t.minute = static_cast<int>(rest % 60);
  t.hour = static_cast<int>(rest / 60);
  return t;
}

std::string FormatTimeOfDay(const DateTime& t) {
  char buf[32];
  // The remainders keep each field within its width, so fields that are not negative always give
  // twelve characters, such as 09:05:07:042.
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%03d", t.hour % 100, t.minute % 100,
                t.second % 100, t.msec % 1000);
  return buf;
}

}  // namespace lumet
