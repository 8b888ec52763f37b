/*
 * Counts one placement per image; SetImageLoaded(false) allows the next.
 */
#include "printerside/image_proc_link.h"

namespace lumet {

void TImageProcessorStandIn::HostFinishedTransfer() {
  if (FImageLoaded) return;
  FImageLoaded = true;
  ++FPlacements;
}

}  // namespace lumet
