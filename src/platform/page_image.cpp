/*
 * Holds a page as packed rows in one byte buffer and reads or sets single pixels at each depth.
 * The constructor fixes depth, stride and palette size together, and the pixel methods build on
 * that without checking coordinates. Free functions beside the class convert resolutions and move
 * whole image files between disk and memory.
 */
#include "platform/page_image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/atomic_file.h"

namespace lumet {

bool TPageImage::ValidDepth(int bitsPerPixel) {
  return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 24 ||
         bitsPerPixel == 32;
}

TPageImage::TPageImage(int width, int height, int bitsPerPixel) {
  if (!ValidDepth(bitsPerPixel)) {
    throw std::invalid_argument("a page has 1, 4, 8, 24 or 32 bits a pixel, not " +
                                std::to_string(bitsPerPixel));
  }
  if (width < 0 || height < 0) throw std::invalid_argument("a page side cannot be negative");
  FWidth = width;
  FHeight = height;
  FBits = bitsPerPixel;
  // Rounds up to whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes at 1 bit and (40 + 7) / 8 = 5
  // at 4 bits. Both factors are widened first so that the product is not computed in int.
  FStride = (static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel) + 7) / 8;
  FPixels.assign(FStride * static_cast<size_t>(height), 0);
  if (HasPalette()) {
    const int n = 1 << bitsPerPixel;
    FPalette.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      // Spreads the entries evenly from 0 to 255: 0 and 255 at 1 bit, steps of 17 at 4 bits, the
      // index itself at 8 bits.
      const auto v = static_cast<uint8_t>(i * 255 / (n - 1));
      FPalette[static_cast<size_t>(i)] = {v, v, v};
    }
  }
}

void TPageImage::SetDpi(int x, int y) {
  FDpiX = std::max(x, 0);
  FDpiY = std::max(y, 0);
}

void TPageImage::SetPalette(const std::vector<TRgb>& colours) {
  if (!HasPalette()) return;
  const size_t n = size_t{1} << FBits;
  // Restoring the full size before the copy is what lets Colour index the palette without a range
  // check.
  FPalette.assign(n, TRgb{});
  std::copy_n(colours.begin(), std::min(n, colours.size()), FPalette.begin());
}

uint8_t TPageImage::Index(int x, int y) const {
  const uint8_t* row = Row(y);
  switch (FBits) {
    case 1:
      // For x = 10 this takes byte 1 and shifts it right by 7 - 2 = 5.
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
      return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
    default:
      return row[x];
  }
}

void TPageImage::SetIndex(int x, int y, uint8_t index) {
  uint8_t* row = Row(y);
  switch (FBits) {
    case 1: {
      const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
      row[x >> 3] = static_cast<uint8_t>((index & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
      break;
    }
    case 4: {
      const int shift = (x & 1) ? 0 : 4;
      // Clears only this pixel's half of the byte, so its neighbour survives: 0xAB with x = 1 and
      // index 5 becomes 0xA5.
      row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & ~(0x0F << shift)) | ((index & 0x0F) << shift));
      break;
    }
    default:
      row[x] = index;
  }
}

TRgb TPageImage::Colour(int x, int y) const {
  if (HasPalette()) return FPalette[Index(x, y)];
  const uint8_t* p = Row(y) + static_cast<size_t>(x) * (FBits / 8);
  return {p[0], p[1], p[2]};
}

uint32_t DpiToPixelsPerMetre(int dpi) {
  if (dpi <= 0) return 0;
  // Adding 127, half the divisor, rounds to the nearest: 72 dpi gives 720127 / 254 = 2835. The
  // product needs 64 bits for a large dpi.
  const int64_t ppm = (static_cast<int64_t>(dpi) * 10000 + 127) / 254;
  return static_cast<uint32_t>(std::min<int64_t>(ppm, 0x7FFFFFFF));
}

int PixelsPerMetreToDpi(int64_t pixelsPerMetre) {
  if (pixelsPerMetre <= 0) return 0;
  return static_cast<int>((pixelsPerMetre * 254 + 5000) / 10000);
}

TImageResult ReadImageFile(const std::filesystem::path& path, std::string& bytes) {
  bytes.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int e = errno;
    return TImageResult::Failure("Cannot open \"" + path.string() + "\" (" + std::strerror(e) +
                                 "): check that the file exists and may be read.");
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0) {
    return TImageResult::Failure("Cannot read \"" + path.string() +
                                 "\": it is not a regular file.");
  }
  bytes.resize(static_cast<size_t>(size));
  if (!in.read(bytes.data(), size)) {
    // resize has already filled the string with zeros, so it is emptied again to keep a failed
    // read from looking like data.
    bytes.clear();
    return TImageResult::Failure("Cannot read \"" + path.string() +
                                 "\": the read stopped early; check the disk and try again.");
  }
  return {};
}

TImageResult WriteImageFile(const std::filesystem::path& path, std::string_view bytes) {
  const TFileResult r = WriteFileAtomic(path, bytes);
  if (!r) return TImageResult::Failure(r.Message());
  return {};
}

}  // namespace lumet
