// A page as the printer driver renders it and the converter writes it out: width, height, 1, 4,
// 8, 24 or 32 bits a pixel, a palette for 8 bits and below, and a resolution.
//
// Rows are packed without padding, top row first. 1- and 4-bit pixels fill a byte from its most
// significant bit; 24-bit pixels are R, G, B and 32-bit ones R, G, B, A (A = 255 is opaque): the
// order PNG, TIFF and JPEG take, so the savers hand rows over without reshuffling them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace lumet {

struct TRgb {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  bool operator==(const TRgb&) const = default;
};

// What a load, a save or a depth change came to: an empty message is success; otherwise the
// message says what went wrong and what to do about it.
using TImageResult = TResult;

class TPageImage {
 public:
  static bool ValidDepth(int bitsPerPixel);

  TPageImage() = default;  // 0 x 0 at 24 bits
  // A page of zero pixels (black, or palette entry 0). A palette page starts with a grey ramp.
  // Throws std::invalid_argument for a depth other than 1, 4, 8, 24, 32 or a negative side.
  TPageImage(int width, int height, int bitsPerPixel);

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int BitsPerPixel() const { return FBits; }
  bool Empty() const { return FWidth == 0 || FHeight == 0; }
  bool HasPalette() const { return FBits <= 8; }

  // Dots per inch, 0 when the page has none.
  int DpiX() const { return FDpiX; }
  int DpiY() const { return FDpiY; }
  void SetDpi(int x, int y);

  // Bytes of one row: (width × bits + 7) / 8.
  size_t Stride() const { return FStride; }
  uint8_t* Row(int y) { return FPixels.data() + static_cast<size_t>(y) * FStride; }
  const uint8_t* Row(int y) const { return FPixels.data() + static_cast<size_t>(y) * FStride; }
  uint8_t* Pixels() { return FPixels.data(); }
  const uint8_t* Pixels() const { return FPixels.data(); }

  // A palette page always holds exactly 2^bits entries, so no pixel can name a colour the page
  // lacks; other pages hold none.
  const std::vector<TRgb>& Palette() const { return FPalette; }
  // Takes at most 2^bits colours; the entries it lacks are black. Ignored above 8 bits.
  void SetPalette(const std::vector<TRgb>& colours);

  // The palette index of pixel (x, y) of a palette page; the caller keeps inside the page.
  uint8_t Index(int x, int y) const;
  void SetIndex(int x, int y, uint8_t index);
  // The colour of pixel (x, y) at any depth (alpha left out).
  TRgb Colour(int x, int y) const;

 private:
  int FWidth = 0;
  int FHeight = 0;
  int FBits = 24;
  int FDpiX = 0;
  int FDpiY = 0;
  size_t FStride = 0;
  std::vector<uint8_t> FPixels;
  std::vector<TRgb> FPalette;
};

// A resolution in dots per inch as pixels per metre: floor(dpi × 10000 / 254 + 0.5); and back,
// rounded to the nearest inch (2835 → 72, 3780 → 96, 11811 → 300). Zero or less is "none", 0.
uint32_t DpiToPixelsPerMetre(int dpi);
int PixelsPerMetreToDpi(int64_t pixelsPerMetre);

// A whole image file's bytes, or a failure naming the file and saying what to check.
TImageResult ReadImageFile(const std::filesystem::path& path, std::string& bytes);
// The bytes through the atomic writer (a hidden temporary name beside the target that ends in
// ".tmp", so nothing looking for "*.png" or "*.bmp" sees a half-written page).
TImageResult WriteImageFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace lumet
