/*
 * Gives loaders without an ARGB path of their own a whole-page load, by widening the RGB bytes
 * from Load into opaque pixels.
 */
#include "platform/picture_loader.h"

#include <limits>

namespace lumet {

bool PictureLoader::LoadArgb(const std::string& fileName, TArgbImage& picture,
                             std::string& error) {
  picture.Clear();
  RgbPicture rgb;
  const int any = std::numeric_limits<int>::max();
  if (!Load(fileName, any, any, rgb, error)) return false;
  // Load is virtual, so its result is checked before the loop reads through it: 10 x 10 pixels
  // need at least 300 bytes.
  if (rgb.Width < 0 || rgb.Height < 0 ||
      rgb.Pixels.size() < static_cast<size_t>(rgb.Width) * static_cast<size_t>(rgb.Height) * 3) {
    error = "picture loader gave too few pixels";
    return false;
  }
  picture.SetSizeUninitialised(rgb.Width, rgb.Height);
  for (int y = 0; y < rgb.Height; ++y) {
    uint32_t* row = picture.Row(y);
    for (int x = 0; x < rgb.Width; ++x) {
      const uint8_t* px = rgb.Pixel(x, y);
      row[x] = Argb(255, px[0], px[1], px[2]);
    }
  }
  return true;
}

}  // namespace lumet
