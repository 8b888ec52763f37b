/*
 * Turns the argument list into TCliOptions in two passes. The first walks the arguments once,
 * storing options as it meets them and collecting everything else as operands; the second takes
 * the first operand as the command and checks the rest against it. Checks that tie an option to a
 * command have to wait for the second pass, since options may precede the command. The first error
 * ends parsing, and the options may then be partly filled.
 */
#include "cli/cli_args.h"

#include "platform/text.h"

namespace lumet {
namespace {

constexpr uint32_t MAX_TIMEOUT_S = 24 * 3600;

// Splits by prefix: "tcp:[::1]:9000" gives host "::1" and port 9000, while "tcp:printer" keeps the
// default port.
bool ParsePrinter(const std::string& text, TCliOptions& o, std::string& error) {
  if (text.rfind("tcp:", 0) == 0) {
    std::string rest = text.substr(4);
    o.LinkKind = TCliLinkKind::Tcp;
    o.Port = CLI_DEFAULT_TCP_PORT;
    // An IPv6 address comes in brackets so its colons are not taken for the port.
    if (!rest.empty() && rest.front() == '[') {
      const size_t close = rest.find(']');
      // The assignment binds tighter than the comma, so this stores the message and returns false;
      // the same form is used throughout.
      if (close == std::string::npos) return error = "unclosed '[' in " + text, false;
      o.Host = rest.substr(1, close - 1);
      const std::string after = rest.substr(close + 1);
      if (!after.empty()) {
        // `after` is not empty here, so substr(1) cannot throw even when its first character is
        // not the colon checked next.
        const auto port = ParseDecimal<uint16_t>(after.substr(1), 1, 65535);
        if (after[0] != ':' || !port) return error = "bad port in " + text, false;
        o.Port = *port;
      }
    } else {
      // The last colon starts the port. With no colon, npos makes substr take the whole text as
      // the host.
      const size_t colon = rest.rfind(':');
      o.Host = rest.substr(0, colon);
      if (colon != std::string::npos) {
        const auto port = ParseDecimal<uint16_t>(rest.substr(colon + 1), 1, 65535);
        if (!port) return error = "bad port in " + text, false;
        o.Port = *port;
      }
    }
    if (o.Host.empty()) return error = "no host in " + text, false;
    return true;
  }
  if (text.rfind("serial:", 0) == 0) {
    o.LinkKind = TCliLinkKind::Serial;
    o.Device = text.substr(7);
    if (o.Device.empty()) return error = "no device in " + text, false;
    return true;
  }
  error = "the printer is tcp:HOST[:PORT] or serial:DEVICE, not \"" + text + "\"";
  return false;
}

}  // namespace

std::string TCliOptions::PrinterText() const {
  if (LinkKind == TCliLinkKind::Serial) return "serial:" + Device;
  // A colon in the host means the brackets were stripped in parsing; they are put back so that the
  // port stays distinguishable.
  const bool v6 = Host.find(':') != std::string::npos;
  return "tcp:" + (v6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

std::string CliUsage() {
  return "usage: lumetctl --printer tcp:HOST[:PORT] | serial:DEVICE [--timeout SECONDS]\n"
         "                [--scripts DIR] [--verbose] COMMAND\n"
         "  info                     identity and versions of the printer\n"
         "  status                   printer status and its last three jobs\n"
         "  run SCRIPT               runs a script of the scripts folder by name\n"
         "  print FILE... [--copies N] [--set KEY=VALUE]... [--no-cartridge-check]\n"
         "                           prints each picture as one job\n";
}

bool ParseCliArgs(const std::vector<std::string>& args, TCliOptions& o, std::string& error) {
  o = TCliOptions{};
  bool havePrinter = false;
  bool optionsEnded = false;
  std::vector<std::string> operands;
  // Steps `i` onto the value, so the loop does not see it again and a value beginning with "-" is
  // not read as an option.
  auto value = [&](size_t& i, const std::string& name, std::string& out) {
    if (i + 1 >= args.size()) return error = name + " needs a value", false;
    out = args[++i];
    return true;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string v;
    // An empty argument and a lone "-" count as operands. The empty test must come before a[0] is
    // looked at.
    if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
      operands.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
    } else if (a == "--printer") {
      if (!value(i, a, v) || !ParsePrinter(v, o, error)) return false;
      havePrinter = true;
    } else if (a == "--timeout") {
      if (!value(i, a, v)) return false;
      const auto s = ParseDecimal<uint32_t>(v, 1, MAX_TIMEOUT_S);
      if (!s) {
        return error = "--timeout takes 1 to " + std::to_string(MAX_TIMEOUT_S) + " seconds", false;
      }
      o.TimeoutSeconds = *s;
    } else if (a == "--scripts") {
      if (!value(i, a, o.ScriptsDir)) return false;
    } else if (a == "--copies") {
      if (!value(i, a, v)) return false;
      const auto n = ParseDecimal<int32_t>(v, 1, 65535);
      if (!n) return error = "--copies takes 1 to 65535", false;
      o.Copies = *n;
    } else if (a == "--set") {
      if (!value(i, a, v)) return false;
      // Only the first "=" splits: "a=b=c" gives key "a" and value "b=c". An empty value is
      // accepted, an empty key is not.
      const size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0) return error = "--set takes KEY=VALUE", false;
      o.Settings.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else if (a == "--no-cartridge-check") {
      o.CartridgeCheck = false;
    } else if (a == "--verbose" || a == "-v") {
      o.Verbose = true;
    } else {
      return error = "unknown option " + a, false;
    }
  }
  if (!havePrinter) return error = "--printer is required", false;
  if (operands.empty()) return error = "no command given", false;
  // A copy, because the erase below shifts the operands and would change what a reference shows.
  const std::string cmd = operands.front();
  operands.erase(operands.begin());
  if (cmd == "info" || cmd == "status") {
    o.Command = cmd == "info" ? TCliCommand::Info : TCliCommand::Status;
    if (!operands.empty()) return error = cmd + " takes no operand", false;
  } else if (cmd == "run") {
    o.Command = TCliCommand::Run;
    if (operands.size() != 1 || operands.front().empty())
      return error = "run takes one script name", false;
    o.ScriptName = operands.front();
  } else if (cmd == "print") {
    o.Command = TCliCommand::Print;
    if (operands.empty()) return error = "print needs at least one file", false;
    for (const std::string& f : operands) {
      if (f.empty()) return error = "print was given an empty file name", false;
    }
    o.Files = operands;
  } else {
    return error = "unknown command \"" + cmd + "\"", false;
  }
  // Copies can serve as its own "was given" mark: --copies accepts nothing below 1, so 0 means the
  // option was absent.
  const bool printOnly = o.Copies != 0 || !o.Settings.empty() || !o.CartridgeCheck;
  if (printOnly && o.Command != TCliCommand::Print)
    return error = "--copies, --set and --no-cartridge-check belong to print", false;
  return true;
}

}  // namespace lumet
