/*
 * Packs a list of strings into one counted body and unpacks a body whose leading count the caller
 * has already removed.
 */
#include "platform/instance_message.h"

namespace lumet {
namespace {

void PutLength(std::string& out, uint32_t n) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

}  // namespace

uint32_t InstanceMessageLength(std::string_view bytes) {
  uint32_t n = 0;
  // Runs from the high byte down, so 05 01 00 00 gives 0x105 = 261; the cast to uint8_t keeps
  // bytes from 0x80 up from sign-extending.
  for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
  return n;
}

std::string EncodeInstanceMessage(const std::vector<std::string>& args) {
  std::string body;
  for (const std::string& a : args) {
    PutLength(body, static_cast<uint32_t>(a.size()));
    body += a;
  }
  std::string out;
  PutLength(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

std::optional<std::vector<std::string>> DecodeInstanceBody(std::string_view body) {
  std::vector<std::string> args;
  while (!body.empty()) {
    if (body.size() < INSTANCE_COUNT_BYTES) return std::nullopt;
    const uint32_t n = InstanceMessageLength(body);
    body.remove_prefix(INSTANCE_COUNT_BYTES);
    // Checked before substr, which would quietly shorten an argument that runs past the end.
    if (n > body.size()) return std::nullopt;
    args.emplace_back(body.substr(0, n));
    body.remove_prefix(n);
  }
  return args;
}

}  // namespace lumet
