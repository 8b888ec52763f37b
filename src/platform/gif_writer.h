// GIF pages, written by our own encoder: a global colour table of the page's palette, one image,
// LZW codes of up to 12 bits with a clear code whenever the table fills, in sub-blocks of at most
// 255 bytes. A page above 8 bits is first reduced to an 8-bit palette (ReduceTo8).
#pragma once

#include <filesystem>
#include <string>

#include "platform/page_image.h"

namespace lumet {

// Fails for a page with a side over 65535 pixels, which a GIF cannot describe.
TImageResult EncodeGif(const TPageImage& page, std::string& bytes);
// Through the atomic writer.
TImageResult SaveGifFile(const TPageImage& page, const std::filesystem::path& path);

}  // namespace lumet
