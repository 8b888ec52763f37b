/*
 * Converts pages between depths and checks every resulting pixel: raising to 24 bits must keep
 * colours, reducing to 1 bit must split them by luma, and reducing to 8 bits must be exact for at
 * most 256 colours and nearest-match beyond that. Source pages are filled from fixture functions
 * or small tables, so each expected value comes from the source page or is worked out in the test.
 * The nearest-match test needs RichPage to exceed 256 colours and checks that first.
 */
#include "platform/page_depth.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "page_fixtures.h"

namespace lumet::test {
namespace {

// A page whose every pixel differs from its neighbours: far more than 256 colours.
TPageImage RichPage(int bits) {
  // 61 x 43 gives 2623 pixels, ample room for more than 256 colours.
  TPageImage page(61, 43, bits);
  page.SetDpi(300, 300);
  for (int y = 0; y < page.Height(); ++y) {
    for (int x = 0; x < page.Width(); ++x) SetColour(page, x, y, FixtureColour(x, y), 7);
  }
  return page;
}

// The squared distance is enough because only the order matters, so no root is taken. With
// channels up to 255 it reaches at most 3 * 255 * 255 = 195075, which fits an int.
int Distance(TRgb a, TRgb b) {
  const int dr = a.R - b.R, dg = a.G - b.G, db = a.B - b.B;
  return dr * dr + dg * dg + db * db;
}

TEST(ImageKitDepth, RaiseTo24KeepsEveryColourAndTheResolution) {
  for (const int bits : {1, 4, 8, 32}) {
    SCOPED_TRACE(bits);
    TPageImage page = bits == 32 ? RichPage(32) : TPageImage(9, 4, bits);
    if (bits <= 8) {
      std::vector<TRgb> palette;
      for (int i = 0; i < (1 << bits); ++i) palette.push_back(FixturePaletteEntry(i));
      page.SetPalette(palette);
      // Unequal values, so a conversion that copied one axis to both would fail.
      page.SetDpi(72, 144);
      for (int y = 0; y < page.Height(); ++y) {
        for (int x = 0; x < page.Width(); ++x) page.SetIndex(x, y, FixtureIndex(x, y, bits));
      }
    }
    const TPageImage raised = RaiseTo24(page);
    ASSERT_EQ(raised.BitsPerPixel(), 24);
    EXPECT_EQ(raised.DpiX(), page.DpiX());
    EXPECT_EQ(raised.DpiY(), page.DpiY());
    for (int y = 0; y < page.Height(); ++y) {
      // Colour is compared on both sides: an indexed source has to be resolved through its
      // palette, since the raised page holds the colours themselves.
      for (int x = 0; x < page.Width(); ++x) ASSERT_EQ(raised.Colour(x, y), page.Colour(x, y));
    }
  }
}

// The lumas match the weights 0.299, 0.587 and 0.114, rounded to the nearest whole number, with
// white from 128 up. Rounding decides the last case: 200, 110, 30 gives 59.8 + 64.57 + 3.42 =
// 127.79, which becomes 128 and so white, where truncation would leave it black.
TEST(ImageKitDepth, ReduceTo1ByLuma) {
  struct Case {
    const char* name;
    TRgb colour;
    bool white;
  };
  const Case cases[] = {
      {"grey 127 (luma 127)", {127, 127, 127}, false},
      {"grey 128 (luma 128)", {128, 128, 128}, true},
      {"pure red (luma 76)", {255, 0, 0}, false},
      {"pure green (luma 150)", {0, 255, 0}, true},
      {"pure blue (luma 29)", {0, 0, 255}, false},
      {"yellow (luma 226)", {255, 255, 0}, true},
      {"a mixed colour (luma 101)", {40, 120, 160}, false},
      {"a mixed colour (luma 122)", {200, 100, 30}, false},
      {"a mixed colour (luma 128)", {200, 110, 30}, true},
  };
  for (const int bits : {24, 32, 8}) {
    SCOPED_TRACE(bits);
    TPageImage page(std::size(cases), 1, bits);
    std::vector<TRgb> palette;
    for (size_t i = 0; i < std::size(cases); ++i) {
      // At 8 bits each colour gets its own palette entry and the pixel holds only its number, 0 to
      // 8. A conversion that judged the index instead of the colour would make them all black.
      if (bits == 8) {
        palette.push_back(cases[i].colour);
        page.SetIndex(static_cast<int>(i), 0, static_cast<uint8_t>(i));
      } else {
        SetColour(page, static_cast<int>(i), 0, cases[i].colour);
      }
    }
    page.SetPalette(palette);
    page.SetDpi(300, 300);
    const TPageImage bw = ReduceTo1(page);
    ASSERT_EQ(bw.BitsPerPixel(), 1);
    EXPECT_EQ(bw.DpiX(), 300);
    // The order matters as well as the colours: the indices checked below take 0 as black and 1 as
    // white.
    EXPECT_EQ(bw.Palette()[0], (TRgb{0, 0, 0}));
    EXPECT_EQ(bw.Palette()[1], (TRgb{255, 255, 255}));
    for (size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(bw.Index(static_cast<int>(i), 0), cases[i].white ? 1 : 0) << cases[i].name;
    }
  }
}

TEST(ImageKitDepth, ReduceTo8KeepsAPageOfAtMost256ColoursExactly) {
  for (const int bits : {24, 32}) {
    SCOPED_TRACE(bits);
    TPageImage page(256, 3, bits);
    for (int y = 0; y < 3; ++y) {
      // 7 is odd and so shares no factor with 256: each row visits all 256 entries once, and y
      // only shifts the start. The page therefore uses the full palette without exceeding it.
      for (int x = 0; x < 256; ++x) SetColour(page, x, y, FixturePaletteEntry((x * 7 + y) % 256));
    }
    const TPageImage reduced = ReduceTo8(page);
    ASSERT_EQ(reduced.BitsPerPixel(), 8);
    for (int y = 0; y < 3; ++y) {
      // Colours are compared rather than indices, because the reduced palette may list them in any
      // order.
      for (int x = 0; x < 256; ++x) ASSERT_EQ(reduced.Colour(x, y), page.Colour(x, y));
    }
  }
  // A 4-bit page keeps its palette and its indices.
  TPageImage four(5, 2, 4);
  // Only 3 of the 16 possible entries are given, so index 15 below lies past them and must still
  // survive the conversion unchanged.
  four.SetPalette({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  four.SetIndex(3, 1, 2);
  four.SetIndex(4, 0, 15);
  const TPageImage eight = ReduceTo8(four);
  EXPECT_EQ(eight.Index(3, 1), 2);
  EXPECT_EQ(eight.Index(4, 0), 15);
  EXPECT_EQ(eight.Colour(3, 1), (TRgb{7, 8, 9}));
}

TEST(ImageKitDepth, ReduceTo8MapsEveryPixelToItsNearestEntry) {
  for (const int bits : {24, 32}) {
    SCOPED_TRACE(bits);
    const TPageImage page = RichPage(bits);
    std::set<uint32_t> distinct;
    for (int y = 0; y < page.Height(); ++y) {
      for (int x = 0; x < page.Width(); ++x) {
        const TRgb c = page.Colour(x, y);
        distinct.insert(static_cast<uint32_t>(c.R << 16 | c.G << 8 | c.B));
      }
    }
    // With 256 colours or fewer an exact palette would do, and the nearest-entry search would not
    // be put to the test.
    ASSERT_GT(distinct.size(), 256u);
    const TPageImage reduced = ReduceTo8(page);
    ASSERT_EQ(reduced.BitsPerPixel(), 8);
    EXPECT_EQ(reduced.DpiX(), 300);
    std::set<uint32_t> used;
    for (int y = 0; y < page.Height(); ++y) {
      for (int x = 0; x < page.Width(); ++x) {
        // Every entry, the lowest index first: the nearest by squared distance, no dithering.
        const TRgb source = page.Colour(x, y);
        int nearest = 0;
        for (int i = 1; i < 256; ++i) {
          // The strict comparison keeps the lowest index when two entries are equally near. The
          // assertion below compares indices, so ReduceTo8 has to break ties the same way.
          if (Distance(source, reduced.Palette()[i]) < Distance(source, reduced.Palette()[nearest])) {
            nearest = i;
          }
        }
        ASSERT_EQ(reduced.Index(x, y), nearest) << "pixel " << x << "," << y;
        // Collects the distinct indices, so a palette with many entries that no pixel chooses
        // fails the count below.
        used.insert(reduced.Index(x, y));
      }
    }
    // The palette is made for the page: most of its entries are in use.
    EXPECT_GT(used.size(), 200u);
  }
}

}  // namespace
}  // namespace lumet::test
