// The converter's command line as the printer driver writes it: the base path of the pages in
// double quotes, a blank and the page count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumet {

struct TSpoolArgs {
  std::string BasePath;
  int32_t PageCount = 0;
};

// The rule on the raw text after the program name: the first character is skipped, the
// characters up to the next double quote are the base path, and every character after that
// quote other than a blank is appended to "0"; that text read as a decimal number is the count.
// A count that is not a decimal number or does not fit in 32 signed bits is 0.
TSpoolArgs ParseSpoolCommandLine(std::string_view raw);

// The raw text a Windows program would receive, rebuilt from arguments the system already split:
// the first argument in double quotes, a blank, then the others joined by blanks. No arguments
// give the empty text.
std::string JoinSpoolArguments(const std::vector<std::string>& args);

}  // namespace lumet
