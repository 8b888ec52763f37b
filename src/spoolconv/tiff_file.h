// TIFF pages through libtiff, in the six compressions the converter offers, and the joining of
// single-page TIFF files into one multipage file.
//
// Every file records the page's horizontal resolution (96 dpi when it has none) in both
// directions, in dots per inch: TIFF's units are the inch and the centimetre, so a per-metre
// figure cannot be stored. SamplesPerPixel is always written.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/page_image.h"

namespace lumet {

enum class TTiffCompression : uint16_t {
  Lzw = 5,          // horizontal predictor on 24- and 32-bit pages
  Deflate = 32946,  // the original Deflate code, kept on purpose; predictor as LZW
  Jpeg = 7,         // quality 100, YCbCr 2 × 2 from RGB; a page under 24 bits is raised first
  PackBits = 32773,
  Fax3 = 3,         // CCITT group 3 and 4: 1 bit, min-is-white; other pages are reduced first
  Fax4 = 4,
};

// Palette pages become palette TIFFs, 24-bit RGB and 32-bit RGB with unassociated alpha (JPEG
// leaves the alpha out). Written through the atomic writer's streaming form: libtiff writes a
// hidden temporary file beside the target, which then replaces it.
TImageResult SaveTiffFile(const TPageImage& page, const std::filesystem::path& path,
                          TTiffCompression compression);

// Adds the first page of the TIFF file `page` to `multipage` (created when missing) as a new
// last directory: its tags and its compressed strips are copied, nothing is decoded again.
TImageResult AppendTiffPage(const std::filesystem::path& page,
                            const std::filesystem::path& multipage);

}  // namespace lumet
