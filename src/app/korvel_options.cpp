/*
 * Turns command-line arguments into a TKorvelOptions. The list is read once from left to right; an
 * option with a value consumes the argument after it, and printer addresses go through the address
 * parser. The first bad argument ends the reading, so after false the options may be partly
 * filled.
 */
#include "app/korvel_options.h"

#include <charconv>

#include "protocol/discovery.h"

namespace lumet {

bool ParsePrinterAddress(const std::string& text, TPrinterAddress& out) {
  const size_t colon = text.find(':');
  const std::string address = text.substr(0, colon);
  if (!ParseIPv4(address)) return false;
  uint32_t port = TCPPORT;
  if (colon != std::string::npos) {
    const char* first = text.data() + colon + 1;
    const char* last = text.data() + text.size();
    if (first == last) return false;
    // Parsing into 32 bits lets 70000 reach the range test instead of wrapping to 4464. "80x"
    // stops short of the end and is refused.
    const auto [ptr, ec] = std::from_chars(first, last, port);
    if (ec != std::errc() || ptr != last || port == 0 || port > 65535) return false;
  }
  out.Address = address;
  out.Port = static_cast<uint16_t>(port);
  return true;
}

bool ParseKorvelOptions(const std::vector<std::string>& args, TKorvelOptions& options,
                        std::string& error) {
  options = {};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--no-discovery") {
      options.NoDiscovery = true;
    } else if (a == "--add-printer" || a == "--screenshot") {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      // The value is taken whatever it looks like: "--screenshot --no-discovery" names a file
      // "--no-discovery" and leaves discovery on.
      const std::string& value = args[++i];
      if (a == "--screenshot") {
        options.Screenshot = value;
        continue;
      }
      TPrinterAddress addr;
      if (!ParsePrinterAddress(value, addr)) {
        error = "--add-printer " + value +
                ": give an IPv4 address with an optional port, as 192.168.1.20 or 127.0.0.1:29011";
        return false;
      }
      options.AddPrinters.push_back(addr);
    } else if (a.rfind("--", 0) == 0) {
      error = "unknown option " + a;
      return false;
    } else {
      options.Params.push_back(a);
    }
  }
  return true;
}

std::string KorvelUsage() {
  return "usage: korvel [--add-printer ADDRESS[:PORT]]... [--no-discovery] [--screenshot FILE]"
         " [FILE...]\n";
}

}  // namespace lumet
