/*
 * Converts stored values to text and back without losing bits. Each writer has a strict reader
 * that must consume the whole text and leaves the caller's value unchanged when it returns false.
 * Floats fall back to their raw bits and enumerations to plain numbers when the usual form cannot
 * hold the value.
 */
#include "engine/value_text.h"

#include <array>
#include <charconv>
#include <cstring>
#include <system_error>

#include "platform/text.h"

namespace lumet {

const char* BoolText(bool value) { return value ? "True" : "False"; }

bool ParseBoolText(std::string_view text, bool& value) {
  if (SameText(text, "True") || text == "1") {
    value = true;
  } else if (SameText(text, "False") || text == "0") {
    value = false;
  } else {
    return false;
  }
  return true;
}

std::string FloatText(float value) {
  std::array<char, 64> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  std::string text(buf.data(), res.ptr);
  float back = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), back);
  // Compares bits rather than numbers, because == would treat -0 and 0 as equal and a NaN as
  // different from itself.
  if (parsed.ec == std::errc() && std::memcmp(&back, &value, sizeof value) == 0) return text;
  // A NaN with a payload (or any value the decimal form loses) keeps its bits.
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  static const char* hex = "0123456789ABCDEF";
  std::string out = "bits:";
  // Takes four bits at a time from the top, so 0x7FC00001 gives "bits:7FC00001", always with eight
  // digits.
  for (int shift = 28; shift >= 0; shift -= 4) out += hex[(bits >> shift) & 15];
  return out;
}

bool ParseFloatText(std::string_view text, float& value) {
  // 13 is the five characters of "bits:" plus eight digits. Any other length goes on to the
  // decimal reader, which refuses the prefix.
  if (text.size() == 13 && SameText(text.substr(0, 5), "bits:")) {
    uint32_t bits = 0;
    const std::string_view hex = text.substr(5);
    const auto res = std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
    if (res.ec != std::errc() || res.ptr != hex.data() + hex.size()) return false;
    std::memcpy(&value, &bits, sizeof value);
    return true;
  }
  if (text.empty()) return false;
  float parsed = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The end pointer must reach the end of the text, otherwise "5ms" would be read as 5.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

std::string LongIntText(int32_t value) { return std::to_string(value); }

bool ParseLongIntText(std::string_view text, int32_t& value) {
  const std::optional<int32_t> parsed = ParseDecimal<int32_t>(text);
  if (!parsed) return false;
  value = *parsed;
  return true;
}

std::string EnumText(const std::vector<std::string>& names, int32_t value) {
  // With two names, 1 gives the second name, while 2 and -1 are written as numbers.
  if (value >= 0 && static_cast<size_t>(value) < names.size()) {
    return names[static_cast<size_t>(value)];
  }
  return std::to_string(value);
}

bool FindMemberName(const std::vector<std::string>& names, std::string_view text, int32_t& value) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (SameText(names[i], text)) {
      value = static_cast<int32_t>(i);
      return true;
    }
  }
  return false;
}

bool ParseEnumText(const std::vector<std::string>& names, std::string_view text, int32_t& value) {
  // Names are tried first, so a member named "2" wins over the number 2. A number is not checked
  // against the member count, which lets values outside the members be read back.
  return FindMemberName(names, text, value) || ParseLongIntText(text, value);
}

}  // namespace lumet
