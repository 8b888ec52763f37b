#include "jobs/preview_pipeline.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/rounding.h"

namespace lumet {

namespace {

int32_t ClampLevel(int32_t v) { return std::clamp(v, 0, 255); }

// round(numerator / 100) of an integer numerator, as a real division.
int32_t RoundPercent(int32_t numerator) {
  return static_cast<int32_t>(RoundHalfEven(static_cast<double>(numerator) / 100.0));
}

// Error diffusion with the level of each pixel read through `level`, so that a step which only
// recolours the page before diffusing it again (the maximum ink) needs no pass of its own.
//
// One error row serves as both the current and the next row: the error of the row below for
// column x − 1 is complete, and written, once pixel x has been read, and column x − 1 of the
// current row is no longer needed by then. The contributions to the row below travel in two
// running sums; the one to the right in `right`. Each spread share is e div 16, truncated.
template <class Level>
void Diffuse(TGreyImage& image, std::vector<int32_t>& errorRow, Level level) {
  const int w = image.Width();
  const int h = image.Height();
  if (w == 0 || h == 0) return;
  errorRow.assign(static_cast<size_t>(w), 0);
  int32_t* err = errorRow.data();
  for (int y = 0; y < h; ++y) {
    uint8_t* p = image.Row(y);
    int32_t right = 0;     // 7e from the left neighbour
    int32_t belowLeft = 0;  // sum owed to the row below at x − 1
    int32_t below = 0;      // sum owed to the row below at x
    for (int x = 0; x < w; ++x) {
      const int32_t v = level(p[x]) + err[x] + right;
      const bool white = v >= 127;
      p[x] = white ? 255 : 0;
      const int32_t e = (white ? v - 255 : v) / 16;
      if (x > 0) err[x - 1] = belowLeft + 3 * e;
      belowLeft = below + 5 * e;
      below = e;  // its share for x + 1 falls off the right edge on the last column
      right = 7 * e;
    }
    err[w - 1] = belowLeft;
  }
}

}  // namespace

void ToArgb(const TGreyImage& in, TArgbImage& out) {
  out.SetSizeUninitialised(in.Width(), in.Height());
  const size_t n = in.PixelCount();
  const uint8_t* p = in.Data();
  uint32_t* o = out.Data();
  for (size_t i = 0; i < n; ++i) o[i] = OpaqueGrey(p[i]);
}

int32_t BcsFactor(int32_t percent) { return RoundPercent(percent * 256) + 256; }

TBcsTables MakeBcsTables(int32_t brightness, int32_t contrast, int32_t saturation) {
  TBcsTables t;
  if (contrast == 100) contrast = 99;
  const double f = contrast > 0 ? 1.0 / std::cos(contrast * std::numbers::pi / 200.0)
                                : std::cos(contrast * 0.015708);
  for (int i = 0; i < 256; ++i) {
    const double c = RoundHalfEven((i - 170) * f + 170.0);
    t.C[i] = static_cast<uint8_t>(std::clamp(c, 0.0, 255.0));
  }
  for (int i = 0; i < 256; ++i) {
    const int32_t v = ClampLevel((i * brightness + 256 - brightness) / 256);
    t.T[i] = t.C[v];
  }
  for (int i = 1; i <= 256; ++i) {
    // An unsigned shift, as the formula has it; the saturation factor is never negative for a
    // percentage within its range.
    t.S[i] = static_cast<int32_t>(static_cast<uint32_t>(saturation * i) >> 8);
  }
  for (int k = 0; k < 768; ++k) t.G[k] = k / 3 - t.S[k / 3 + 1];
  return t;
}

uint32_t ApplyBcs(const TBcsTables& t, uint32_t argb) {
  const int r = RedOf(argb), g = GreenOf(argb), b = BlueOf(argb);
  const int32_t grey = t.G[r + g + b];
  const int32_t r2 = ClampLevel(t.S[r + 1] + grey);
  const int32_t g2 = ClampLevel(t.S[g + 1] + grey);
  const int32_t b2 = ClampLevel(t.S[b + 1] + grey);
  return Argb(AlphaOf(argb), t.T[r2], t.T[g2], t.T[b2]);
}

void FxBCS(TArgbImage& image, int32_t brightness, int32_t contrast, int32_t saturation) {
  const TBcsTables t = MakeBcsTables(brightness, contrast, saturation);
  const size_t n = image.PixelCount();
  uint32_t* p = image.Data();
  for (size_t i = 0; i < n; ++i) p[i] = ApplyBcs(t, p[i]);
}

void ConvertToGrey(const TArgbImage& in, TGreyImage& out) {
  out.SetSizeUninitialised(in.Width(), in.Height());
  const size_t n = in.PixelCount();
  const uint32_t* p = in.Data();
  uint8_t* o = out.Data();
  for (size_t i = 0; i < n; ++i) o[i] = GreyLevel(p[i]);
}

uint8_t LineArtLevel(int32_t thresholdPercent) {
  return static_cast<uint8_t>(ClampLevel(RoundPercent(thresholdPercent * 255)));
}

void ApplyLineArt(TGreyImage& image, int32_t thresholdPercent) {
  const uint8_t limit = LineArtLevel(thresholdPercent);
  const size_t n = image.PixelCount();
  uint8_t* p = image.Data();
  for (size_t i = 0; i < n; ++i) p[i] = p[i] > limit ? 255 : 0;
}

void ConvertBW_FloydSteinberg(TGreyImage& image, std::vector<int32_t>& errorRow) {
  Diffuse(image, errorRow, [](uint8_t v) { return int32_t{v}; });
}

void ConvertBW_FloydSteinberg(TGreyImage& image) {
  std::vector<int32_t> errorRow;
  ConvertBW_FloydSteinberg(image, errorRow);
}

uint8_t MaxInkGrey(int32_t maxInk) {
  const int32_t m = std::max(maxInk, 10);
  return static_cast<uint8_t>(ClampLevel(255 - RoundPercent(m * 255)));
}

void SetImageToGrayValue(TGreyImage& image, uint8_t grey) {
  const size_t n = image.PixelCount();
  uint8_t* p = image.Data();
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != 255) p[i] = grey;
  }
}

void Set300x300(TGreyImage& image) {
  for (int y = 0; y < image.Height(); ++y) {
    uint8_t* p = image.Row(y);
    for (int x = y % 2; x < image.Width(); x += 2) p[x] = 255;
  }
}

void Set600x300(TGreyImage& image) {
  for (int y = 0; y < image.Height(); y += 2) {
    uint8_t* p = image.Row(y);
    for (int x = 1; x < image.Width(); x += 2) p[x] = 255;
  }
}

int64_t CalcPixelsCount(const TGreyImage& image) {
  const size_t n = image.PixelCount();
  const uint8_t* p = image.Data();
  int64_t count = 0;
  for (size_t i = 0; i < n; ++i) count += p[i] != 255;
  return count;
}

int64_t PrintsFromPixelsCount(int64_t count) {
  if (count <= 0) return 0;
  return static_cast<int64_t>(
      RoundHalfEven(static_cast<double>(MaxDropsForCartridgeSolvent) / static_cast<double>(count)));
}

void RebuildDestImage(const TArgbImage& original, const TPreviewParams& params,
                      TPreviewResult& result) {
  const TPreviewParams p = params.Clamped();
  TGreyImage& out = result.Output;

  // Brightness, contrast and saturation, and the grey step, in one pass over the page.
  result.AdjustedIsOriginal = p.Brightness == 0 && p.Contrast == 0 && p.Saturation == 0;
  if (result.AdjustedIsOriginal) {
    result.Adjusted.Clear();
    ConvertToGrey(original, out);
  } else {
    const TBcsTables t =
        MakeBcsTables(BcsFactor(p.Brightness), p.Contrast, BcsFactor(p.Saturation));
    result.Adjusted.SetSizeUninitialised(original.Width(), original.Height());
    out.SetSizeUninitialised(original.Width(), original.Height());
    const size_t n = original.PixelCount();
    const uint32_t* in = original.Data();
    uint32_t* adj = result.Adjusted.Data();
    uint8_t* grey = out.Data();
    for (size_t i = 0; i < n; ++i) {
      adj[i] = ApplyBcs(t, in[i]);
      grey[i] = GreyLevel(adj[i]);
    }
  }

  if (p.Mode == rm_LineArt) {
    ApplyLineArt(out, p.Threshold);
  } else {
    ConvertBW_FloydSteinberg(out, result.ErrorRow);
  }

  // Maximum ink: the black dots are given a grey and diffused again, which leaves about m
  // percent of them.
  if (std::max(p.MaxInk, 10) != 100) {
    const int32_t grey = MaxInkGrey(p.MaxInk);
    Diffuse(out, result.ErrorRow, [grey](uint8_t v) { return v != 255 ? grey : int32_t{255}; });
  }

  result.Interlaced = IsInterlacedQuality(p.Quality);
  switch (p.Quality) {
    case TPreviewQuality::Draft: Set300x300(out); break;
    case TPreviewQuality::Normal:
    case TPreviewQuality::NormalInt: Set600x300(out); break;
    case TPreviewQuality::Quality:
    case TPreviewQuality::HighRes:
    case TPreviewQuality::None: break;
  }

  result.PixelsCount = CalcPixelsCount(out);
  result.Prints = PrintsFromPixelsCount(result.PixelsCount);
}

}  // namespace lumet
