// The simulated printer's command line. Parsing is kept apart from the program so the options
// can be checked (and fuzzed) without starting a server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumet {

constexpr uint16_t SIM_DEFAULT_PORT = 29011;

struct TSimOptions {
  // --- transports ---
  std::string FListenAddress = "127.0.0.1";
  uint16_t FListenPort = SIM_DEFAULT_PORT;
  bool FListen = true;     // --no-listen turns the TCP server off (then --pty is required)
  bool FAllowLan = false;  // a non-loopback listening address needs this
  bool FPty = false;

  // --- where the results go ---
  std::string FOutDir = "sim-out";
  // Where the update history is kept across restarts; empty: in memory only.
  std::string FStateDir;

  // --- identity ---
  std::string FSerial;
  std::string FMachineId = "Virtual";
  int32_t FMachineCode = 3;
  int32_t FMachineVersion = 1;
  std::string FDisplayModel = "NX4832K035";

  // --- cartridge ---
  int32_t FInk = 80;     // percent
  bool FCard = true;     // the smart card is present

  // --- the machine's work ---
  uint32_t FPrintMs = 1500;
  uint32_t FScriptMs = 1000;
  uint32_t FInstallStepMs = 400;
  std::vector<std::string> FScripts = {"RegularClean", "HeavyClean"};
  bool FFailNext = false;

  // --- faults, per connection; 0 is off ---
  uint32_t FDropAckEvery = 0;
  uint32_t FCorruptEvery = 0;
  uint32_t FCloseAfter = 0;
  uint32_t FDelayMs = 0;
  uint32_t FBusyAtStartMs = 0;
};

enum class TSimParse { Ok, Help, Error };

// Reads the arguments (without the program name). On Error, `error` holds one line telling
// what is wrong; the options are then not to be used.
TSimParse ParseSimOptions(const std::vector<std::string>& args, TSimOptions& options,
                          std::string& error);

// The text --help prints.
std::string SimUsage();

// True for an address that never leaves the machine: 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackAddress(const std::string& address);

}  // namespace lumet
