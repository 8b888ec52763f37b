// The picture loader on QImage: every format the Qt image plugins read.
#pragma once

#include "platform/picture_loader.h"

namespace lumet {

class QtPictureLoader final : public PictureLoader {
 public:
  bool Load(const std::string& fileName, int maxWidth, int maxHeight, RgbPicture& picture,
            std::string& error) override;
};

}  // namespace lumet
