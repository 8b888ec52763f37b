// Arbitrary command lines (arguments split at NUL bytes) through lumetctl's parser, and every
// --set it accepts through the print settings. A command line that parses names a printer and
// a command with what that command needs; a refused one or a refused setting says why.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_args.h"
#include "cli/cli_args.h"
#include "cli/print_settings.h"
#include "config/prn_conf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> args = lumet::SplitArgsAtNul(data, size);
  lumet::TCliOptions o;
  std::string error;
  if (!lumet::ParseCliArgs(args, o, error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (o.LinkKind == lumet::TCliLinkKind::Tcp ? (o.Host.empty() || o.Port == 0) : o.Device.empty())
    __builtin_trap();
  if (o.TimeoutSeconds == 0) __builtin_trap();
  if (o.Command == lumet::TCliCommand::Print && o.Files.empty()) __builtin_trap();
  if (o.Command == lumet::TCliCommand::Run && o.ScriptName.empty()) __builtin_trap();
  lumet::TPrnConf conf;
  for (const auto& [name, value] : o.Settings) {
    if (!lumet::ApplyPrintSetting(conf, name, value, error) && error.empty()) __builtin_trap();
  }
  return 0;
}
