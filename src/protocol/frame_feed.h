// A packet driver delivers at most one packet per call and skips what follows it in the same
// call. Transports hand over blocks that hold several frames whenever the reads coalesce them
// (always possible over TCP), so received bytes go to the driver through FeedFrameByFrame, which
// cuts every block where a frame can end.
#pragma once

#include <cstddef>
#include <string_view>

#include "protocol/pack_driver.h"

namespace lumet {

// The most bytes the driver can take from its present receive step without being able to
// complete a packet before the last of them: a frame can end no earlier than that.
size_t BytesToEarliestFrameEnd(const TPackDriver& driver);

// Hands data to driver.ProcessReceivedChars in pieces that each end where a frame can end, so
// every frame of the block is parsed and delivered in a call of its own. A driver that holds a
// packet (PK_READY) parses no input: a block that finds it holding one goes to it in one call
// (the driver offers the held packet again, as for any call), and when a handler keeps the
// packet it was just given, the rest of the block is skipped as one call would skip it.
// The usual handlers (a command that ends, a reply that is transmitted) reset the driver, so
// nothing is skipped for them.
void FeedFrameByFrame(TPackDriver& driver, std::string_view data);

}  // namespace lumet
