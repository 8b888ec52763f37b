#include "platform/picture_loader_qt.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <limits>

namespace lumet {

namespace {

// The picture as non-premultiplied ARGB32 (each pixel 0xAARRGGBB), at most maxWidth x maxHeight
// of its top-left corner; callers put each pixel through OnWhite as they copy it out, so both
// loads composite through the same code.
bool ReadArgb32(const std::string& fileName, int maxWidth, int maxHeight, QImage& image,
                std::string& error) {
  QImageReader::setAllocationLimit(PICTURE_ALLOCATION_LIMIT_MB);
  QImageReader reader(QString::fromStdString(fileName));
  image = reader.read();
  if (image.isNull()) {
    error = reader.errorString().toStdString();
    if (error.empty()) error = "cannot read picture";
    return false;
  }
  // Cut before converting, so a huge page costs only the part that is kept.
  const int w = std::clamp(image.width(), 0, std::max(maxWidth, 0));
  const int h = std::clamp(image.height(), 0, std::max(maxHeight, 0));
  if (w != image.width() || h != image.height()) image = image.copy(0, 0, w, h);
  if (w > 0 && h > 0) {
    image.convertTo(QImage::Format_ARGB32);
    if (image.isNull() || image.format() != QImage::Format_ARGB32) {
      error = "cannot convert picture to ARGB";
      return false;
    }
  }
  return true;
}

}  // namespace

bool QtPictureLoader::Load(const std::string& fileName, int maxWidth, int maxHeight,
                           RgbPicture& picture, std::string& error) {
  picture.Width = 0;
  picture.Height = 0;
  picture.Pixels.clear();
  QImage image;
  if (!ReadArgb32(fileName, maxWidth, maxHeight, image, error)) return false;
  const int w = std::clamp(image.width(), 0, std::max(maxWidth, 0));
  const int h = std::clamp(image.height(), 0, std::max(maxHeight, 0));
  picture.Width = w;
  picture.Height = h;
  picture.Pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  uint8_t* out = picture.Pixels.data();
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x, out += 3) {
      const uint32_t px = OnWhite(row[x]);
      out[0] = RedOf(px);
      out[1] = GreenOf(px);
      out[2] = BlueOf(px);
    }
  }
  return true;
}

bool QtPictureLoader::LoadArgb(const std::string& fileName, TArgbImage& picture,
                               std::string& error) {
  picture.Clear();
  QImage image;
  const int any = std::numeric_limits<int>::max();
  if (!ReadArgb32(fileName, any, any, image, error)) return false;
  picture.SetSizeUninitialised(image.width(), image.height());
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    uint32_t* out = picture.Row(y);
    for (int x = 0; x < image.width(); ++x) out[x] = OnWhite(row[x]);
  }
  return true;
}

}  // namespace lumet
