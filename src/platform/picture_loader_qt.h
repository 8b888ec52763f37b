// The picture loader on QImage: every format the Qt image plugins read.
#pragma once

#include "platform/picture_loader.h"

namespace lumet {

// The most a decoded picture may take, in MiB. Qt's own default (128 MiB in Qt 6.4) refuses an
// A4 page at 600 dpi (4960 x 7016, 133 MiB as ARGB); a header claiming more than this is still
// refused before anything is allocated.
inline constexpr int PICTURE_ALLOCATION_LIMIT_MB = 512;

class QtPictureLoader final : public PictureLoader {
 public:
  bool Load(const std::string& fileName, int maxWidth, int maxHeight, RgbPicture& picture,
            std::string& error) override;
  bool LoadArgb(const std::string& fileName, TArgbImage& picture, std::string& error) override;
};

}  // namespace lumet
