// What a later start of the program sends to the running one: its arguments as one
// length-prefixed message (a 32-bit little-endian byte count, then each argument as a 32-bit
// little-endian length and its bytes), answered by one byte. The running one reads no more than
// INSTANCE_MESSAGE_MAX bytes after the count: a longer message is refused unread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumet {

// The identifier of the single-instance channel; its socket and lock file carry this name.
constexpr const char* INSTANCE_ID = "Lumet_Controller";
// The largest message body the running instance takes.
constexpr uint32_t INSTANCE_MESSAGE_MAX = 64 * 1024;
// How long a later start waits for the running instance to take its message.
constexpr uint32_t INSTANCE_ANSWER_TIMEOUT_MS = 5000;
constexpr uint32_t INSTANCE_COUNT_BYTES = 4;
// The answer: taken, or refused (too long or malformed).
constexpr char INSTANCE_ACCEPTED = 'A';
constexpr char INSTANCE_REFUSED = 'R';

// The whole message: byte count and body.
std::string EncodeInstanceMessage(const std::vector<std::string>& args);
// The byte count at the start of `bytes` (which holds at least INSTANCE_COUNT_BYTES).
uint32_t InstanceMessageLength(std::string_view bytes);
// The arguments of a body; nothing when the body does not hold whole arguments exactly.
std::optional<std::vector<std::string>> DecodeInstanceBody(std::string_view body);

}  // namespace lumet
