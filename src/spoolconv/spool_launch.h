// Starting the application that takes the converted files: an argument vector handed to
// posix_spawn, never a command line through a shell, so no path can add arguments or run
// commands. The child gets a session of its own and /dev/null as standard input and output,
// and is not waited for.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"

namespace lumet {

// The program that opens a file when the driver key names no application; the environment
// variable replaces it (tests).
inline constexpr const char* SPOOL_OPENER = "xdg-open";
inline constexpr const char* SPOOL_OPENER_ENV = "LUMET_SPOOLCONV_OPENER";
std::string SpoolOpener();

class TSpoolLauncher {
 public:
  virtual ~TSpoolLauncher() = default;
  // argv[0] is the program: a path, or a name looked up in PATH.
  virtual TResult Spawn(const std::vector<std::string>& argv) = 0;
};

class TSpawnLauncher final : public TSpoolLauncher {
 public:
  TResult Spawn(const std::vector<std::string>& argv) override;
};

}  // namespace lumet
