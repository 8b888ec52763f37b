// The byte-per-pixel bitmap shared by the codec and the image processor: one byte a pixel,
// row after row, 0 for no ink and anything else for ink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumet {

struct TPoint {
  int x = 0;
  int y = 0;
  bool operator==(const TPoint&) const = default;
};

class TFastBitmap {
 public:
  TFastBitmap() = default;  // 0 x 0

  // Sizes the bitmap to w x h (negative sizes count as 0). Nothing is reallocated when both
  // dimensions already match, so a plate sized once keeps its pages between jobs; the contents
  // are not meant to survive a change of size.
  void SetSize(int w, int h);
  void SetSizePoint(TPoint p) { SetSize(p.x, p.y); }
  void Clear();

  uint8_t* Pixels() { return FPixelsData.data(); }
  const uint8_t* Pixels() const { return FPixelsData.data(); }
  uint8_t* Row(int y) { return FPixelsData.data() + static_cast<size_t>(y) * FSize.x; }
  const uint8_t* Row(int y) const {
    return FPixelsData.data() + static_cast<size_t>(y) * FSize.x;
  }
  // Pixel (x, y); the caller keeps inside the bitmap.
  uint8_t& At(int x, int y) { return Row(y)[x]; }
  uint8_t At(int x, int y) const { return Row(y)[x]; }

  int Width() const { return FSize.x; }
  int Height() const { return FSize.y; }

  std::vector<uint8_t> FPixelsData;
  TPoint FSize;
  size_t FMemSize = 0;
};

}  // namespace lumet
