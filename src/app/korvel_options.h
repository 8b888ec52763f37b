// korvel's own options, taken off the command line before the program's parameters (page files
// and "/s"):
//   --add-printer ADDRESS[:PORT]  a printer reached at an IPv4 address (port 29011 unless given);
//                                 may be repeated
//   --no-discovery                no multicast request, no answer listener: nothing leaves
//                                 loopback
//   --screenshot FILE             once every printer given by address shows its identifier,
//                                 write a PNG of the main window and end
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumet {

// Exit statuses beyond 0: a wrong command line, and a screenshot taken without every identifier.
constexpr int KORVEL_EXIT_USAGE = 2;
constexpr int KORVEL_EXIT_SCREENSHOT_INCOMPLETE = 3;
// How long --screenshot waits for the identifiers.
constexpr uint32_t SCREENSHOT_WAIT_MS = 30000;

struct TPrinterAddress {
  std::string Address;
  uint16_t Port = 0;
  bool operator==(const TPrinterAddress&) const = default;
};

struct TKorvelOptions {
  std::vector<TPrinterAddress> AddPrinters;
  bool NoDiscovery = false;
  std::string Screenshot;            // empty: none
  std::vector<std::string> Params;   // what is left, in order
};

// False, with a message naming the argument and what is expected, for a malformed option.
bool ParseKorvelOptions(const std::vector<std::string>& args, TKorvelOptions& options,
                        std::string& error);
// "ADDRESS[:PORT]": a dotted IPv4 address and a port 1..65535.
bool ParsePrinterAddress(const std::string& text, TPrinterAddress& out);

std::string KorvelUsage();

}  // namespace lumet
