// Arbitrary command lines (arguments split at NUL bytes) through the simulator's option parser,
// and arbitrary names through the package-version reader. A command line that parses never
// listens outside loopback without --allow-lan, and needs a link.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_args.h"
#include "sim/sim_machine.h"
#include "sim/sim_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> args = lumet::SplitArgsAtNul(data, size);
  lumet::TSimOptions options;
  std::string error;
  const lumet::TSimParse r = lumet::ParseSimOptions(args, options, error);
  if (r == lumet::TSimParse::Ok) {
    if (!options.FListen && !options.FPty) __builtin_trap();
    if (options.FListen && !options.FAllowLan && !lumet::IsLoopbackAddress(options.FListenAddress))
      __builtin_trap();
    if (options.FInk < 0 || options.FInk > 100) __builtin_trap();
  } else if (r == lumet::TSimParse::Error && error.empty()) {
    __builtin_trap();
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  uint32_t version = 0;
  if (lumet::VersionFromPackageName(text, version) && !lumet::IsAcceptedUpdateFileName(text))
    __builtin_trap();
  return 0;
}
