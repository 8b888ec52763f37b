// Arbitrary bytes as a language file: every string read back through the index, the range walk
// and the cartridge names, and the LANGID list and guide paths taken apart.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/cart_override.h"
#include "config/lang_strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lumet::TLangStrings s;
  s.LoadFromString(std::string_view(reinterpret_cast<const char*>(data), size));
  size_t sink = 0;
  for (const auto& str : s.Strings()) {
    // The first text of an identifier is what the index gives.
    if (!s.HasString(str.Id)) __builtin_trap();
    sink += s.GetString(str.Id).size();
  }
  for (const auto& [id, text] : s.StringsInRange(INT32_MIN, INT32_MAX)) {
    if (s.GetString(id) != text) __builtin_trap();
  }
  sink += lumet::GetCartridgeName(static_cast<uint32_t>(size), &s, nullptr).size();
  sink += s.FLangIds.size();
  sink += lumet::LangGuidePath("/locale", s.FLangGuide).native().size();
  sink += lumet::LangGuidePath("/locale", s.FLangGuideQuick).native().size();
  return static_cast<int>(sink & 0);
}
