// The page the image benchmarks work on: an A4 page at 300 dpi as the driver renders it, with
// what such pages hold (white paper, flat tints, lines of glyph-like strokes, a photo-like area).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "platform/page_image.h"

namespace lumet::bench {

constexpr int PAGE_WIDTH = 3544;
constexpr int PAGE_HEIGHT = 4252;

inline void FillPage(TPageImage& page, int x0, int y0, int w, int h, uint8_t r, uint8_t g,
                     uint8_t b) {
  for (int y = std::max(0, y0); y < std::min(page.Height(), y0 + h); ++y) {
    uint8_t* p = page.Row(y);
    for (int x = std::max(0, x0); x < std::min(page.Width(), x0 + w); ++x) {
      p[x * 3] = r;
      p[x * 3 + 1] = g;
      p[x * 3 + 2] = b;
    }
  }
}

// White paper; flat tints in bands; lines of glyph-like black strokes; a photo-like area of
// smooth shades with grain.
inline TPageImage MakePage() {
  constexpr int WIDTH = PAGE_WIDTH;
  TPageImage page(PAGE_WIDTH, PAGE_HEIGHT, 24);
  page.SetDpi(300, 300);
  FillPage(page, 0, 0, WIDTH, PAGE_HEIGHT, 255, 255, 255);
  FillPage(page, 0, 0, WIDTH, 300, 200, 225, 250);
  FillPage(page, 0, 3900, WIDTH, 352, 250, 235, 200);
  FillPage(page, 200, 2600, 1200, 1100, 230, 250, 230);
  std::mt19937 rng(24);
  for (int line = 0; line < 40; ++line) {
    const int top = 400 + line * 55;
    for (int x = 200; x < WIDTH - 200;) {
      const int glyph = 18 + static_cast<int>(rng() % 14);
      for (int s = 0; s < 3; ++s) {
        const int sx = x + static_cast<int>(rng() % glyph), sy = top + static_cast<int>(rng() % 30);
        if (rng() & 1) {
          FillPage(page, sx, top, 4, 38, 0, 0, 0);
        } else {
          FillPage(page, x, sy, glyph, 4, 0, 0, 0);
        }
      }
      x += glyph + 6 + (rng() % 9 == 0 ? 30 : 0);
    }
  }
  std::normal_distribution<double> grain(0.0, 3.0);
  for (int y = 2600; y < 3800; ++y) {
    uint8_t* p = page.Row(y);
    for (int x = 1600; x < 3400; ++x) {
      const double u = (x - 1600) / 1800.0, v = (y - 2600) / 1200.0;
      const double shade[3] = {128 + 100 * std::sin(6 * u + 2 * v), 128 + 90 * std::cos(5 * v - 3 * u),
                               128 + 80 * std::sin(4 * (u + v))};
      for (int c = 0; c < 3; ++c) {
        p[x * 3 + c] = static_cast<uint8_t>(std::clamp(shade[c] + grain(rng), 0.0, 255.0));
      }
    }
  }
  return page;
}

}  // namespace lumet::bench
