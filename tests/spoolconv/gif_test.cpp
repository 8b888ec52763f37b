/*
 * Writes pages as GIF files and has other programs read them back, so a fault shared by a writer
 * and its own reader cannot hide. The first test covers pages that fit into a palette and must
 * return without any change. The second covers pages with too many colours, where each pixel must
 * take the closest entry of the palette found in the file.
 */
#include "platform/gif_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "image_tools.h"
#include "page_fixtures.h"
#include "test_support.h"

namespace lumet::test {
namespace {

TEST(ImageKitGif, PagesOfAtMost256ColoursComeBackExactly) {
  struct Case {
    const char* name;
    int bits;
    int side;
    int colours;
  };
  // The noisy 300 × 300 pages fill the LZW table many times over.
  const Case cases[] = {{"noise 8 bits", 8, 300, 256}, {"noise 4 bits", 4, 300, 16},
                        {"noise 1 bit", 1, 300, 2},    {"200 colours at 24 bits", 24, 300, 200},
                        {"256 colours at 32 bits", 32, 97, 256}, {"one pixel", 8, 1, 1},
                        {"flat page", 1, 300, 1}};
  // A fixed seed gives the same pages in every run, so a failure can be repeated.
  std::mt19937 random(24);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPageImage page(c.side, c.side, c.bits);
    std::vector<TRgb> palette;
    for (int i = 0; i < c.colours; ++i) palette.push_back(FixturePaletteEntry(i));
    page.SetPalette(palette);
    std::uniform_int_distribution<int> pick(0, c.colours - 1);
    for (int y = 0; y < c.side; ++y) {
      for (int x = 0; x < c.side; ++x) {
        const int i = pick(random);
        // Pages of up to 8 bits store the palette index. Deeper pages store the colour itself, so
        // the writer has to find out on its own that no more than 256 different ones occur.
        if (c.bits <= 8) {
          page.SetIndex(x, y, static_cast<uint8_t>(i));
        } else {
          SetColour(page, x, y, palette[static_cast<size_t>(i)]);
        }
      }
    }
    TempDir dir;
    WriteReference(page, dir / "page.pam");
    ASSERT_TRUE(SaveGifFile(page, dir / "page.gif").Ok());
    // One tool checks that the file is well formed, the comparison after it that the pixels are
    // right; either could pass without the other.
    const auto [rc, text] = RunTool("giftext", Q(dir / "page.gif"));
    EXPECT_EQ(rc, 0) << text;
    EXPECT_EQ(DifferentPixels(dir / "page.pam", dir / "page.gif"), 0);
  }
}

TEST(ImageKitGif, PhotoPixelsTakeTheEntryNearestTheirSourceInTheFilesPalette) {
  TPageImage photo(120, 90, 24);
  for (int y = 0; y < photo.Height(); ++y) {
    for (int x = 0; x < photo.Width(); ++x) {
      // Smooth shades with a little grain, as a photograph has: thousands of colours.
      SetColour(photo, x, y,
                {static_cast<uint8_t>(x * 2 + (y % 3)), static_cast<uint8_t>(y * 2 + (x % 5)),
                 static_cast<uint8_t>((x + y) + ((x * y) % 7))});
    }
  }
  TempDir dir;
  WriteReference(photo, dir / "photo.pam");
  ASSERT_TRUE(SaveGifFile(photo, dir / "photo.gif").Ok());
  // Decodes to bare RGB bytes without a header, so pixel i lies at byte 3 * i in both the decoded
  // file and the source after its header.
  const auto [rc, out] =
      RunTool("convert-im6.q16", Q(dir / "photo.gif") + " -depth 8 rgb:" + Q(dir / "decoded.rgb"));
  ASSERT_EQ(rc, 0) << out;
  // The palette straight from the file's bytes; the nearest entry by squared distance, the
  // lower index on a tie; the decoded pixel must be that entry's colour.
  const std::string verdict = RunPython(R"(
import struct, sys
gif = open(sys.argv[1], 'rb').read()
assert gif[:6] == b'GIF89a'
flags = gif[10]
assert flags & 0x80
n = 2 << (flags & 7)
pal = [tuple(gif[13 + 3*i: 16 + 3*i]) for i in range(n)]
src = open(sys.argv[2], 'rb').read()
src = src[src.index(b'ENDHDR\n') + 7:]
dec = open(sys.argv[3], 'rb').read()
assert len(src) == len(dec)
bad = 0
used = set()
for i in range(0, len(src), 3):
    s = src[i:i+3]
    best = min(range(n), key=lambda k: (sum((s[c] - pal[k][c]) ** 2 for c in range(3)), k))
    used.add(best)
    if tuple(dec[i:i+3]) != pal[best]:
        bad += 1
print(n, bad, len(used) > 200)
)",
                                        {(dir / "photo.gif").string(), (dir / "photo.pam").string(),
                                         (dir / "decoded.rgb").string()});
  // The three parts are a palette of 256 entries, no pixel off its nearest entry, and more than
  // 200 entries in use. The last keeps a poor palette of few colours from passing, and the second
  // leaves no room for dithering.
  EXPECT_EQ(verdict, "256 0 True\n");
}

}  // namespace
}  // namespace lumet::test
