// A picture loader over the BMP reader of the platform: pages and job images in the tests are
// BMP bytes under any name, so no imaging library is needed.
#pragma once

#include <algorithm>
#include <string>

#include "platform/bmp_file.h"
#include "platform/page_image.h"
#include "platform/picture_loader.h"

namespace lumet::test {

class TBmpPageLoader final : public PictureLoader {
 public:
  bool Load(const std::string& fileName, int maxWidth, int maxHeight, RgbPicture& picture,
            std::string& error) override {
    picture = {};
    TPageImage page;
    if (TImageResult r = LoadBmpFile(fileName, page); !r) {
      error = r.Message();
      return false;
    }
    picture.Width = std::min(page.Width(), maxWidth);
    picture.Height = std::min(page.Height(), maxHeight);
    for (int y = 0; y < picture.Height; ++y) {
      for (int x = 0; x < picture.Width; ++x) {
        const TRgb c = page.Colour(x, y);
        picture.Pixels.insert(picture.Pixels.end(), {c.R, c.G, c.B});
      }
    }
    return true;
  }
};

}  // namespace lumet::test
