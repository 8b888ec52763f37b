// The print preview's image processing: a page becomes the black-and-white image that is sent
// to the printer. Each step is a pure function; RebuildDestImage runs them in order.
//
// Up to the grey step a page is ARGB (0xAARRGGBB). From the grey step on, the three colour
// channels are equal and alpha is 255, so the work runs on one byte a pixel, the level (what the
// red channel would hold); TGreyImage is that form and expands back to ARGB for what is shown.
//
// Every rounding goes through RoundHalfEven; the pipeline is built without floating-point
// contraction so that no fused multiply-add can move a rounding of the contrast table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jobs/preview_params.h"
#include "platform/argb_image.h"

namespace lumet {

// Ink drops one cartridge is taken to deliver.
inline constexpr int64_t MaxDropsForCartridgeSolvent = 1200000000;

// One level (0 black .. 255 white) a pixel.
using TGreyImage = TPixelPlane<uint8_t>;
// The levels as opaque greys (white 0xFFFFFFFF, black 0xFF000000): the form that is shown.
void ToArgb(const TGreyImage& in, TArgbImage& out);

// --- Brightness, contrast, saturation ------------------------------------------------------

// round(percent × 256 / 100) + 256: the factor FxBCS takes for brightness and saturation.
int32_t BcsFactor(int32_t percent);

// The tables of one FxBCS call. S is indexed 1..256 (entry 0 unused).
struct TBcsTables {
  std::array<uint8_t, 256> C{};   // contrast
  std::array<uint8_t, 256> T{};   // tone: brightness, then contrast
  std::array<int32_t, 257> S{};   // saturation
  std::array<int32_t, 768> G{};   // grey part, by r + g + b
};
TBcsTables MakeBcsTables(int32_t brightness, int32_t contrast, int32_t saturation);
// One pixel through the tables; alpha is kept.
uint32_t ApplyBcs(const TBcsTables& t, uint32_t argb);
// Brightness and saturation are factors (BcsFactor); contrast is the percentage.
void FxBCS(TArgbImage& image, int32_t brightness, int32_t contrast, int32_t saturation);

// --- Grey and black and white --------------------------------------------------------------

// (61 R + 174 G + 21 B) >> 8; white stays 255. Alpha is dropped (it becomes 255).
constexpr uint8_t GreyLevel(uint32_t argb) {
  return static_cast<uint8_t>((61u * RedOf(argb) + 174u * GreenOf(argb) + 21u * BlueOf(argb)) >>
                              8);
}
void ConvertToGrey(const TArgbImage& in, TGreyImage& out);

// round(threshold × 255 / 100): the darkest level that stays white is one above it.
uint8_t LineArtLevel(int32_t thresholdPercent);
void ApplyLineArt(TGreyImage& image, int32_t thresholdPercent);

// Error diffusion to black and white. The spread error is e div 16, truncated toward zero, so a
// flat area at 15 or below comes out all black and at 240 or above all white. `errorRow` is a
// scratch buffer, kept by the caller to be reused.
void ConvertBW_FloydSteinberg(TGreyImage& image, std::vector<int32_t>& errorRow);
void ConvertBW_FloydSteinberg(TGreyImage& image);

// --- Maximum ink, quality, count -----------------------------------------------------------

// The grey the black dots take before they are diffused again: 255 − round(m × 255 / 100),
// with m below 10 taken as 10. 0 for 100 (nothing to thin).
uint8_t MaxInkGrey(int32_t maxInk);
// Every pixel whose level is not 255 takes `grey`.
void SetImageToGrayValue(TGreyImage& image, uint8_t grey);
// Masks (a masked pixel becomes white): x + y even; in even rows, the odd columns.
void Set300x300(TGreyImage& image);
void Set600x300(TGreyImage& image);
// Pixels whose level is not 255.
int64_t CalcPixelsCount(const TGreyImage& image);
// round(MaxDropsForCartridgeSolvent / count); 0 for a count of 0.
int64_t PrintsFromPixelsCount(int64_t count);

// --- The whole pipeline ----------------------------------------------------------------------

// What one rebuild gives, in buffers that the next rebuild reuses.
struct TPreviewResult {
  // The original as the "Original image" pane shows it: brightness, contrast and saturation
  // applied. When all three are 0 the original is shown unchanged and this stays empty.
  TArgbImage Adjusted;
  bool AdjustedIsOriginal = true;
  TGreyImage Output;  // levels 0 and 255 only: what is printed
  int64_t PixelsCount = 0;
  int64_t Prints = 0;
  bool Interlaced = false;
  std::vector<int32_t> ErrorRow;  // scratch for the diffusion

  const TArgbImage& AdjustedOriginal(const TArgbImage& original) const {
    return AdjustedIsOriginal ? original : Adjusted;
  }
};

// original + parameters -> adjusted original, output, pixel count, prints, interlaced. The
// parameters are taken within their ranges. With no quality chosen: no mask, not interlaced.
void RebuildDestImage(const TArgbImage& original, const TPreviewParams& params,
                      TPreviewResult& result);

}  // namespace lumet
