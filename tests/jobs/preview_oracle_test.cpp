// The preview pipeline against an independent oracle: the formulas written out literally in
// Python (standard library: its round is half to even, its cos the same C library's; its //
// floors, so the formulas' truncating div is written out), run on random pages and parameters.
// Adjusted original, output, count and prints must agree bit for bit.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "jobs/preview_pipeline.h"
#include "test_support.h"

namespace lumet::test {
namespace {

// Input is a count, then two lines a case: nine integers, and the pixels as eight hex digits each.
// The answer is one line a case: adjusted pixels or "same", output bytes, ink count, prints and
// the interlaced flag, separated by bars. It is a raw string, so the backslashes reach Python
// unchanged. In the dithering the error is divided by 16 first, truncating, and then weighted 7,
// 3, 5 and 1; multiplying first would give other pixels. A change to the pipeline's formulas has
// to be made here as well, separately, or the two stop agreeing.
const char* const kOracle = R"(
import math, sys

def div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q

def lim(v):
    return 0 if v < 0 else 255 if v > 255 else v

def fxbcs(px, b, c, s):
    if c == 100:
        c = 99
    f = 1 / math.cos(c * math.pi / 200) if c > 0 else math.cos(c * 0.015708)
    C = [lim(round((i - 170) * f + 170)) for i in range(256)]
    T = [C[lim(div(i * b + 256 - b, 256))] for i in range(256)]
    S = [0] + [((s * i) & 0xFFFFFFFF) >> 8 for i in range(1, 257)]
    G = [div(k, 3) - S[div(k, 3) + 1] for k in range(768)]
    out = []
    for p in px:
        a, r, g, bl = p >> 24, (p >> 16) & 255, (p >> 8) & 255, p & 255
        t = G[r + g + bl]
        r2, g2, b2 = lim(S[r + 1] + t), lim(S[g + 1] + t), lim(S[bl + 1] + t)
        out.append((a << 24) | (T[r2] << 16) | (T[g2] << 8) | T[b2])
    return out

def floyd(lv, w, h):
    cur, nxt = [0] * w, [0] * w
    for y in range(h):
        for x in range(w):
            v = lv[y * w + x] + cur[x]
            if v >= 127:
                lv[y * w + x], e = 255, v - 255
            else:
                lv[y * w + x], e = 0, v
            e = div(e, 16)
            if y != h - 1:
                if x > 0:
                    nxt[x - 1] += 3 * e
                nxt[x] += 5 * e
                if x != w - 1:
                    nxt[x + 1] += e
            if x != w - 1:
                cur[x + 1] += 7 * e
        cur, nxt = nxt, [0] * w

def run(w, h, q, mode, thr, b, c, s, ink, px):
    adjusted = px
    if b or c or s:
        adjusted = fxbcs(px, round(b * 256 / 100) + 256, c, round(s * 256 / 100) + 256)
    lv = [(61 * ((p >> 16) & 255) + 174 * ((p >> 8) & 255) + 21 * (p & 255)) >> 8 for p in adjusted]
    if mode == 0:
        L = round(thr * 255 / 100)
        lv = [255 if v > L else 0 for v in lv]
    else:
        floyd(lv, w, h)
    m = max(ink, 10)
    if m != 100:
        g = 255 - round(m * 255 / 100)
        lv = [g if v != 255 else 255 for v in lv]
        floyd(lv, w, h)
    for y in range(h):
        for x in range(w):
            if (q == 1 and (x + y) % 2 == 0) or (q in (2, 3) and y % 2 == 0 and x % 2 == 1):
                lv[y * w + x] = 255
    count = sum(1 for v in lv if v != 255)
    prints = round(1200000000 / count) if count else 0
    adj = 'same' if adjusted is px else ''.join('%08X' % p for p in adjusted)
    return '%s|%s|%d|%d|%d' % (adj, bytes(lv).hex().upper(), count, prints, q in (3, 5))

lines = sys.stdin.read().split('\n')
out = []
for i in range(int(lines[0])):
    w, h, q, mode, thr, b, c, s, ink = map(int, lines[1 + 2 * i].split())
    hexpx = lines[2 + 2 * i]
    px = [int(hexpx[k:k + 8], 16) for k in range(0, len(hexpx), 8)]
    out.append(run(w, h, q, mode, thr, b, c, s, ink, px))
sys.stdout.write('\n'.join(out) + '\n')
)";

struct Case {
  TArgbImage page;
  TPreviewParams params;
};

// The zero padding matters because the script cuts the pixel line every eight characters. The
// buffer holds eight digits and the terminator.
std::string Hex8(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

// Runs one case through the pipeline and writes the result in exactly the script's format, so that
// whole lines can be compared as text.
std::string Ours(const Case& c) {
  TPreviewResult r;
  RebuildDestImage(c.page, c.params, r);
  std::string adj = "same";
  // When brightness, contrast and saturation are all 0 the script answers "same" as well, so a
  // needless adjustment pass shows up even if it changed no pixel.
  if (!r.AdjustedIsOriginal) {
    adj.clear();
    for (int y = 0; y < r.Adjusted.Height(); ++y)
      for (int x = 0; x < r.Adjusted.Width(); ++x) adj += Hex8(r.Adjusted.At(x, y));
  }
  std::string out;
  // An output pixel is one byte, so the last two of the eight digits are kept: 255 is 000000FF and
  // becomes FF.
  for (int y = 0; y < r.Output.Height(); ++y)
    for (int x = 0; x < r.Output.Width(); ++x) out += Hex8(r.Output.At(x, y)).substr(6);
  // Python prints a truth value as 1 or 0 under %d, and the flag is written to match.
  return adj + "|" + out + "|" + std::to_string(r.PixelsCount) + "|" + std::to_string(r.Prints) +
         "|" + (r.Interlaced ? "1" : "0");
}

TEST(PreviewPipelineOracle, RandomPagesAndParametersAgreeBitForBit) {
  // The fixed seed repeats the same cases from run to run. The standard leaves the algorithm of
  // uniform_int_distribution open, so another standard library may draw different ones.
  std::mt19937 rng(26);
  // Both bounds are included.
  auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // A third of the values at 0 (the step left out), a few at the range's ends.
  auto percent = [&](int lo) {
    // Nine equally likely picks: 0 to 2 give 0, 3 gives the lower end, 4 gives 100, and 5 to 8
    // draw from the whole range.
    const int pick = uniform(0, 8);
    if (pick < 3) return 0;
    if (pick == 3) return lo;
    if (pick == 4) return 100;
    return uniform(lo, 100);
  };
  std::vector<Case> cases;
  for (int i = 0; i < 60; ++i) {
    Case c;
    // The first case is a single pixel, which has no neighbours to pass its error to.
    const int w = i == 0 ? 1 : uniform(1, 40), h = i == 0 ? 1 : uniform(1, 30);
    c.page.SetSize(w, h, ARGB_WHITE);
    const int style = uniform(0, 2);  // noise, smooth shades, or flat with specks
    const uint32_t flat = static_cast<uint32_t>(rng());
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // A random pixel is drawn first and the other styles overwrite it. Noise thus keeps its
        // random alpha, which must pass through the adjustment unchanged.
        uint32_t px = static_cast<uint32_t>(rng());
        // With x at most 39 and y at most 29 the shades reach 248 and 246, so each channel stays
        // within a byte.
        if (style == 1) px = Argb(255, x * 255 / 40, y * 255 / 30, (x * y) % 256);
        // About nine pixels in ten take the flat colour, made opaque; the rest keep their noise as
        // specks.
        if (style == 2 && uniform(0, 9) != 0) px = flat | 0xFF000000u;
        c.page.Set(x, y, px);
      }
    }
    // The quality changes with each case and the mode after every six, so 60 cases cover the 12
    // combinations five times each.
    c.params.Quality = static_cast<TPreviewQuality>(i % 6);
    c.params.Mode = (i / 6) % 2 == 0 ? rm_LineArt : rm_Dithering;
    c.params.Threshold = uniform(0, 100);
    c.params.Brightness = percent(-100);
    c.params.Contrast = percent(-100);
    c.params.Saturation = percent(-100);
    // At least a quarter of the cases get 100, which skips the ink step. The others include values
    // below 10, which the pipeline raises to 10.
    c.params.MaxInk = uniform(0, 3) == 0 ? 100 : uniform(1, 100);
    cases.push_back(std::move(c));
  }

  // All cases go into one input, so Python is started once and not sixty times.
  std::ostringstream in;
  in << cases.size() << "\n";
  for (const Case& c : cases) {
    // The order must match the script's unpacking: width, height, quality, mode, threshold,
    // brightness, contrast, saturation, ink. Quality and mode travel as enum numbers, and the
    // script tests them as such: 1 is draft, 2 and 3 are the normal ones, 3 and 5 are interlaced.
    // Renumbering either enum breaks the agreement.
    const TPreviewParams& p = c.params;
    in << c.page.Width() << ' ' << c.page.Height() << ' ' << static_cast<int>(p.Quality) << ' '
       << static_cast<int>(p.Mode) << ' ' << p.Threshold << ' ' << p.Brightness << ' '
       << p.Contrast << ' ' << p.Saturation << ' ' << p.MaxInk << "\n";
    // Pixels go row by row without separators; the script finds the rows again from the width.
    for (int y = 0; y < c.page.Height(); ++y)
      for (int x = 0; x < c.page.Width(); ++x) in << Hex8(c.page.At(x, y));
    in << "\n";
  }
  std::istringstream oracle(RunPythonWithInput(kOracle, in.str()));
  for (size_t i = 0; i < cases.size(); ++i) {
    const TPreviewParams& p = cases[i].params;
    SCOPED_TRACE("case " + std::to_string(i) + ": " + std::to_string(cases[i].page.Width()) +
                 " x " + std::to_string(cases[i].page.Height()) + ", quality " +
                 std::to_string(static_cast<int>(p.Quality)) + ", mode " +
                 std::to_string(p.Mode) + ", threshold " + std::to_string(p.Threshold) +
                 ", bcs " + std::to_string(p.Brightness) + "/" + std::to_string(p.Contrast) +
                 "/" + std::to_string(p.Saturation) + ", max ink " + std::to_string(p.MaxInk));
    std::string want;
    // A missing line ends the test at once, since the remaining cases would have nothing to be
    // compared with.
    ASSERT_TRUE(std::getline(oracle, want)) << "the oracle gave fewer lines than cases";
    EXPECT_EQ(Ours(cases[i]), want);
  }
}

}  // namespace
}  // namespace lumet::test
