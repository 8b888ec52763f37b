// JPEG pages through libjpeg: quality 100, libjpeg's default YCbCr 4:2:0, a JFIF density in dots
// per inch when the page has a resolution. A page under 24 bits is raised to 24 first; a 32-bit
// page is written as RGB, its alpha left out.
#pragma once

#include <filesystem>
#include <string>

#include "platform/page_image.h"

namespace lumet {

TImageResult EncodeJpeg(const TPageImage& page, std::string& bytes);
// Through the atomic writer.
TImageResult SaveJpegFile(const TPageImage& page, const std::filesystem::path& path);

}  // namespace lumet
