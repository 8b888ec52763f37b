// Time as the rest of the system sees it. Nothing outside this file reads the system clock, so
// tests drive every time-out, retry and delay by stepping a ManualClock.
#pragma once

#include <cstdint>
#include <string>

namespace lumet {

// A local calendar time with milliseconds.
struct DateTime {
  int year = 2000;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int msec = 0;

  bool operator==(const DateTime&) const = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start, wrapping at 2^32 like the system's tick count.
  uint32_t TickCount() const { return static_cast<uint32_t>(TickCount64()); }
  // The same tick without the wrap.
  virtual uint64_t TickCount64() const = 0;
  // Local time of day and date.
  virtual DateTime Now() const = 0;
};

class SystemClock final : public Clock {
 public:
  uint64_t TickCount64() const override;
  DateTime Now() const override;
};

// A clock that moves only when told. Its calendar time advances with its tick.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(uint64_t start_tick = 0);
  uint64_t TickCount64() const override { return tick_; }
  DateTime Now() const override;

  void Advance(uint64_t ms) { tick_ += ms; }
  void SetTick(uint64_t tick) { tick_ = tick; }
  // The calendar time that Now() gives at the current tick.
  void SetNow(const DateTime& now);

 private:
  uint64_t tick_;
  int64_t base_ms_;       // calendar milliseconds since 1970 at base_tick_
  uint64_t base_tick_;
};

// The clock used by objects that are not given one. Tests may point it at a ManualClock with
// ScopedProgramClock; it is never left dangling.
Clock& ProgramClock();

class ScopedProgramClock {
 public:
  explicit ScopedProgramClock(Clock& clock);
  ~ScopedProgramClock();
  ScopedProgramClock(const ScopedProgramClock&) = delete;
  ScopedProgramClock& operator=(const ScopedProgramClock&) = delete;

 private:
  Clock* previous_;
};

// Calendar helpers: milliseconds since 1970-01-01 00:00:00.000 of a calendar time, and back.
int64_t ToEpochMs(const DateTime& t);
DateTime FromEpochMs(int64_t ms);

// "HH:MM:SS:mmm", the time stamp that starts every command and error log line.
std::string FormatTimeOfDay(const DateTime& t);

}  // namespace lumet
