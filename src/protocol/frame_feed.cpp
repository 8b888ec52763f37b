#include "protocol/frame_feed.h"

#include <algorithm>

namespace lumet {

size_t BytesToEarliestFrameEnd(const TPackDriver& d) {
  // Counted for a zero-length frame from each step: a refused byte only moves the end later.
  const auto next = d.FNextProc;
  if (next == &TPackDriver::PR_WaitSender) return PACKET_OVERHEAD;
  if (next == &TPackDriver::PR_WaitDestination) return PACKET_OVERHEAD - 1;
  if (next == &TPackDriver::PR_WaitRef) return PACKET_OVERHEAD - 2;
  if (next == &TPackDriver::PR_WaitCom) return PACKET_OVERHEAD - 3;
  if (next == &TPackDriver::PR_WaitSubCom) return PACKET_OVERHEAD - 4;
  if (next == &TPackDriver::PR_WaitLenLo) return PACKET_OVERHEAD - 5;
  if (next == &TPackDriver::PR_WaitLenHi) return PACKET_OVERHEAD - 6;
  if (next == &TPackDriver::PR_WaitData) {
    const size_t left = d.FDataCount < d.FDataLen ? d.FDataLen - d.FDataCount : 0;
    return left + 2;
  }
  if (next == &TPackDriver::PR_WaitChkLo) return 2;
  return 1;  // the last checksum byte, or a step this function does not know: byte by byte
}

void FeedFrameByFrame(TPackDriver& driver, std::string_view data) {
  if (driver.FStatus == PK_READY) {
    // Held from an earlier block: the driver skips the block and offers its packet again, as
    // it does for every call while it holds one.
    driver.ProcessReceivedChars(data);
    return;
  }
  size_t pos = 0;
  while (pos < data.size()) {
    const size_t n = std::min(data.size() - pos, BytesToEarliestFrameEnd(driver));
    driver.ProcessReceivedChars(data.substr(pos, n));
    pos += n;
    // The handler kept the packet it was given: the driver would skip the rest of this block
    // in the same call, so it is not offered again (one delivery per frame received).
    if (driver.FStatus == PK_READY) return;
  }
}

}  // namespace lumet
