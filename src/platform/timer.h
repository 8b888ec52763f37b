// Timers as the rest of the system sees them: an interval, an enabled flag and a handler, made by
// a timer factory. The program's factory runs them on the event loop; tests use ManualTimers,
// which fires them as a ManualClock is stepped, so no test waits for a real interval.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/clock.h"

namespace lumet {

class TTimer {
 public:
  TTimer() = default;
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;
  virtual ~TTimer() = default;

  // The interval restarts when it changes while the timer runs.
  virtual void SetInterval(uint32_t ms) = 0;
  virtual uint32_t Interval() const = 0;
  // Enabling starts a full interval; disabling from inside the handler stops the next one.
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Enabled() const = 0;

  // Raised once per elapsed interval while enabled, on the main thread.
  std::function<void()> FOnTimer;
};

class TTimerFactory {
 public:
  virtual ~TTimerFactory() = default;
  // A new timer, disabled, with the given interval.
  virtual std::unique_ptr<TTimer> CreateTimer(uint32_t intervalMs) = 0;
};

// Timers driven by a ManualClock. Advance steps the clock to each due time in turn and fires the
// timers due then, in the order they were made; a timer the handler disables or destroys does not
// fire afterwards. A timer already overdue (the clock was stepped without Advance) fires once, at
// once, and counts its next interval from then.
class ManualTimers final : public TTimerFactory {
 public:
  explicit ManualTimers(ManualClock& clock) : FClock(clock) {}
  ~ManualTimers() override;
  ManualTimers(const ManualTimers&) = delete;
  ManualTimers& operator=(const ManualTimers&) = delete;

  std::unique_ptr<TTimer> CreateTimer(uint32_t intervalMs) override;
  // Moves the clock on by `ms`, firing every timer that falls due on the way.
  void Advance(uint64_t ms);
  ManualClock& GetClock() { return FClock; }

 private:
  class TManualTimer;
  friend class TManualTimer;
  ManualClock& FClock;
  std::vector<TManualTimer*> FTimers;  // not owned; each removes itself when it dies
};

}  // namespace lumet
