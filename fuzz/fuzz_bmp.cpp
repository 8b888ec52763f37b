// Arbitrary bytes through the BMP page loader: it either fails with a message or gives a page
// whose every palette index names an entry, and that page survives our own BMP writer unchanged
// (but for alpha, which a 40-byte header cannot carry).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/bmp_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lumet::TPageImage page;
  const lumet::TImageResult r =
      lumet::DecodeBmp(std::string_view(reinterpret_cast<const char*>(data), size), page);
  if (!r.Ok()) {
    if (r.Message().empty() || !page.Empty()) __builtin_trap();
    return 0;
  }
  // The pixels the file holds can never outnumber its bytes.
  if (page.Stride() * static_cast<size_t>(page.Height()) > size) __builtin_trap();
  if (page.HasPalette() && page.Palette().size() != (size_t{1} << page.BitsPerPixel())) {
    __builtin_trap();
  }
  std::string bytes;
  if (!lumet::EncodeBmp(page, bytes).Ok()) __builtin_trap();
  lumet::TPageImage again;
  if (!lumet::DecodeBmp(bytes, again).Ok()) __builtin_trap();
  if (again.Width() != page.Width() || again.Height() != page.Height() ||
      again.BitsPerPixel() != page.BitsPerPixel() || again.Palette() != page.Palette() ||
      again.DpiX() != page.DpiX() || again.DpiY() != page.DpiY()) {
    __builtin_trap();
  }
  const bool alpha = page.BitsPerPixel() == 32;
  for (int y = 0; y < page.Height(); ++y) {
    for (size_t i = 0; i < page.Stride(); ++i) {
      if (alpha && i % 4 == 3) continue;
      if (again.Row(y)[i] != page.Row(y)[i]) __builtin_trap();
    }
  }
  return 0;
}
