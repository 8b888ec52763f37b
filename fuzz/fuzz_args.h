// The command-line fuzz targets read one input as an argument list: arguments end at NUL
// bytes, so any argument (empty ones too) can be spelled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumet {

inline std::vector<std::string> SplitArgsAtNul(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\0') {
      args.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return args;
}

}  // namespace lumet
