// The preview's pipeline against vectors worked out by hand from the formulas, and the steps'
// edge cases. The independent oracle (preview_oracle_test.cpp) covers random pages.
#include "jobs/preview_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lumet::test {
namespace {

constexpr uint32_t G(uint8_t level) { return OpaqueGrey(level); }

// Pixels are listed row by row. The list must hold at least w x h entries, because the index is
// not checked.
TArgbImage Page(int w, int h, const std::vector<uint32_t>& pixels) {
  TArgbImage page(w, h, ARGB_WHITE);
  for (int i = 0; i < w * h; ++i) page.Set(i % w, i / w, pixels[static_cast<size_t>(i)]);
  return page;
}

TArgbImage Flat(int w, int h, uint32_t argb) { return TArgbImage(w, h, argb); }

// 'B' for ink, 'W' for paper, one string a row.
std::vector<std::string> Rows(const TGreyImage& image) {
  std::vector<std::string> rows;
  for (int y = 0; y < image.Height(); ++y) {
    std::string row;
    for (int x = 0; x < image.Width(); ++x) {
      const uint8_t v = image.At(x, y);
      // Output should hold nothing but 0 and 255. Any other level becomes a question mark, so it
      // can't pass for ink or paper.
      row += v == 0 ? 'B' : (v == 255 ? 'W' : '?');
    }
    rows.push_back(row);
  }
  return rows;
}

// Maximum ink 100 switches the thinning step off, leaving the threshold alone to decide what is
// ink. No quality is chosen, so nothing is masked.
TPreviewParams LineArt(int32_t threshold = 50) {
  return {.MaxInk = 100, .Mode = rm_LineArt, .Threshold = threshold};
}
TPreviewParams Dithering() { return {.MaxInk = 100, .Mode = rm_Dithering}; }
TPreviewParams WithBcs(TPreviewParams p, int32_t b, int32_t c, int32_t s) {
  p.Brightness = b;
  p.Contrast = c;
  p.Saturation = s;
  return p;
}
TPreviewParams WithQuality(TPreviewParams p, TPreviewQuality q) {
  p.Quality = q;
  return p;
}

std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

TEST(PreviewPipeline, HandWorkedVectors) {
  const struct Case {
    const char* what;
    TArgbImage page;
    TPreviewParams params;
    // Contrast 50 stretches the distance from 170 by 1 / cos(45 degrees) = 1.414, so 128 becomes
    // 170 - 42 x 1.414 = 110.6, rounded to 111. Saturation 100 turns (100, 50, 0) into 202, 102
    // and 2, then adds one shift to all three: the average 50 less its own table value 102, which
    // is -52. That leaves 150, 50 and -50, the last limited to 0.
    std::vector<uint32_t> adjusted;  // empty: the original is shown unchanged
    // A level equal to the threshold is ink: 30 percent of 255 is 76.5, rounded to the even 76, so
    // 76 prints and 77 does not. In the row of 100s the first pixel is ink with error 100; 100 /
    // 16 truncates to 6, and 7 x 6 = 42 goes right. The second is then 142, which is paper, and
    // passes on -49, leaving 51 for the third.
    std::vector<std::string> output;
  } cases[] = {
      {"contrast 50: 0/128/200/255 -> 0/111/212/255", Page(4, 1, {G(0), G(128), G(200), G(255)}),
       WithBcs(LineArt(), 0, 50, 0), {G(0), G(111), G(212), G(255)}, {"BBWW"}},
      {"contrast -100: every level 170", Page(3, 1, {G(0), G(90), G(255)}),
       WithBcs(LineArt(), 0, -100, 0), {G(170), G(170), G(170)}, {"WWW"}},
      {"brightness -50: 128 -> 64, 255 -> 128", Page(2, 1, {G(128), G(255)}),
       WithBcs(LineArt(), -50, 0, 0), {G(64), G(128)}, {"BB"}},
      {"saturation -100: red becomes grey 85", Page(1, 1, {Argb(255, 255, 0, 0)}),
       WithBcs(LineArt(), 0, 0, -100), {G(85)}, {"B"}},
      {"saturation 100: (100, 50, 0) -> (150, 50, 0), alpha kept",
       Page(1, 1, {Argb(0x80, 100, 50, 0)}), WithBcs(LineArt(), 0, 0, 100),
       {Argb(0x80, 150, 50, 0)}, {"B"}},
      {"threshold 50 is level 128", Page(2, 1, {G(128), G(129)}), LineArt(50), {}, {"BW"}},
      {"threshold 30 is level 76", Page(2, 1, {G(76), G(77)}), LineArt(30), {}, {"BW"}},
      {"grey weights 61/174/21, alpha dropped", Page(3, 1, {Argb(0, 255, 255, 255),
                                                            Argb(255, 0, 190, 0),
                                                            Argb(255, 0, 189, 0)}),
       LineArt(50), {}, {"WWB"}},  // 174 x 190 >> 8 = 129, 174 x 189 >> 8 = 128
      {"127 alone is white", Flat(1, 1, G(127)), Dithering(), {}, {"W"}},
      {"126 alone is black", Flat(1, 1, G(126)), Dithering(), {}, {"B"}},
      {"eight pixels at 100", Flat(8, 1, G(100)), Dithering(), {}, {"BWBBWBBW"}},
      {"a 4 x 2 block at 200", Flat(4, 2, G(200)), Dithering(), {}, {"WWWW", "WWBW"}},
      {"flat 15 is all black", Flat(40, 3, G(15)), Dithering(), {},
       {Repeat('B', 40), Repeat('B', 40), Repeat('B', 40)}},
      {"flat 240 is all white", Flat(40, 3, G(240)), Dithering(), {},
       {Repeat('W', 40), Repeat('W', 40), Repeat('W', 40)}},
      {"draft: checkerboard, x + y even masked", Flat(4, 4, ARGB_BLACK),
       WithQuality(LineArt(), TPreviewQuality::Draft), {}, {"WBWB", "BWBW", "WBWB", "BWBW"}},
      {"normal: odd columns of even rows masked", Flat(4, 4, ARGB_BLACK),
       WithQuality(LineArt(), TPreviewQuality::Normal), {}, {"BWBW", "BBBB", "BWBW", "BBBB"}},
      {"normal interlaced masks as normal", Flat(4, 2, ARGB_BLACK),
       WithQuality(LineArt(), TPreviewQuality::NormalInt), {}, {"BWBW", "BBBB"}},
      {"quality and high resolution mask nothing", Flat(4, 2, ARGB_BLACK),
       WithQuality(LineArt(), TPreviewQuality::HighRes), {}, {"BBBB", "BBBB"}},
      {"no quality chosen masks nothing", Flat(4, 2, ARGB_BLACK), LineArt(), {}, {"BBBB", "BBBB"}},
  };
  TPreviewResult result;  // reused from case to case, as the queue reuses it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RebuildDestImage(c.page, c.params, result);
    // This may be a reference to the page passed in, so that page has to stay alive while the
    // reference is used.
    const TArgbImage& adjusted = result.AdjustedOriginal(c.page);
    if (c.adjusted.empty()) {
      // The addresses are compared, not the pixels: without adjustments the page itself must be
      // returned, not an equal copy.
      EXPECT_EQ(&adjusted, &c.page) << "FxBCS ran with all three at 0";
    } else {
      EXPECT_EQ(adjusted, Page(c.page.Width(), c.page.Height(), c.adjusted));
    }
    EXPECT_EQ(Rows(result.Output), c.output);
    // Ink is counted in the expected picture, after masking, so pixels masked to white must not be
    // counted by the pipeline either.
    int64_t ink = 0;
    for (const std::string& row : c.output) ink += std::count(row.begin(), row.end(), 'B');
    EXPECT_EQ(result.PixelsCount, ink);
    const bool interlaced = c.params.Quality == TPreviewQuality::NormalInt ||
                            c.params.Quality == TPreviewQuality::HighRes;
    EXPECT_EQ(result.Interlaced, interlaced);
  }
}

TEST(PreviewPipeline, ContrastTablesAtTheirEdges) {
  // A percentage becomes a factor in 256ths, with 256 as the neutral value: -50 gives 256 - 128 =
  // 128.
  const int32_t same = BcsFactor(0);
  EXPECT_EQ(same, 256);
  EXPECT_EQ(BcsFactor(-50), 128);
  EXPECT_EQ(BcsFactor(-100), 0);
  EXPECT_EQ(BcsFactor(100), 512);
  // The slope 1 / cos grows without limit towards 100, so 100 is taken as 99. The next line shows
  // that 98 still has a table of its own.
  EXPECT_EQ(MakeBcsTables(same, 100, same).C, MakeBcsTables(same, 99, same).C);
  EXPECT_NE(MakeBcsTables(same, 98, same).C, MakeBcsTables(same, 99, same).C);
  // At -100 the slope is practically 0, so each level falls onto the pivot.
  const TBcsTables flat = MakeBcsTables(same, -100, same);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(flat.C[i], 170) << i;
  const TBcsTables none = MakeBcsTables(same, 0, same);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(none.T[i], i) << i;
  // The pivot is 170: a steeper table keeps it where it is.
  EXPECT_EQ(MakeBcsTables(same, 80, same).C[170], 170);
}

// The share of a 256 x 256 black block left after the maximum-ink step.
double InkLeft(int32_t maxInk) {
  // The block is solid black after the threshold. The ink step then turns black into a grey and
  // dithers again, so what is counted is the share of dots that stay black.
  TPreviewParams p = LineArt();
  p.MaxInk = maxInk;
  TPreviewResult result;
  RebuildDestImage(Flat(256, 256, ARGB_BLACK), p, result);
  return static_cast<double>(result.PixelsCount) / (256.0 * 256.0);
}

TEST(PreviewPipeline, MaximumInkThinsTheBlackDots) {
  // From 94 to 99 the grey is at most 15. Its error, 15 / 16, truncates to 0, so nothing
  // accumulates and no dot turns white. At 90 the grey is 25, whose error of 1 is passed on and
  // thins the block.
  const struct {
    int32_t maxInk;
    double left;
  } cases[] = {{10, 0.081}, {30, 0.287}, {50, 0.500}, {70, 0.709}, {90, 0.934},
               {94, 1.0},   {99, 1.0},   {100, 1.0}};
  for (const auto& c : cases) EXPECT_NEAR(InkLeft(c.maxInk), c.left, 0.005) << c.maxInk;
  EXPECT_EQ(MaxInkGrey(5), MaxInkGrey(10));
  EXPECT_EQ(MaxInkGrey(70), 77);   // 178.5 rounds to 178
  EXPECT_EQ(MaxInkGrey(100), 0);

  // Below 10 counts as 10; 100 leaves the rendered image as it is.
  TArgbImage page(37, 23, ARGB_WHITE);
  // The level runs up to 36 x 7 + 22 x 3 = 318 and wraps past 255 in the cast, giving the page a
  // hard edge among its smooth shades.
  for (int y = 0; y < page.Height(); ++y)
    for (int x = 0; x < page.Width(); ++x) page.Set(x, y, G(static_cast<uint8_t>(x * 7 + y * 3)));
  TPreviewParams p = Dithering();
  TPreviewResult a, b;
  p.MaxInk = 5;
  RebuildDestImage(page, p, a);
  p.MaxInk = 10;
  RebuildDestImage(page, p, b);
  EXPECT_EQ(a.Output, b.Output);
  p.MaxInk = 100;
  RebuildDestImage(page, p, a);
  TGreyImage plain;
  // Repeats the first two steps by hand. Dithering works in place on the grey image, so the
  // conversion must come first. The comparison holds because no quality is set and nothing is
  // masked.
  ConvertToGrey(page, plain);
  ConvertBW_FloydSteinberg(plain);
  EXPECT_EQ(a.Output, plain);
}

TEST(PreviewPipeline, PrintsFromThePixelCount) {
  // Prints are 1200000000 divided by the count. For 3840000 that is 312.5, rounded to the even
  // 312; a count of 0 gives 0 and must not reach the division.
  const struct {
    int64_t count, prints;
  } cases[] = {{0, 0}, {1, 1200000000}, {3840000, 312}, {2400000, 500}, {7, 171428571}};
  for (const auto& c : cases) EXPECT_EQ(PrintsFromPixelsCount(c.count), c.prints) << c.count;
  TPreviewResult result;
  RebuildDestImage(Flat(5, 5, ARGB_WHITE), LineArt(), result);
  EXPECT_EQ(result.PixelsCount, 0);
  EXPECT_EQ(result.Prints, 0);
}

TEST(PreviewPipeline, ParametersOutsideTheirRangesAreTakenAtTheBound) {
  // Contrast 300 would put cos(...) near 0 and the table out of any integer's range; maximum
  // ink 150 would make the grey negative. Both act as their bound.
  TArgbImage page(16, 4, ARGB_WHITE);
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 4; ++y) page.Set(x, y, G(static_cast<uint8_t>(x * 16)));
  // Each pair must act alike. Threshold 900 counts as 100, which is level 255, and since no pixel
  // is above that the whole page is ink.
  const struct {
    TPreviewParams wild, bound;
  } cases[] = {
      {WithBcs(LineArt(), 0, 300, 0), WithBcs(LineArt(), 0, 100, 0)},
      {WithBcs(LineArt(), -400, 0, 250), WithBcs(LineArt(), -100, 0, 100)},
      {[] { auto p = Dithering(); p.MaxInk = 150; return p; }(), Dithering()},
      {LineArt(-20), LineArt(0)},
      {LineArt(900), LineArt(100)},
  };
  for (const auto& c : cases) {
    TPreviewResult wild, bound;
    RebuildDestImage(page, c.wild, wild);
    RebuildDestImage(page, c.bound, bound);
    EXPECT_EQ(wild.Output, bound.Output);
    // The adjusted pages are compared too, because line art has two levels and could hide a
    // difference in tone.
    EXPECT_EQ(wild.AdjustedOriginal(page), bound.AdjustedOriginal(page));
  }
}

TEST(PreviewPipeline, ReusedBuffersGiveWhatFreshOnesGive) {
  // The large page runs first, so the reused result enters the second run with buffers bigger than
  // 7 x 3. A leftover size, pixel or count would make it differ from the fresh one.
  TArgbImage big(50, 40, ARGB_WHITE), small(7, 3, ARGB_WHITE);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) big.Set(x, y, Argb(255, x * 5, y * 6, (x * y) % 256));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) small.Set(x, y, Argb(255, x * 30, 200, y * 90));
  // Brightness and contrast are not 0 and the quality is normal, so the adjustment, dithering and
  // masking steps all run on the reused buffers.
  const TPreviewParams p = WithQuality(WithBcs(Dithering(), 10, 20, 0), TPreviewQuality::Normal);
  TPreviewResult reused, fresh;
  RebuildDestImage(big, p, reused);
  RebuildDestImage(small, p, reused);
  RebuildDestImage(small, p, fresh);
  EXPECT_EQ(reused.Output, fresh.Output);
  EXPECT_EQ(reused.AdjustedOriginal(small), fresh.AdjustedOriginal(small));
  EXPECT_EQ(reused.PixelsCount, fresh.PixelsCount);

  // Starts empty: the conversion has to size its target itself, which is checked before pixels are
  // read.
  TArgbImage shown;
  ToArgb(fresh.Output, shown);
  ASSERT_EQ(shown.Width(), 7);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x)
      EXPECT_EQ(shown.At(x, y), fresh.Output.At(x, y) ? ARGB_WHITE : ARGB_BLACK);
}

}  // namespace
}  // namespace lumet::test
