/*
 * Loads BMP files written from known layouts, and saves pages built in memory, comparing pixels,
 * palette and resolution each way. For loading, a TBmpLayout describes each file: the batch is
 * written to a temporary folder, and the same layout then goes to ExpectFixturePage, which
 * recomputes the expected values from pixel positions and palette indices. For saving, a Python
 * script reads the header back before the loader does, so a mistake shared by saver and loader
 * would still show there. The last test covers a missing file and one that is no bitmap.
 */
#include "platform/bmp_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "page_fixtures.h"
#include "test_support.h"

namespace lumet::test {
namespace {

using ::testing::HasSubstr;

// Every pixel, the palette, the alpha and the resolution of a page loaded from a fixture.
void ExpectFixturePage(const TBmpLayout& s, const TPageImage& page, int dpi, bool alphaKept) {
  // The size and depth are asserted first because the loops below index the page by the layout's
  // numbers. A failed ASSERT leaves only this function, so the calling test goes on to its next
  // layout.
  ASSERT_EQ(page.Width(), s.Width);
  ASSERT_EQ(page.Height(), s.Height);
  ASSERT_EQ(page.BitsPerPixel(), s.Bits);
  EXPECT_EQ(page.DpiX(), dpi);
  EXPECT_EQ(page.DpiY(), dpi);
  if (s.Bits <= 8) {
    // A count of 0 stands for a full palette: at 4 bits it gives 16 entries, while a count of 5 at
    // 8 bits stays 5.
    const int used = s.ColoursUsed == 0 ? 1 << s.Bits : static_cast<int>(s.ColoursUsed);
    ASSERT_EQ(page.Palette().size(), size_t{1} << s.Bits);
    for (int i = 0; i < (1 << s.Bits); ++i) {
      // Entries the file lacks read as black, so every index names a colour.
      EXPECT_EQ(page.Palette()[i], i < used ? FixturePaletteEntry(i) : TRgb{}) << "entry " << i;
    }
  }
  for (int y = 0; y < s.Height; ++y) {
    for (int x = 0; x < s.Width; ++x) {
      SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
      if (s.Bits <= 8) {
        // Indexed pages are compared by index, not colour: with a short palette many indices name
        // the same black, and a wrong index would go unseen.
        ASSERT_EQ(page.Index(x, y), FixtureIndex(x, y, s.Bits));
        continue;
      }
      ASSERT_EQ(page.Colour(x, y), FixtureColour(x, y));
      if (s.Bits == 32) {
        // The fourth byte of pixel x sits at x * 4 + 3, so at 11 for x = 2. Where alpha is not
        // kept it must be 255, even if the file held something else.
        ASSERT_EQ(page.Row(y)[x * 4 + 3], alphaKept ? FixtureAlpha(x, y) : 255);
      }
    }
  }
}

TEST(ImageKitBmp, ReadsEveryDepthWidthAndRowOrder) {
  std::vector<TBmpLayout> layouts;
  for (const int bits : {1, 4, 8, 24, 32}) {
    // BMP rows are padded to a multiple of four bytes, and these widths leave different
    // remainders. At 24 bits they take 3, 9 and 111 bytes, padded to 4, 12 and 112; at 1 bit, 37
    // pixels end partway through a byte.
    for (const int width : {1, 3, 37}) {
      for (const bool topDown : {false, true}) {
        TBmpLayout s;
        s.Name = "d" + std::to_string(bits) + "w" + std::to_string(width) + (topDown ? "t" : "b");
        s.Width = width;
        s.Height = 5;
        s.Bits = bits;
        s.TopDown = topDown;
        layouts.push_back(s);
      }
    }
  }
  TempDir dir;
  WriteBmpFixtures(dir.path(), layouts);
  for (const TBmpLayout& s : layouts) {
    SCOPED_TRACE(s.Name);
    TPageImage page;
    const TImageResult r = LoadBmpFile(dir / (s.Name + ".bmp"), page);
    ASSERT_TRUE(r.Ok()) << r.Message();
    // These layouts set no resolution, so 0 is expected, and their 32-bit pages must come out
    // opaque.
    ExpectFixturePage(s, page, 0, false);
  }
}

TEST(ImageKitBmp, ReadsHeaderKindsBitFieldsAlphaAndResolution) {
  struct Case {
    TBmpLayout Layout;
    int Dpi;
    bool AlphaKept;
  };
  auto layout = [](std::string name, int bits, int header, int compression, bool alpha,
                 int pixelsPerMetre = 0) {
    TBmpLayout s;
    s.Name = std::move(name);
    s.Width = 7;
    s.Height = 3;
    s.Bits = bits;
    s.Header = header;
    s.Compression = compression;
    s.Alpha = alpha;
    s.PixelsPerMetre = pixelsPerMetre;
    return s;
  };
  // The two resolution cases need rounding to the nearest whole number: 2835 pixels per metre
  // times 0.0254 is 72.009, but 11811 gives 299.9994, which truncation would turn into 299.
  std::vector<Case> cases = {
      {layout("core1", 1, 12, 0, false), 0, false},
      {layout("core8", 8, 12, 0, false), 0, false},
      {layout("core24", 24, 12, 0, false), 0, false},
      {layout("v4_24", 24, 108, 0, false), 0, false},
      {layout("v5_8", 8, 124, 0, false), 0, false},
      // The fourth byte of an uncompressed 32-bit pixel is padding, whatever it holds.
      {layout("rgb32_padding", 32, 40, 0, true), 0, false},
      {layout("v5_rgb32_padding", 32, 124, 0, true), 0, false},
      // Bit fields without an alpha mask (40-byte header): opaque.
      {layout("fields40", 32, 40, 3, true), 0, false},
      // An alpha mask over bytes that are all zero: opaque, not invisible.
      {layout("v4_alpha_zero", 32, 108, 3, false), 0, false},
      {layout("v5_alpha", 32, 124, 3, true), 0, true},
      {layout("dpi72", 24, 40, 0, false, 2835), 72, false},
      {layout("dpi300", 8, 40, 0, false, 11811), 300, false},
  };
  cases.push_back({layout("v5_masks_swapped", 32, 124, 3, true), 0, true});
  // Changed on the stored case, since the layout helper has no parameter for it. The expected
  // colours stay the same, so the loader has to follow the masks rather than assume a byte order.
  cases.back().Layout.SwappedMasks = true;
  // A short palette: the indices past it name black.
  cases.push_back({layout("short_palette", 8, 40, 0, false), 0, false});
  cases.back().Layout.ColoursUsed = 5;
  cases.push_back({layout("short_palette4", 4, 40, 0, false), 0, false});
  cases.back().Layout.ColoursUsed = 3;

  std::vector<TBmpLayout> layouts;
  for (const Case& c : cases) layouts.push_back(c.Layout);
  TempDir dir;
  WriteBmpFixtures(dir.path(), layouts);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Layout.Name);
    TPageImage page;
    const TImageResult r = LoadBmpFile(dir / (c.Layout.Name + ".bmp"), page);
    ASSERT_TRUE(r.Ok()) << r.Message();
    ExpectFixturePage(c.Layout, page, c.Dpi, c.AlphaKept);
  }
}

TEST(ImageKitBmp, SavedPageHasTheStandardHeaderAndReadsBackTheSame) {
  for (const int bits : {1, 4, 8, 24, 32}) {
    SCOPED_TRACE(bits);
    TPageImage page(37, 4, bits);
    // The two axes differ so that swapping them would show.
    page.SetDpi(300, 96);
    std::vector<TRgb> palette;
    // Above 8 bits the bound is 0 and the palette stays empty.
    for (int i = 0; i < (bits <= 8 ? 1 << bits : 0); ++i) palette.push_back(FixturePaletteEntry(i));
    page.SetPalette(palette);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 37; ++x) {
        if (bits <= 8) {
          page.SetIndex(x, y, FixtureIndex(x, y, bits));
        } else {
          const TRgb c = FixtureColour(x, y);
          // A page keeps red first in each pixel, while a BMP file stores blue first, so saving
          // and loading both have to reorder the bytes.
          uint8_t* p = page.Row(y) + x * (bits / 8);
          p[0] = c.R;
          p[1] = c.G;
          p[2] = c.B;
          // Loading an uncompressed 32-bit file sets this byte to 255, so another value here would
          // fail the row comparison below.
          if (bits == 32) p[3] = 255;
        }
      }
    }
    TempDir dir;
    const auto path = dir / "page.bmp";
    ASSERT_TRUE(SaveBmpFile(page, path).Ok());
    // An independent reading of the header: 40 bytes, bottom-up, uncompressed, per metre.
    const std::string fields = RunPython(R"(
import struct, sys
d = open(sys.argv[1], 'rb').read()
size, w, h, planes, bits, comp, image, xr, yr, used = struct.unpack('<IiiHHIIiiI', d[14:50])
print(len(d) == struct.unpack('<I', d[2:6])[0], size, w, h, planes, bits, comp, xr, yr, used)
)",
                                         {path.string()});
    // True means the size stored in the file equals its real length. 300 dpi is 11811.02 pixels
    // per metre and 96 dpi is 3779.53, rounded to 11811 and 3780. The last number is the palette
    // count, written out in full for indexed pages and 0 for the others.
    EXPECT_EQ(fields, "True 40 37 4 1 " + std::to_string(bits) + " 0 11811 3780 " +
                          std::to_string(bits <= 8 ? 1 << bits : 0) + "\n");
    TPageImage back;
    ASSERT_TRUE(LoadBmpFile(path, back).Ok());
    EXPECT_EQ(back.DpiX(), 300);
    EXPECT_EQ(back.DpiY(), 96);
    EXPECT_EQ(back.Palette(), page.Palette());
    for (int y = 0; y < 4; ++y) {
      // Compares whole strides, so bytes past the last pixel must match too.
      ASSERT_TRUE(std::equal(page.Row(y), page.Row(y) + page.Stride(), back.Row(y))) << y;
    }
  }
}

TEST(ImageKitBmp, MissingOrUnreadableFileSaysWhich) {
  TempDir dir;
  // Starts with pixels in it, so the Empty check proves that a failed load clears the page.
  TPageImage page(2, 2, 24);
  const TImageResult missing = LoadBmpFile(dir / "job7_1", page);
  ASSERT_FALSE(missing.Ok());
  EXPECT_THAT(missing.Message(), HasSubstr("job7_1"));
  EXPECT_TRUE(page.Empty());
  WriteFile(dir / "text", "not a bitmap at all, just some text");
  const TImageResult text = LoadBmpFile(dir / "text", page);
  ASSERT_FALSE(text.Ok());
  EXPECT_THAT(text.Message(), HasSubstr("\"BM\""));
}

}  // namespace
}  // namespace lumet::test
