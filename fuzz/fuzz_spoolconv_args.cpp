// Arbitrary raw command lines through the converter's rule: the base path is the text between
// the first character and the next double quote, the count is never negative, and the rule
// gives back what the Linux joining of split arguments put in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_args.h"
#include "spoolconv/spool_args.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const lumet::TSpoolArgs a = lumet::ParseSpoolCommandLine(raw);
  if (a.PageCount < 0) __builtin_trap();
  if (a.BasePath.find('"') != std::string::npos) __builtin_trap();
  if (!raw.empty() && raw.substr(1, a.BasePath.size()) != a.BasePath) __builtin_trap();

  const std::vector<std::string> args = lumet::SplitArgsAtNul(data, size);
  if (args.size() >= 2 && args[0].find('"') == std::string::npos) {
    const lumet::TSpoolArgs b = lumet::ParseSpoolCommandLine(lumet::JoinSpoolArguments(args));
    if (b.BasePath != args[0]) __builtin_trap();
  }
  return 0;
}
