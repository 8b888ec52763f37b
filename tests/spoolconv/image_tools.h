// The outside tools the image kit's tests check its files with, and the reference pictures they
// compare against.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/page_image.h"
#include "test_support.h"

namespace lumet::test {

// Runs a tool's command line; a tool that is not installed fails the test with what to run.
inline std::pair<int, std::string> RunTool(const std::string& tool, const std::string& args) {
  if (RunShell("command -v " + tool).first != 0) {
    ADD_FAILURE() << tool << " is not installed: run scripts/setup-deps.sh";
    return {-1, ""};
  }
  return RunShell(tool + " " + args);
}

inline std::string Q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// The page as a netpbm picture ImageMagick reads: RGB, or RGB with alpha for a 32-bit page
// when `withAlpha`.
inline void WriteReference(const TPageImage& page, const std::filesystem::path& path,
                           bool withAlpha = true) {
  const bool alpha = withAlpha && page.BitsPerPixel() == 32;
  std::string out = "P7\nWIDTH " + std::to_string(page.Width()) + "\nHEIGHT " +
                    std::to_string(page.Height()) + "\nDEPTH " + (alpha ? "4" : "3") +
                    "\nMAXVAL 255\nTUPLTYPE " + (alpha ? "RGB_ALPHA" : "RGB") + "\nENDHDR\n";
  for (int y = 0; y < page.Height(); ++y) {
    for (int x = 0; x < page.Width(); ++x) {
      const TRgb c = page.Colour(x, y);
      out += static_cast<char>(c.R);
      out += static_cast<char>(c.G);
      out += static_cast<char>(c.B);
      if (alpha) out += static_cast<char>(page.Row(y)[x * 4 + 3]);
    }
  }
  WriteFile(path, out);
}

// ImageMagick's count of pixels that differ between two pictures (-1 when it cannot compare).
inline long DifferentPixels(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto [rc, out] = RunTool("compare-im6.q16", "-metric AE " + Q(a) + " " + Q(b) + " null:");
  if (rc != 0 && rc != 1) {
    ADD_FAILURE() << "compare failed: " << out;
    return -1;
  }
  return std::stol(out);
}

// ImageMagick's peak signal-to-noise ratio in dB (1000 for identical pictures).
inline double Psnr(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto [rc, out] = RunTool("compare-im6.q16", "-metric PSNR " + Q(a) + " " + Q(b) + " null:");
  if (rc != 0 && rc != 1) {
    ADD_FAILURE() << "compare failed: " << out;
    return 0;
  }
  return out.rfind("inf", 0) == 0 ? 1000.0 : std::stod(out);
}

}  // namespace lumet::test
