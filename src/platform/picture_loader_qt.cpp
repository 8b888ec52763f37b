#include "platform/picture_loader_qt.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <cstring>

namespace lumet {

bool QtPictureLoader::Load(const std::string& fileName, int maxWidth, int maxHeight,
                           RgbPicture& picture, std::string& error) {
  picture.Width = 0;
  picture.Height = 0;
  picture.Pixels.clear();
  QImageReader reader(QString::fromStdString(fileName));
  QImage image = reader.read();
  if (image.isNull()) {
    error = reader.errorString().toStdString();
    if (error.empty()) error = "cannot read picture";
    return false;
  }
  // Cut before converting, so a huge page costs only the part that reaches the plate.
  const int w = std::clamp(image.width(), 0, std::max(maxWidth, 0));
  const int h = std::clamp(image.height(), 0, std::max(maxHeight, 0));
  if (w != image.width() || h != image.height()) image = image.copy(0, 0, w, h);
  image = image.convertToFormat(QImage::Format_RGB888);
  if (image.isNull() && w > 0 && h > 0) {
    error = "cannot convert picture to RGB";
    return false;
  }
  picture.Width = w;
  picture.Height = h;
  picture.Pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  for (int y = 0; y < h; ++y) {
    std::memcpy(picture.Pixels.data() + static_cast<size_t>(y) * rowBytes, image.constScanLine(y),
                rowBytes);
  }
  return true;
}

}  // namespace lumet
