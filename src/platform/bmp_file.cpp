/*
 * Turns the bytes of a BMP file into a page and back. DecodeBmp works through header, masks,
 * palette and pixel array, checking each against the file's length before reading it; it builds
 * the page in a local object and hands it over at the end, so a failed read leaves the caller an
 * empty page. EncodeBmp works out the total size first and then fills one buffer of that size.
 * Both convert between the file's blue-green-red order and the page's red-green-blue, and the load
 * and save functions add the file access around them.
 */
#include "platform/bmp_file.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace lumet {

namespace {

constexpr size_t FILE_HEADER = 14;
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;

// BMP numbers are little-endian. Building them byte by byte works at any address, aligned or not,
// and on any processor: the bytes 34 12 give 0x1234.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

TImageResult Unreadable(const std::string& why) {
  return TImageResult::Failure("The page is not a BMP file we can read: " + why +
                               ". Have it written as an uncompressed BMP of 1, 4, 8, 24 or 32 "
                               "bits a pixel.");
}

std::string CompressionName(uint32_t c) {
  switch (c) {
    case 1: return "RLE8 compression";
    case 2: return "RLE4 compression";
    case 3: return "bit fields";
    case 4: return "an embedded JPEG";
    case 5: return "an embedded PNG";
    case 6: return "alpha bit fields";
    default: return "compression " + std::to_string(c);
  }
}

// One channel of a bit-field pixel: its mask's position and width, scaled to 8 bits on reading.
struct TChannel {
  uint32_t Mask = 0;
  int Shift = 0;
  int Bits = 0;

  // Finds where the mask's bits begin and how many there are: 0x00FF0000 gives Shift 16, a run of
  // 0x100 and Bits 8. A zero mask is a missing channel and has to return early, because the search
  // for the lowest set bit needs one to find.
  static bool Make(uint32_t mask, TChannel& c) {
    c = TChannel{mask, 0, 0};
    if (mask == 0) return true;
    while (((mask >> c.Shift) & 1) == 0) ++c.Shift;
    // An unbroken run of ones plus one is a power of two, sharing no bit with the number below it.
    // Mask 0x5 gives 6, and 6 & 5 is 4, so it is refused. The sum needs 64 bits because a mask of
    // all 32 bits gives 2^32.
    const uint64_t run = static_cast<uint64_t>(mask >> c.Shift) + 1;
    if ((run & (run - 1)) != 0) return false;  // the bits are not one run
    while ((uint64_t{1} << c.Bits) < run) ++c.Bits;
    return true;
  }
  // A wide channel keeps its top eight bits, so 1023 of 10 bits becomes 255. A narrow one is
  // stretched so that its highest value becomes 255: with 5 bits, 31 gives 255 and 16 gives 131. A
  // missing channel reads as 0.
  uint8_t Read(uint32_t pixel) const {
    if (Bits == 0) return 0;
    const uint32_t v = (pixel & Mask) >> Shift;
    if (Bits >= 8) return static_cast<uint8_t>(v >> (Bits - 8));
    return static_cast<uint8_t>(v * 255u / ((1u << Bits) - 1u));
  }
};

// The caller has already made the string long enough; nothing here grows it.
void PutU16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void PutU32(std::string& s, size_t at, uint32_t v) {
  PutU16(s, at, v & 0xFFFF);
  PutU16(s, at + 2, v >> 16);
}

}  // namespace

TImageResult DecodeBmp(std::string_view bytes, TPageImage& page) {
  page = TPageImage();
  const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  // 26 bytes cover the file header and the smallest info header, so the fixed reads below stay
  // inside the file.
  if (size < FILE_HEADER + 12) {
    return Unreadable("the file is too short for a BMP header (" + std::to_string(size) +
                      " bytes)");
  }
  if (d[0] != 'B' || d[1] != 'M') return Unreadable("it does not begin with \"BM\"");
  const uint32_t pixelOffset = U32(d + 10);
  const uint32_t infoSize = U32(d + 14);
  if (infoSize != 12 && infoSize != 40 && infoSize != 108 && infoSize != 124) {
    return Unreadable("its header of " + std::to_string(infoSize) +
                      " bytes is none of the 12, 40, 108 and 124 byte headers");
  }
  // infoSize is one of four small values by now, so the sum cannot overflow. Every read through
  // `h` below depends on this check.
  if (FILE_HEADER + infoSize > size) return Unreadable("the file ends inside its header");
  const uint8_t* h = d + FILE_HEADER;

  int64_t width = 0;
  int64_t height = 0;
  int bits = 0;
  uint32_t compression = BI_RGB;
  uint32_t coloursUsed = 0;
  int32_t xPerMetre = 0;
  int32_t yPerMetre = 0;
  // The 12-byte header holds unsigned 16-bit sides and no compression, resolution or colour count,
  // so the defaults above stand. Its height cannot be negative, which makes such a file bottom-up.
  if (infoSize == 12) {
    width = U16(h + 4);
    height = U16(h + 6);
    bits = U16(h + 10);
  } else {
    width = I32(h + 4);
    height = I32(h + 8);
    bits = U16(h + 14);
    compression = U32(h + 16);
    xPerMetre = I32(h + 24);
    yPerMetre = I32(h + 28);
    coloursUsed = U32(h + 32);
  }
  // A negative height means the top row comes first. In 64 bits even -2147483648 can be negated;
  // the result, 2147483648, is then refused by the range check.
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0) return Unreadable("its width or height is zero or negative");
  if (width > std::numeric_limits<int32_t>::max() || height > std::numeric_limits<int32_t>::max()) {
    return Unreadable("its height is out of range");
  }
  if (!TPageImage::ValidDepth(bits)) {
    return Unreadable("it has " + std::to_string(bits) + " bits a pixel");
  }
  if (compression != BI_RGB && !(compression == BI_BITFIELDS && bits == 32)) {
    return Unreadable("it uses " + CompressionName(compression) +
                      (compression == BI_BITFIELDS ? " at " + std::to_string(bits) + " bits" : ""));
  }

  // Bit fields follow a 40-byte header; the larger headers hold them, and an alpha mask.
  size_t tableStart = FILE_HEADER + infoSize;
  TChannel red, green, blue, alpha;
  if (compression == BI_BITFIELDS) {
    // The masks start 40 bytes into the info header in either layout, right behind a 40-byte
    // header or inside a larger one. A 12-byte header never gets here, as its compression stays
    // BI_RGB.
    const uint8_t* masks = h + 40;
    if (infoSize == 40) {
      if (tableStart + 12 > size) return Unreadable("the file ends inside its bit fields");
      tableStart += 12;
    }
    // Only the larger headers have a field at this place. After a 40-byte header the alpha mask
    // stays 0 and the page is read as opaque.
    const uint32_t alphaMask = infoSize >= 108 ? U32(h + 52) : 0;
    if (!TChannel::Make(U32(masks), red) || !TChannel::Make(U32(masks + 4), green) ||
        !TChannel::Make(U32(masks + 8), blue) || !TChannel::Make(alphaMask, alpha)) {
      return Unreadable("a colour mask of its bit fields is not one run of bits");
    }
  }

  std::vector<TRgb> palette;
  if (bits <= 8) {
    const uint32_t most = 1u << bits;
    // A count of 0 stands for the full table, so a 4-bit page then has 16 entries. The 12-byte
    // header has no count and always brings the full table.
    const uint32_t count = (infoSize == 12 || coloursUsed == 0) ? most : coloursUsed;
    if (count > most) {
      return Unreadable("its palette count " + std::to_string(coloursUsed) + " exceeds the " +
                        std::to_string(most) + " colours of " + std::to_string(bits) + " bits");
    }
    // Entries are blue, green, red, with a fourth unused byte except after the 12-byte header. The
    // count is at most 256 here, so the table's size cannot overflow.
    const size_t entry = infoSize == 12 ? 3 : 4;
    if (tableStart + count * entry > size) {
      return Unreadable("its palette runs past the end of the file");
    }
    palette.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = d + tableStart + i * entry;
      palette[i] = {e[2], e[1], e[0]};
    }
  }

  // The pixels are found by the file's own offset, not by where the palette ends, so a gap between
  // the two is accepted.
  if (pixelOffset < FILE_HEADER + infoSize) {
    return Unreadable("its pixel offset " + std::to_string(pixelOffset) +
                      " points into its header");
  }
  if (pixelOffset > size) {
    return Unreadable("its pixel offset " + std::to_string(pixelOffset) +
                      " lies past the end of the file (" + std::to_string(size) + " bytes)");
  }
  // Checked before anything is allocated: the pixel array lies inside the file, so the page
  // never takes more memory than the file has bytes.
  const uint64_t fileStride = (static_cast<uint64_t>(width) * static_cast<uint64_t>(bits) + 31) / 32 * 4;
  // Rows in the file are padded to a multiple of four bytes: 10 pixels of 24 bits are 240 bits,
  // and (240 + 31) / 32 * 4 gives 32 bytes, two of them padding.
  const uint64_t available = size - pixelOffset;
  // With 100 bytes left and rows of 32, the division gives 3, so a height of 4 is refused. The
  // width is at least 1, so the stride is at least 4 and never a zero divisor.
  if (fileStride > available || static_cast<uint64_t>(height) > available / fileStride) {
    return Unreadable("its pixel array of " + std::to_string(width) + " x " +
                      std::to_string(height) + " at " + std::to_string(bits) +
                      " bits does not fit in the " + std::to_string(size) + " bytes of the file");
  }

  TPageImage out(static_cast<int>(width), static_cast<int>(height), bits);
  out.SetPalette(palette);
  out.SetDpi(PixelsPerMetreToDpi(xPerMetre), PixelsPerMetreToDpi(yPerMetre));
  const int w = out.Width();
  const size_t stride = out.Stride();
  // The bits of a last byte that lie past the page's width are cleared, so two pages with the
  // same pixels are the same bytes whatever the driver left there.
  const int tailBits = static_cast<int>((static_cast<uint64_t>(w) * bits) % 8);
  // A 1-bit page 10 pixels wide has 2 tail bits: 0xFF00 >> 2 is 0x3FC0, whose low byte 0xC0 keeps
  // the two leftmost bits. With no tail bits the last byte is kept whole.
  const auto tailMask = static_cast<uint8_t>(tailBits == 0 ? 0xFF : (0xFF00 >> tailBits) & 0xFF);
  // With these masks each channel is one whole byte, so the pixels can be copied byte by byte with
  // the same result as TChannel::Read, without its shifting for each pixel.
  const bool standardMasks = compression == BI_BITFIELDS && red.Mask == 0x00FF0000 &&
                             green.Mask == 0x0000FF00 && blue.Mask == 0x000000FF &&
                             (alpha.Mask == 0 || alpha.Mask == 0xFF000000);
  bool anyAlpha = false;
  for (int64_t fileRow = 0; fileRow < height; ++fileRow) {
    const uint8_t* src = d + pixelOffset + static_cast<size_t>(fileRow) * fileStride;
    // In a bottom-up file of 3 rows, file row 0 lands on page row 2.
    const int y = static_cast<int>(topDown ? fileRow : height - 1 - fileRow);
    uint8_t* dst = out.Row(y);
    if (bits <= 8) {
      std::copy_n(src, stride, dst);
      dst[stride - 1] &= tailMask;
    } else if (bits == 24) {
      for (int x = 0; x < w; ++x, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
      }
    } else if (compression == BI_RGB || standardMasks) {
      // Without an alpha mask, which includes every BI_RGB page, the fourth byte means nothing and
      // the pixel becomes opaque.
      const bool withAlpha = alpha.Mask != 0;
      for (int x = 0; x < w; ++x, src += 4, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = withAlpha ? src[3] : 0xFF;
        anyAlpha |= withAlpha && src[3] != 0;
      }
    } else {
      for (int x = 0; x < w; ++x, src += 4, dst += 4) {
        // Here the masks may lie anywhere in the pixel, so it is read as one number and each
        // channel is cut out of it.
        const uint32_t p = U32(src);
        dst[0] = red.Read(p);
        dst[1] = green.Read(p);
        dst[2] = blue.Read(p);
        dst[3] = alpha.Mask != 0 ? alpha.Read(p) : 0xFF;
        anyAlpha |= alpha.Mask != 0 && dst[3] != 0;
      }
    }
  }
  // An alpha channel that is zero everywhere was never filled in: the page is opaque, not
  // invisible.
  if (bits == 32 && alpha.Mask != 0 && !anyAlpha) {
    // The colours were stored unchanged in the loop above, so only the fourth byte of each pixel
    // has to be set.
    for (int y = 0; y < out.Height(); ++y) {
      uint8_t* row = out.Row(y);
      for (int x = 0; x < w; ++x) row[static_cast<size_t>(x) * 4 + 3] = 0xFF;
    }
  }
  page = std::move(out);
  return {};
}

TImageResult LoadBmpFile(const std::filesystem::path& path, TPageImage& page) {
  page = TPageImage();
  std::string bytes;
  if (TImageResult r = ReadImageFile(path, bytes); !r) return r;
  TImageResult r = DecodeBmp(bytes, page);
  // DecodeBmp sees only bytes, so the file's name is put in front of its message here.
  if (!r) return TImageResult::Failure("\"" + path.string() + "\": " + r.Message());
  return r;
}

TImageResult EncodeBmp(const TPageImage& page, std::string& bytes) {
  bytes.clear();
  const int bits = page.BitsPerPixel();
  const size_t colours = page.HasPalette() ? page.Palette().size() : 0;
  const uint64_t fileStride = (static_cast<uint64_t>(page.Width()) * bits + 31) / 32 * 4;
  // A 1-bit page with two colours has its pixels at 14 + 40 + 8 = 62, a 24-bit page at 54.
  const uint64_t offset = FILE_HEADER + 40 + colours * 4;
  const uint64_t total = offset + fileStride * static_cast<uint64_t>(page.Height());
  // The file's size field has 32 bits. Once the total fits, so do the offset and the pixel size,
  // which are parts of it, and the casts below lose nothing.
  if (total > std::numeric_limits<uint32_t>::max()) {
    return TImageResult::Failure("A BMP file cannot hold a page of " +
                                 std::to_string(page.Width()) + " x " +
                                 std::to_string(page.Height()) + " at " + std::to_string(bits) +
                                 " bits (over 4 GiB): choose PNG or TIFF.");
  }
  // The zeros matter: the reserved fields, the fourth byte of each palette entry and the padding
  // after each row are not written below.
  bytes.assign(static_cast<size_t>(total), '\0');
  bytes[0] = 'B';
  bytes[1] = 'M';
  PutU32(bytes, 2, static_cast<uint32_t>(total));
  PutU32(bytes, 10, static_cast<uint32_t>(offset));
  PutU32(bytes, 14, 40);
  PutU32(bytes, 18, static_cast<uint32_t>(page.Width()));
  PutU32(bytes, 22, static_cast<uint32_t>(page.Height()));  // positive: bottom-up
  PutU16(bytes, 26, 1);
  PutU16(bytes, 28, static_cast<uint32_t>(bits));
  PutU32(bytes, 30, BI_RGB);
  PutU32(bytes, 34, static_cast<uint32_t>(total - offset));
  PutU32(bytes, 38, DpiToPixelsPerMetre(page.DpiX()));
  PutU32(bytes, 42, DpiToPixelsPerMetre(page.DpiY()));
  PutU32(bytes, 46, static_cast<uint32_t>(colours));
  for (size_t i = 0; i < colours; ++i) {
    const TRgb c = page.Palette()[i];
    const size_t at = FILE_HEADER + 40 + i * 4;
    bytes[at] = static_cast<char>(c.B);
    bytes[at + 1] = static_cast<char>(c.G);
    bytes[at + 2] = static_cast<char>(c.R);
  }
  auto* out = reinterpret_cast<uint8_t*>(bytes.data()) + offset;
  const int w = page.Width();
  // The last page row goes out first, matching the positive height in the header. `out` moves by
  // the padded file row, while `src` is found afresh for each row.
  for (int y = page.Height() - 1; y >= 0; --y, out += fileStride) {
    const uint8_t* src = page.Row(y);
    uint8_t* dst = out;
    if (bits <= 8) {
      std::copy_n(src, page.Stride(), dst);
    } else if (bits == 24) {
      for (int x = 0; x < w; ++x, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
      }
    } else {
      for (int x = 0; x < w; ++x, src += 4, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = src[3];
      }
    }
  }
  return {};
}

TImageResult SaveBmpFile(const TPageImage& page, const std::filesystem::path& path) {
  std::string bytes;
  // The page is encoded in full before the target is touched, so a page too large for BMP leaves
  // the old file alone.
  if (TImageResult r = EncodeBmp(page, bytes); !r) return r;
  return WriteImageFile(path, bytes);
}

}  // namespace lumet
