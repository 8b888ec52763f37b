// Arbitrary language texts through the formatter: the first bytes choose the arguments and
// their kinds, the rest is the text. The text comes back as written (with its arguments)
// exactly when LangTextArgKinds says it does not fit them, and no width makes it grow unbounded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/lang_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t argCount = data[0] % 5;
  if (size < 1 + argCount) return 0;
  std::vector<lumet::TLangArg> args;
  std::string kinds;
  bool negative = false;  // u and x refuse a negative integer: a misfit the kinds do not show
  for (size_t i = 0; i < argCount; ++i) {
    const uint8_t b = data[1 + i];
    // No argument renders a "%", so a formatted text never starts with its own directives.
    switch (b % 3) {
      case 0:
        args.emplace_back(static_cast<int64_t>(b) - 128);
        negative = negative || b < 128;
        kinds += 'i';
        break;
      case 1: args.emplace_back((static_cast<double>(b) - 100.0) * 1.5e3); kinds += 'r'; break;
      default: args.emplace_back(std::string(b % 7, 'a')); kinds += 's'; break;
    }
  }
  const std::string_view text(reinterpret_cast<const char*>(data + 1 + argCount),
                              size - 1 - argCount);
  const std::string out = lumet::FormatLangText(text, args);
  if (out.size() > (text.size() + 1) * (lumet::LANG_FORMAT_MAX_WIDTH + 400)) __builtin_trap();

  // The text as written with its arguments: "%q" never fits, so what follows it is the tail.
  const std::string tail = lumet::FormatLangText("%q", args).substr(2);
  const std::string asWritten = std::string(text) + tail;
  const auto used = lumet::LangTextArgKinds(text);
  bool fits = used.has_value() && used->size() <= argCount;
  bool anyDirective = false;
  if (fits) {
    for (size_t i = 0; i < used->size(); ++i) {
      if ((*used)[i] == '-') continue;
      anyDirective = true;
      if ((*used)[i] != kinds[i]) fits = false;
    }
  }
  if (!fits && out != asWritten) __builtin_trap();
  if (fits && anyDirective && !negative && out == asWritten) __builtin_trap();
  return 0;
}
