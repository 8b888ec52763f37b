// The program's timers: QTimer on the main thread's event loop.
#pragma once

#include "platform/timer.h"

namespace lumet {

class QtTimerFactory final : public TTimerFactory {
 public:
  std::unique_ptr<TTimer> CreateTimer(uint32_t intervalMs) override;
};

}  // namespace lumet
