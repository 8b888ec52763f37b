#include "platform/timer.h"

#include <algorithm>
#include <limits>

namespace lumet {

class ManualTimers::TManualTimer final : public TTimer {
 public:
  TManualTimer(ManualTimers& owner, uint32_t interval) : FOwner(&owner), FInterval(interval) {
    FOwner->FTimers.push_back(this);
  }
  ~TManualTimer() override {
    if (FOwner == nullptr) return;
    auto& v = FOwner->FTimers;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  void SetInterval(uint32_t ms) override {
    FInterval = ms;
    if (FEnabled) Restart();
  }
  uint32_t Interval() const override { return FInterval; }
  void SetEnabled(bool enabled) override {
    if (enabled == FEnabled) return;
    FEnabled = enabled;
    if (enabled) Restart();
  }
  bool Enabled() const override { return FEnabled; }

  void Restart() {
    FDue = (FOwner != nullptr ? FOwner->FClock.TickCount64() : 0) + std::max<uint32_t>(FInterval, 1);
  }

  ManualTimers* FOwner;
  uint32_t FInterval;
  bool FEnabled = false;
  uint64_t FDue = 0;
};

ManualTimers::~ManualTimers() {
  for (TManualTimer* t : FTimers) t->FOwner = nullptr;
}

std::unique_ptr<TTimer> ManualTimers::CreateTimer(uint32_t intervalMs) {
  return std::make_unique<TManualTimer>(*this, intervalMs);
}

void ManualTimers::Advance(uint64_t ms) {
  const uint64_t end = FClock.TickCount64() + ms;
  for (;;) {
    uint64_t next = std::numeric_limits<uint64_t>::max();
    for (const TManualTimer* t : FTimers) {
      if (t->FEnabled) next = std::min(next, t->FDue);
    }
    if (next > end) break;
    // A timer left overdue by a clock stepped elsewhere fires once, now, as a late timer does.
    next = std::max(next, FClock.TickCount64());
    FClock.SetTick(next);
    // Handlers may make, destroy or switch timers: fire from a snapshot, checking each is still
    // here, still enabled and still due before it fires.
    const std::vector<TManualTimer*> due = FTimers;
    for (TManualTimer* t : due) {
      if (std::find(FTimers.begin(), FTimers.end(), t) == FTimers.end()) continue;
      if (!t->FEnabled || t->FDue > next) continue;
      t->Restart();
      if (t->FOnTimer) t->FOnTimer();
    }
  }
  FClock.SetTick(end);
}

}  // namespace lumet
