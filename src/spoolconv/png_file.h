// PNG pages through libpng: the page's own depth (a palette up to 8 bits, RGB at 24, RGBA at
// 32), zlib level 6 with libpng's default filters, and pHYs in pixels per metre when the page
// has a resolution.
#pragma once

#include <filesystem>
#include <string>

#include "platform/page_image.h"

namespace lumet {

TImageResult EncodePng(const TPageImage& page, std::string& bytes);
// Through the atomic writer.
TImageResult SavePngFile(const TPageImage& page, const std::filesystem::path& path);

}  // namespace lumet
