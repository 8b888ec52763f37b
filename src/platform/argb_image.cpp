/*
 * Sizes, fills and compares ARGB images whose pixel buffer may be longer than the image.
 */
#include "platform/argb_image.h"

#include <algorithm>

namespace lumet {

void TArgbImage::SetSizeUninitialised(int width, int height) {
  FWidth = std::max(width, 0);
  FHeight = std::max(height, 0);
  // Grows but never shrinks, so old pixels can remain past PixelCount(); filling and comparing
  // must stop there.
  if (FPixels.size() < PixelCount()) FPixels.resize(PixelCount());
}

void TArgbImage::SetSize(int width, int height, uint32_t fill) {
  SetSizeUninitialised(width, height);
  std::fill_n(FPixels.begin(), PixelCount(), fill);
}

bool TArgbImage::operator==(const TArgbImage& o) const {
  return FWidth == o.FWidth && FHeight == o.FHeight &&
         std::equal(FPixels.begin(), FPixels.begin() + static_cast<ptrdiff_t>(PixelCount()),
                    o.FPixels.begin());
}

}  // namespace lumet
