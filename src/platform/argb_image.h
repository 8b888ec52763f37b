// A picture as 32-bit pixels 0xAARRGGBB (alpha in the top byte, then red, green, blue): the form
// in which the platform's loader hands a whole page over and the preview shows it. White is
// 0xFFFFFFFF, black 0xFF000000.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumet {

inline constexpr uint32_t ARGB_WHITE = 0xFFFFFFFFu;
inline constexpr uint32_t ARGB_BLACK = 0xFF000000u;

constexpr uint8_t AlphaOf(uint32_t argb) { return static_cast<uint8_t>(argb >> 24); }
constexpr uint8_t RedOf(uint32_t argb) { return static_cast<uint8_t>(argb >> 16); }
constexpr uint8_t GreenOf(uint32_t argb) { return static_cast<uint8_t>(argb >> 8); }
constexpr uint8_t BlueOf(uint32_t argb) { return static_cast<uint8_t>(argb); }
constexpr uint32_t Argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return (uint32_t{a} << 24) | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}
// An opaque grey of that level.
constexpr uint32_t OpaqueGrey(uint8_t level) { return 0xFF000000u | level * 0x010101u; }

// One channel c of a pixel with alpha a as it looks on white paper, rounded to nearest.
constexpr uint8_t ChannelOnWhite(uint8_t c, uint8_t a) {
  return static_cast<uint8_t>((a * c + (255 - a) * 255 + 127) / 255);
}
// The pixel on white paper, opaque. Paper is what a transparent pixel shows, whatever colour it
// hides (often black, which would otherwise print as ink).
constexpr uint32_t OnWhite(uint32_t argb) {
  const uint8_t a = AlphaOf(argb);
  return Argb(255, ChannelOnWhite(RedOf(argb), a), ChannelOnWhite(GreenOf(argb), a),
              ChannelOnWhite(BlueOf(argb), a));
}

// A picture of one value a pixel, rows packed, top row first. The allocation is kept when the
// picture shrinks, so a page buffer reused from job to job is allocated once.
template <class T>
class TPixelPlane {
 public:
  TPixelPlane() = default;
  TPixelPlane(int width, int height, T fill) { SetSize(width, height, fill); }

  // New size, every pixel `fill`. A negative side counts as 0.
  void SetSize(int width, int height, T fill) {
    SetSizeUninitialised(width, height);
    std::fill_n(FPixels.begin(), PixelCount(), fill);
  }
  // New size with the pixels left as they are (the caller writes every one of them).
  void SetSizeUninitialised(int width, int height) {
    FWidth = std::max(width, 0);
    FHeight = std::max(height, 0);
    if (FPixels.size() < PixelCount()) FPixels.resize(PixelCount());
  }
  void Clear() { SetSizeUninitialised(0, 0); }

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  bool Empty() const { return FWidth == 0 || FHeight == 0; }
  size_t PixelCount() const { return static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight); }

  T* Row(int y) { return FPixels.data() + static_cast<size_t>(y) * FWidth; }
  const T* Row(int y) const { return FPixels.data() + static_cast<size_t>(y) * FWidth; }
  T* Data() { return FPixels.data(); }
  const T* Data() const { return FPixels.data(); }
  // The caller keeps inside the picture.
  T At(int x, int y) const { return Row(y)[x]; }
  void Set(int x, int y, T value) { Row(y)[x] = value; }

  bool operator==(const TPixelPlane& o) const {
    return FWidth == o.FWidth && FHeight == o.FHeight &&
           std::equal(FPixels.begin(), FPixels.begin() + static_cast<ptrdiff_t>(PixelCount()),
                      o.FPixels.begin());
  }

 private:
  int FWidth = 0;
  int FHeight = 0;
  std::vector<T> FPixels;  // may be longer than the picture: the kept allocation
};

using TArgbImage = TPixelPlane<uint32_t>;

}  // namespace lumet
