#include "printdata/fast_bitmap.h"

#include <algorithm>
#include <cstring>

namespace lumet {

void TFastBitmap::SetSize(int w, int h) {
  w = std::max(w, 0);
  h = std::max(h, 0);
  if (w == FSize.x && h == FSize.y) return;
  FSize = {w, h};
  FMemSize = static_cast<size_t>(w) * static_cast<size_t>(h);
  // resize() keeps the capacity when shrinking, so going back to a larger size (a plate
  // between jobs) touches no fresh memory.
  FPixelsData.resize(FMemSize);
}

void TFastBitmap::Clear() {
  if (FMemSize != 0) std::memset(FPixelsData.data(), 0, FMemSize);
}

}  // namespace lumet
