// How long a printer whose links keep failing is left alone. A link that ends before the
// printer sent a single packet (refused, timed out, closed at once) is a failure; the wait after
// it starts from the 10 s discovery cycle, doubled with each failure in a row, up to 5 minutes.
// A link that carried a packet resets it.
#pragma once

#include <cstdint>

namespace lumet {

constexpr uint64_t RECONNECT_BASE_MS = 10000;
constexpr uint64_t RECONNECT_MAX_MS = 5 * 60 * 1000;

class TReconnectBackoff {
 public:
  // A link failed at `now`: the wait doubles and starts.
  void Failed(uint64_t now);
  // A link carried the protocol: no wait, and the next failure starts from the beginning.
  void Succeeded();
  // A wait is running at `now`.
  bool Holding(uint64_t now) const { return FArmed && now < FUntil; }
  // A wait was armed and has run out at `now`: the printer may be tried again once.
  bool RunOut(uint64_t now) const { return FArmed && now >= FUntil; }
  // The run-out wait is used up by the attempt it let through; the doubling is kept.
  void Release() { FArmed = false; }
  uint64_t Delay() const { return FDelay; }

 private:
  uint64_t FDelay = RECONNECT_BASE_MS;
  uint64_t FUntil = 0;
  bool FArmed = false;
};

}  // namespace lumet
