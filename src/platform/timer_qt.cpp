/*
 * Wraps a QTimer in the TTimer interface, with the QTimer itself holding the interval and the
 * enabled state.
 */
#include "platform/timer_qt.h"

#include <QTimer>

namespace lumet {
namespace {

class TQtTimer final : public TTimer {
 public:
  explicit TQtTimer(uint32_t interval) {
    FTimer.setInterval(static_cast<int>(interval));
    // FOnTimer is looked up at each timeout, so the handler may be set after the timer is made.
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      if (FOnTimer) FOnTimer();
    });
  }
  void SetInterval(uint32_t ms) override { FTimer.setInterval(static_cast<int>(ms)); }
  uint32_t Interval() const override { return static_cast<uint32_t>(FTimer.interval()); }
  void SetEnabled(bool enabled) override {
    // QTimer's start() restarts a running timer; this test lets a repeated enable leave the
    // current interval alone.
    if (enabled == FTimer.isActive()) return;
    if (enabled) {
      FTimer.start();
    } else {
      FTimer.stop();
    }
  }
  bool Enabled() const override { return FTimer.isActive(); }

 private:
  QTimer FTimer;
};

}  // namespace

std::unique_ptr<TTimer> QtTimerFactory::CreateTimer(uint32_t intervalMs) {
  return std::make_unique<TQtTimer>(intervalMs);
}

}  // namespace lumet
