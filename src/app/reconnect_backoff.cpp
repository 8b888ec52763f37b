/*
 * FDelay doubles before use, so failures in a row wait 20, 40, 80, 160, then 300 s.
 */
#include "app/reconnect_backoff.h"

#include <algorithm>

namespace lumet {

void TReconnectBackoff::Failed(uint64_t now) {
  FDelay = std::min(FDelay * 2, RECONNECT_MAX_MS);
  FUntil = now + FDelay;
  FArmed = true;
}

void TReconnectBackoff::Succeeded() {
  FDelay = RECONNECT_BASE_MS;
  FArmed = false;
}

}  // namespace lumet
