/*
 * Turns the command line into a TSimOptions in one pass from left to right, then checks the
 * combinations that depend on several options. Options with a value take the next argument through
 * small lambdas, which leave a message in `error` when they fail. Fields that no option names keep
 * what the caller put in them. Fields are written as the pass goes, so after Error or Help the
 * struct may be half filled; only Ok means it can be used.
 */
#include "sim/sim_options.h"

#include <limits>
#include <string_view>
#include <type_traits>

#include "platform/text.h"

namespace lumet {

namespace {

// "ADDRESS:PORT" or "[IPv6]:PORT".
bool ParseListen(std::string_view text, std::string& address, uint16_t& port) {
  // The results are written only at the end, once host and port have both passed.
  std::string_view host;
  std::string_view portText;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    // The length is tested before the character after the bracket is read. In "[::1]:29011" the
    // bracket closes at 4, so the host is the 3 characters from 1 and the port starts at 6.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return false;
    }
    host = text.substr(1, close - 1);
    portText = text.substr(close + 2);
  } else {
    // Splitting at the last colon leaves "::1" as the host of "::1:80", which the test below then
    // refuses.
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    host = text.substr(0, colon);
    portText = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return false;  // bare IPv6 needs brackets
  }
  const auto p = ParseDecimal<uint16_t>(portText, 0, 65535);
  if (host.empty() || !p) return false;
  address = std::string(host);
  port = *p;
  return true;
}

// Empty items are dropped, so "A,,B," gives A and B, and an empty text gives no names. Spaces are
// kept as part of a name.
std::vector<std::string> SplitNames(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  // After a trailing comma `start` equals the size, which find and substr still accept; the item
  // is then empty and the loop ends.
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string_view item =
        text.substr(start, comma == std::string_view::npos ? text.size() - start : comma - start);
    if (!item.empty()) out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace

// Judges the text alone and looks up no names: a host name other than localhost, or a longer
// spelling of ::1, counts as not loopback.
bool IsLoopbackAddress(const std::string& address) {
  if (address == "localhost" || address == "::1") return true;
  // Dotted IPv4 with four parts, the first 127.
  std::string_view rest = address;
  for (int part = 0; part < 4; ++part) {
    const size_t dot = rest.find('.');
    const bool last = part == 3;
    // The first three parts must be followed by a dot and the fourth must not. "127.1" fails at
    // its second part, "127.0.0.1.5" at its fourth.
    if (last != (dot == std::string_view::npos)) return false;
    const std::string_view num = last ? rest : rest.substr(0, dot);
    const auto v = ParseDecimal<unsigned>(num, 0, 255);
    // The length limit also refuses parts padded with zeros, such as 0127.
    if (num.size() > 3 || !v) return false;
    if (part == 0 && *v != 127) return false;
    if (!last) rest.remove_prefix(dot + 1);
  }
  return true;
}

// The defaults are plain text here, with nothing tying them to the values in TSimOptions; change
// both together.
std::string SimUsage() {
  return "usage: lumet-sim [options]\n"
         "  --listen ADDRESS:PORT   TCP address (default 127.0.0.1:29011; port 0 picks one)\n"
         "  --allow-lan             allow a listening address outside the loopback network\n"
         "  --no-listen             no TCP server (with --pty)\n"
         "  --pty                   also open a pseudo-terminal as the serial link\n"
         "  --out DIR               printed jobs and received packages (default ./sim-out)\n"
         "  --state-dir DIR         keeps the update history there across restarts\n"
         "  --serial S              FTDI serial reported until a host sends one\n"
         "  --machine-id S  --machine-code N  --machine-version N  --display-model S\n"
         "  --ink PERCENT           ink level of the cartridge (0 = empty)\n"
         "  --no-card               no smart card in the cartridge\n"
         "  --print-ms N            duration of a print (default 1500)\n"
         "  --script-ms N           duration of a machine script (default 1000)\n"
         "  --install-step-ms N     duration of each install state (default 400)\n"
         "  --scripts A,B,...       machine scripts (default RegularClean,HeavyClean)\n"
         "  --fail-next             the next start fails its job\n"
         "  --drop-ack-every N  --corrupt-every N  --close-after N  --delay-ms N\n"
         "  --busy-at-start-ms N    faults (counted per connection over its requests)\n";
}

TSimParse ParseSimOptions(const std::vector<std::string>& args, TSimOptions& o,
                          std::string& error) {
  // One day, 86,400,000 ms, which fits in 32 bits.
  constexpr uint64_t kMaxMs = 24ull * 3600 * 1000;
  constexpr uint64_t kMaxCount = std::numeric_limits<uint32_t>::max();
  for (size_t i = 0; i < args.size(); ++i) {
    // This stays bound to the option's name even after `value` has moved `i` on, so the messages
    // below name the option and not its value.
    const std::string& a = args[i];
    // Takes the next argument whatever it looks like: "--serial --pty" sets the serial to "--pty".
    // An empty value is accepted.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    // An empty folder is refused because an empty FStateDir means that no history is kept.
    auto folder = [&](std::string& out) {
      if (!value(out)) return false;
      if (out.empty()) error = a + " needs a folder";
      return !out.empty();
    };
    // `max` has to fit the field's type, since the cast below does not check it.
    auto number = [&](uint64_t max, auto& out) {
      std::string text;
      if (!value(text)) return false;
      const auto v = ParseDecimal<uint64_t>(text, 0, max);
      if (!v) {
        error = a + ": not a number from 0 to " + std::to_string(max) + ": " + text;
        return false;
      }
      out = static_cast<std::remove_reference_t<decltype(out)>>(*v);
      return true;
    };
    bool ok = true;
    // Returns at once, so later arguments are not looked at, while a wrong option before it is
    // still reported as an error.
    if (a == "--help" || a == "-h") {
      return TSimParse::Help;
    } else if (a == "--listen") {
      std::string text;
      ok = value(text);
      // ParseListen is skipped when the value is missing, which keeps the "needs a value" message.
      if (ok && !ParseListen(text, o.FListenAddress, o.FListenPort)) {
        error = "--listen: expected ADDRESS:PORT, got " + text;
        ok = false;
      }
    } else if (a == "--allow-lan") {
      o.FAllowLan = true;
    } else if (a == "--no-listen") {
      o.FListen = false;
    } else if (a == "--pty") {
      o.FPty = true;
    } else if (a == "--out") {
      ok = folder(o.FOutDir);
    } else if (a == "--state-dir") {
      ok = folder(o.FStateDir);
    } else if (a == "--serial") {
      ok = value(o.FSerial);
    } else if (a == "--machine-id") {
      ok = value(o.FMachineId);
    } else if (a == "--machine-code") {
      ok = number(65535, o.FMachineCode);
    } else if (a == "--machine-version") {
      ok = number(65535, o.FMachineVersion);
    } else if (a == "--display-model") {
      ok = value(o.FDisplayModel);
    } else if (a == "--ink") {
      ok = number(100, o.FInk);
    } else if (a == "--no-card") {
      o.FCard = false;
    } else if (a == "--print-ms") {
      ok = number(kMaxMs, o.FPrintMs);
    } else if (a == "--script-ms") {
      ok = number(kMaxMs, o.FScriptMs);
    } else if (a == "--install-step-ms") {
      ok = number(kMaxMs, o.FInstallStepMs);
    } else if (a == "--scripts") {
      std::string text;
      ok = value(text);
      // Replaces the whole list; an empty value leaves no scripts, and the machine then refuses
      // each name it is asked to run.
      if (ok) o.FScripts = SplitNames(text);
    } else if (a == "--fail-next") {
      o.FFailNext = true;
    } else if (a == "--drop-ack-every") {
      ok = number(kMaxCount, o.FDropAckEvery);
    } else if (a == "--corrupt-every") {
      ok = number(kMaxCount, o.FCorruptEvery);
    } else if (a == "--close-after") {
      ok = number(kMaxCount, o.FCloseAfter);
    } else if (a == "--delay-ms") {
      ok = number(kMaxMs, o.FDelayMs);
    } else if (a == "--busy-at-start-ms") {
      ok = number(kMaxMs, o.FBusyAtStartMs);
    } else {
      error = "unknown option: " + a;
      ok = false;
    }
    if (!ok) return TSimParse::Error;
  }
  // These checks wait for the end of the loop so that the order of the options does not matter.
  if (!o.FListen && !o.FPty) {
    error = "--no-listen needs --pty: the printer would have no link";
    return TSimParse::Error;
  }
  if (o.FListen && !o.FAllowLan && !IsLoopbackAddress(o.FListenAddress)) {
    error = "refusing to listen on " + o.FListenAddress +
            ": not a loopback address (add --allow-lan to expose the simulator)";
    return TSimParse::Error;
  }
  return TSimParse::Ok;
}

}  // namespace lumet
