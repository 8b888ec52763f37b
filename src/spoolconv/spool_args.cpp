/*
 * Splits the raw command line into base path and page count, and rebuilds such a line from
 * separate arguments.
 */
#include "spoolconv/spool_args.h"

#include <optional>

#include "platform/text.h"

namespace lumet {

TSpoolArgs ParseSpoolCommandLine(std::string_view raw) {
  TSpoolArgs a;
  if (raw.empty()) return a;
  const std::string_view rest = raw.substr(1);
  const size_t quote = rest.find('"');
  a.BasePath = std::string(rest.substr(0, quote));
  // The zero stands in for a missing count. Blanks vanish wherever they are: 1 2 after the quote
  // becomes 012, so 12 pages.
  std::string count = "0";
  if (quote != std::string_view::npos) {
    for (const char c : rest.substr(quote + 1)) {
      if (c != ' ') count += c;
    }
  }
  a.PageCount = ParseDecimal<int32_t>(count).value_or(0);
  return a;
}

std::string JoinSpoolArguments(const std::vector<std::string>& args) {
  if (args.empty()) return {};
  std::string raw = "\"" + args.front() + "\"";
  for (size_t i = 1; i < args.size(); ++i) raw += " " + args[i];
  if (args.size() == 1) raw += " ";
  return raw;
}

}  // namespace lumet
