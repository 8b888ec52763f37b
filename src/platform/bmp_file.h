// BMP pages: what the printer driver writes, and what the converter writes back when asked for
// BMP. The file is outside input: every size, offset and count is checked against the file before
// anything is allocated, so a page can never ask for more memory than the file itself holds.
//
// Read: headers of 12, 40, 108 and 124 bytes; 1, 4, 8, 24 and 32 bits; bottom-up and top-down;
// uncompressed, and bit fields at 32 bits. Resolution from the pixels per metre, rounded to dpi.
// A 32-bit page has alpha only when its header carries an alpha mask; an alpha that is zero
// everywhere is read as opaque (drivers leave that byte at zero).
// Written: the page's depth, a 40-byte header, bottom-up, resolution in pixels per metre.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/page_image.h"

namespace lumet {

TImageResult DecodeBmp(std::string_view bytes, TPageImage& page);
// The whole file through DecodeBmp; a missing or unreadable file fails with its name.
TImageResult LoadBmpFile(const std::filesystem::path& path, TPageImage& page);

// Fails only for a page whose file would pass the 4 GiB a BMP can describe.
TImageResult EncodeBmp(const TPageImage& page, std::string& bytes);
// Through the atomic writer: the target is either the old file or the whole new one.
TImageResult SaveBmpFile(const TPageImage& page, const std::filesystem::path& path);

}  // namespace lumet
