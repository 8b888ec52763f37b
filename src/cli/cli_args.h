// The command line of lumetctl:
//   lumetctl --printer tcp:HOST[:PORT] | serial:DEVICE [--timeout SECONDS] [--scripts DIR]
//            COMMAND
//   COMMAND: info | status | run SCRIPT |
//            print FILE... [--copies N] [--set KEY=VALUE]... [--no-cartridge-check]
// Options may stand before or after the command; "--" ends the options, so a file whose name
// begins with "-" can still be printed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lumet {

constexpr uint16_t CLI_DEFAULT_TCP_PORT = 29011;
constexpr uint32_t CLI_DEFAULT_TIMEOUT_S = 60;

enum class TCliLinkKind : uint8_t { Tcp, Serial };
enum class TCliCommand : uint8_t { Info, Status, Run, Print };

struct TCliOptions {
  TCliLinkKind LinkKind = TCliLinkKind::Tcp;
  std::string Host;    // tcp
  uint16_t Port = CLI_DEFAULT_TCP_PORT;
  std::string Device;  // serial
  uint32_t TimeoutSeconds = CLI_DEFAULT_TIMEOUT_S;
  std::string ScriptsDir;  // empty: the "scripts" folder beside the program
  TCliCommand Command = TCliCommand::Info;
  std::string ScriptName;  // run
  std::vector<std::string> Files;  // print
  int32_t Copies = 0;              // 0: as the settings say
  std::vector<std::pair<std::string, std::string>> Settings;  // --set, in order
  bool CartridgeCheck = true;
  bool Verbose = false;  // the module's command log on standard error

  // "tcp:127.0.0.1:29011" / "serial:/dev/ttyUSB0", for messages.
  std::string PrinterText() const;
};

// False with the reason in `error` for a command line that is not one of the forms above.
bool ParseCliArgs(const std::vector<std::string>& args, TCliOptions& options,
                  std::string& error);
std::string CliUsage();

}  // namespace lumet
