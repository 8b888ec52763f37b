// Reading a picture file is the platform's business (the formats are whatever its imaging
// library knows); the core only ever sees the plain pixels this interface hands over: RGB cut
// to the plate for the codec, or the whole page as ARGB for the preview. Both are the picture
// as it looks on white paper: a transparent pixel is paper, whatever colour it hides.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/argb_image.h"

namespace lumet {

// 24-bit RGB, three bytes a pixel (R, G, B), rows packed without padding.
struct RgbPicture {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pixels;

  const uint8_t* Pixel(int x, int y) const {
    return Pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(Width) + x) * 3;
  }
};

class PictureLoader {
 public:
  virtual ~PictureLoader() = default;
  // Reads fileName into picture, keeping at most maxWidth x maxHeight of its top-left corner
  // (a page larger than the plate is cut, never scaled). On failure returns false with a reason
  // in error and leaves picture empty (0 x 0).
  virtual bool Load(const std::string& fileName, int maxWidth, int maxHeight,
                    RgbPicture& picture, std::string& error) = 0;
  // Reads the whole of fileName into picture, every pixel opaque (0xFFrrggbb). The picture's
  // allocation is reused when it is large enough. On failure returns false with a reason in
  // error and leaves picture empty. This one goes through Load without a limit; a loader that
  // can hand ARGB over directly does so.
  virtual bool LoadArgb(const std::string& fileName, TArgbImage& picture, std::string& error);
};

}  // namespace lumet
