/*
 * Writes a page as a one-page TIFF and joins such files into a multipage one through libtiff. Both
 * public functions end alike: a handle on the temporary file of a TAtomicFile takes the page and
 * its directory, closes at the end of its block, and Commit runs last. A TTiffMessages object
 * collects libtiff's errors for the whole call and is checked once more after closing. Saving
 * encodes pixels in WritePage; joining carries tags over with CopyTags and moves the strips still
 * compressed.
 */
#include "spoolconv/tiff_file.h"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/page_depth.h"
#include "spoolconv/image_kit.h"

namespace lumet {

namespace {

constexpr float DEFAULT_DPI = 96.0f;
constexpr size_t STRIP_BYTES = 64 * 1024;  // about as much as a strip holds before compression

std::string Format(const char* module, const char* fmt, va_list ap) {
  char text[1024];
  std::vsnprintf(text, sizeof text, fmt, ap);
  return module != nullptr && *module != '\0' ? std::string(module) + ": " + text : text;
}

// Where libtiff's words go while one file is open: the program's sink, and the last error kept
// for the failure message.
struct TTiffMessages {
  std::string LastError;
};

// data is the TTiffMessages that Open registered. A later error overwrites an earlier one.
// Returning 1 tells libtiff the message is dealt with, which keeps it from reaching the
// process-wide handler and the sink a second time.
int OnError(TIFF*, void* data, const char* module, const char* fmt, va_list ap) {
  const std::string text = Format(module, fmt, ap);
  if (data != nullptr) static_cast<TTiffMessages*>(data)->LastError = text;
  ImageKitMessage("libtiff: " + text);
  return 1;
}

// Unlike OnError this leaves LastError alone, so a warning by itself never makes a save or an
// append fail.
int OnWarning(TIFF*, void*, const char* module, const char* fmt, va_list ap) {
  ImageKitMessage("libtiff warning: " + Format(module, fmt, ap));
  return 1;
}

// Messages libtiff gives without a file at hand take the process-wide handlers; they too go to
// the sink rather than to standard error.
void OnGlobalError(const char* module, const char* fmt, va_list ap) {
  ImageKitMessage("libtiff: " + Format(module, fmt, ap));
}
void OnGlobalWarning(const char* module, const char* fmt, va_list ap) {
  ImageKitMessage("libtiff warning: " + Format(module, fmt, ap));
}

struct TTiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TTiffHandle = std::unique_ptr<TIFF, TTiffCloser>;

// The handlers use messages for as long as the file is open, and closing can still report errors,
// so messages must be declared before the handle that takes the result. The options are needed
// only during the opening. An empty handle means failure, with any reason in messages.
TTiffHandle Open(const std::filesystem::path& path, const char* mode, TTiffMessages& messages) {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(OnGlobalError);
    TIFFSetWarningHandler(OnGlobalWarning);
  });
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &messages);
  TTiffHandle tif(TIFFOpenExt(path.c_str(), mode, options));
  TIFFOpenOptionsFree(options);
  return tif;
}

TImageResult Failed(const std::string& what, const TTiffMessages& messages,
                    const char* advice = "Try another format, and report the message.") {
  std::string text = what;
  if (!messages.LastError.empty()) text += " (libtiff: " + messages.LastError + ")";
  return TImageResult::Failure(text + ". " + advice);
}

// Fits as many whole rows as possible into STRIP_BYTES, but at least one. Rows of 7440 bytes give
// 65536 / 7440 = 8. JPEG needs multiples of 16, so those 8 become 16, and the 218 rows that fit at
// 300 bytes each become 208. The cap at the page height comes last, so a low page may get another
// number.
uint32_t RowsPerStrip(size_t rowBytes, int height, bool jpeg) {
  uint32_t rows = static_cast<uint32_t>(std::max<size_t>(1, STRIP_BYTES / std::max<size_t>(rowBytes, 1)));
  if (jpeg) rows = std::max<uint32_t>(16, rows / 16 * 16);  // whole 2 × 2 subsampled MCU rows
  return std::min<uint32_t>(rows, static_cast<uint32_t>(std::max(height, 1)));
}

// The bilevel bytes of a 1-bit page as CCITT wants them: a set bit is black.
std::array<uint8_t, 256> MinIsWhiteBytes(const TPageImage& page) {
  // Works on whole bytes, eight pixels at a time, and takes black and white from the palette's
  // brightness, since index 1 may be either. With a black entry 0 and a white entry 1, the byte
  // 0xF0 becomes 0x0F. Two dark entries turn every pixel black. The palette must have at least two
  // entries.
  const bool black0 = Luma(page.Palette()[0].R, page.Palette()[0].G, page.Palette()[0].B) < 128;
  const bool black1 = Luma(page.Palette()[1].R, page.Palette()[1].G, page.Palette()[1].B) < 128;
  std::array<uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) {
    int out = 0;
    for (int bit = 0; bit < 8; ++bit) {
      const bool set = (v >> bit) & 1;
      if (set ? black1 : black0) out |= 1 << bit;
    }
    table[static_cast<size_t>(v)] = static_cast<uint8_t>(out);
  }
  return table;
}

bool WritePage(TIFF* tif, const TPageImage& page, TTiffCompression compression) {
  const bool fax = compression == TTiffCompression::Fax3 || compression == TTiffCompression::Fax4;
  const bool jpeg = compression == TTiffCompression::Jpeg;
  const int bits = page.BitsPerPixel();
  const uint16_t samples = bits <= 8 ? 1 : (bits == 32 && !jpeg ? 4 : 3);
  const size_t rowBytes = bits <= 8 ? page.Stride() : static_cast<size_t>(page.Width()) * samples;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.Width()));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.Height()));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bits <= 8 ? bits : 8));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // The enum values are TIFF's own compression codes, so a cast is enough. This has to precede the
  // JPEG and predictor tags below, which libtiff knows only once their codec is chosen.
  TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<uint16_t>(compression));
  const float dpi = page.DpiX() > 0 ? static_cast<float>(page.DpiX()) : DEFAULT_DPI;
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, dpi);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, dpi);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  std::vector<uint16_t> red, green, blue;
  if (fax) {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  } else if (bits <= 8) {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    for (const TRgb& c : page.Palette()) {
      // A colour map holds 16-bit values: times 257 stretches 0 to 255 exactly onto 0 to 65535, so
      // 128 becomes 32896. libtiff takes 1 << bits entries from each array, so a 4-bit page must
      // bring 16 colours.
      red.push_back(static_cast<uint16_t>(c.R * 257));
      green.push_back(static_cast<uint16_t>(c.G * 257));
      blue.push_back(static_cast<uint16_t>(c.B * 257));
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  } else if (jpeg) {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, uint16_t{2}, uint16_t{2});
    // With this mode the strips go in as plain RGB, three bytes per pixel, and the codec does the
    // conversion to YCbCr and the subsampling.
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 100);
  } else {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    if (samples == 4) {
      const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t{1}, &extra);
    }
  }
  if (bits >= 24 &&
      (compression == TTiffCompression::Lzw || compression == TTiffCompression::Deflate)) {
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  }
  const uint32_t rowsPerStrip = RowsPerStrip(rowBytes, page.Height(), jpeg);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);

  // libtiff may change the bytes it is given (the predictor works in place), so each strip is
  // copied out of the page first.
  std::array<uint8_t, 256> bilevel{};
  if (fax) bilevel = MinIsWhiteBytes(page);
  std::vector<uint8_t> strip(rowBytes * rowsPerStrip);
  const bool dropAlpha = bits == 32 && samples == 3;
  for (uint32_t first = 0, index = 0; first < static_cast<uint32_t>(page.Height());
       first += rowsPerStrip, ++index) {
    // The last strip may be shorter: 100 rows at 8 per strip make 13 strips, the last of 4 rows.
    // The buffer keeps its full size and only its first size bytes are used.
    const uint32_t rows = std::min<uint32_t>(rowsPerStrip, static_cast<uint32_t>(page.Height()) - first);
    const size_t size = rowBytes * rows;
    if (dropAlpha) {
      uint8_t* out = strip.data();
      for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* in = page.Row(static_cast<int>(first + r));
        for (int x = 0; x < page.Width(); ++x, in += 4, out += 3) {
          out[0] = in[0];
          out[1] = in[1];
          out[2] = in[2];
        }
      }
    } else {
      // The rows of a strip are taken in one go, so they must lie directly behind each other in
      // the page, rowBytes apart.
      const uint8_t* in = page.Row(static_cast<int>(first));
      if (fax) {
        std::transform(in, in + size, strip.begin(), [&](uint8_t v) { return bilevel[v]; });
      } else {
        std::copy_n(in, size, strip.begin());
      }
    }
    if (TIFFWriteEncodedStrip(tif, index, strip.data(), static_cast<tmsize_t>(size)) < 0) {
      return false;
    }
  }
  return TIFFWriteDirectory(tif) != 0;
}

// Copies the first directory's tags of `in` that our pages carry into the current directory of
// `out`. The compression goes first, since the codec's own tags exist only once it is set.
bool CopyTags(TIFF* in, TIFF* out) {
  uint32_t u32 = 0;
  uint16_t u16 = 0, u16b = 0;
  float f = 0;
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetField(in, TIFFTAG_COMPRESSION, &compression);
  TIFFSetField(out, TIFFTAG_COMPRESSION, compression);
  // TIFFGetField writes through an untyped pointer, with a width fixed by the tag. The tags are
  // therefore grouped by value type, 32-bit, 16-bit and float; one put in the wrong loop would be
  // read with the wrong size.
  for (const ttag_t tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP}) {
    if (TIFFGetField(in, tag, &u32)) TIFFSetField(out, tag, u32);
  }
  for (const ttag_t tag : {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_PHOTOMETRIC,
                           TIFFTAG_PLANARCONFIG, TIFFTAG_ORIENTATION, TIFFTAG_FILLORDER,
                           TIFFTAG_RESOLUTIONUNIT}) {
    if (TIFFGetField(in, tag, &u16)) TIFFSetField(out, tag, u16);
  }
  for (const ttag_t tag : {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION}) {
    if (TIFFGetField(in, tag, &f)) TIFFSetField(out, tag, f);
  }
  if (compression == COMPRESSION_LZW || compression == COMPRESSION_DEFLATE ||
      compression == COMPRESSION_ADOBE_DEFLATE) {
    if (TIFFGetField(in, TIFFTAG_PREDICTOR, &u16)) TIFFSetField(out, TIFFTAG_PREDICTOR, u16);
  }
  if (compression == COMPRESSION_CCITTFAX3) {
    if (TIFFGetField(in, TIFFTAG_GROUP3OPTIONS, &u32)) TIFFSetField(out, TIFFTAG_GROUP3OPTIONS, u32);
  }
  if (compression == COMPRESSION_CCITTFAX4) {
    if (TIFFGetField(in, TIFFTAG_GROUP4OPTIONS, &u32)) TIFFSetField(out, TIFFTAG_GROUP4OPTIONS, u32);
  }
  // The three arrays stay the property of the input handle. Their length follows from
  // BitsPerSample, so that tag must already be set on the output.
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (TIFFGetField(in, TIFFTAG_COLORMAP, &red, &green, &blue)) {
    TIFFSetField(out, TIFFTAG_COLORMAP, red, green, blue);
  }
  uint16_t* extra = nullptr;
  if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &u16, &extra) && u16 > 0) {
    TIFFSetField(out, TIFFTAG_EXTRASAMPLES, u16, extra);
  }
  if (TIFFGetField(in, TIFFTAG_YCBCRSUBSAMPLING, &u16, &u16b)) {
    TIFFSetField(out, TIFFTAG_YCBCRSUBSAMPLING, u16, u16b);
  }
  float* reference = nullptr;
  if (TIFFGetField(in, TIFFTAG_REFERENCEBLACKWHITE, &reference)) {
    TIFFSetField(out, TIFFTAG_REFERENCEBLACKWHITE, reference);
  }
  // JPEG strips may leave their quantization and Huffman tables to this tag. As the strips are
  // copied raw, they could not be decoded in the new file without it.
  if (compression == COMPRESSION_JPEG) {
    void* tables = nullptr;
    if (TIFFGetField(in, TIFFTAG_JPEGTABLES, &u32, &tables) && u32 > 0) {
      TIFFSetField(out, TIFFTAG_JPEGTABLES, u32, tables);
    }
  }
  return true;
}

}  // namespace

TImageResult SaveTiffFile(const TPageImage& source, const std::filesystem::path& path,
                          TTiffCompression compression) {
  if (source.Empty()) {
    return TImageResult::Failure("A TIFF file cannot hold an empty page of " +
                                 std::to_string(source.Width()) + " x " +
                                 std::to_string(source.Height()) + ".");
  }
  TPageImage treated;
  // Points at the caller's page unless the compression needs another depth; then treated owns the
  // converted copy, which has to live until WritePage is done.
  const TPageImage* page = &source;
  if ((compression == TTiffCompression::Fax3 || compression == TTiffCompression::Fax4) &&
      source.BitsPerPixel() != 1) {
    treated = ReduceTo1(source);
    page = &treated;
  } else if (compression == TTiffCompression::Jpeg && source.BitsPerPixel() < 24) {
    treated = RaiseTo24(source);
    page = &treated;
  }
  TAtomicFile file;
  if (TFileResult r = file.Open(path); !r) return TImageResult::Failure(r.Message());
  TTiffMessages messages;
  {
    TTiffHandle tif = Open(file.TempPath(), "w", messages);
    if (!tif) return Failed("Cannot write \"" + path.string() + "\" as TIFF", messages);
    if (!WritePage(tif.get(), *page, compression)) {
      return Failed("The page could not be written as TIFF to \"" + path.string() + "\"",
                    messages);
    }
  }  // closed before the commit
  // TIFFClose returns nothing, so an error while the last bytes are flushed shows up only in
  // LastError. This check must stay between the end of the block and Commit, or an incomplete file
  // could replace the target.
  if (!messages.LastError.empty()) {
    return Failed("The TIFF file \"" + path.string() + "\" could not be finished", messages);
  }
  if (TFileResult r = file.Commit(); !r) return TImageResult::Failure(r.Message());
  return {};
}

TImageResult AppendTiffPage(const std::filesystem::path& pagePath,
                            const std::filesystem::path& multipage) {
  TTiffMessages messages;
  TTiffHandle in = Open(pagePath, "r", messages);
  if (!in) {
    return Failed("Cannot read the TIFF page \"" + pagePath.string() + "\"", messages,
                  "Check that the page was written.");
  }
  // The copying below goes strip by strip, and CopyTags carries no tile sizes.
  if (TIFFIsTiled(in.get())) {
    return Failed("The TIFF page \"" + pagePath.string() + "\" is tiled", messages,
                  "Only pages in strips can be joined.");
  }
  std::error_code ec;
  const uint64_t inputSize = std::filesystem::file_size(pagePath, ec);

  TAtomicFile file;
  if (TFileResult r = file.Open(multipage); !r) return TImageResult::Failure(r.Message());
  // The new directory goes onto a copy of the file so far; the copy replaces it only whole.
  const bool exists = std::filesystem::exists(multipage, ec);
  if (exists) {
    std::ifstream old(multipage, std::ios::binary);
    if (!old) {
      return TImageResult::Failure("Cannot read \"" + multipage.string() +
                                   "\" to add a page to it. Check that it may be read.");
    }
    std::vector<char> chunk(1 << 20);
    // The last read usually comes up short and ends the loop, yet gcount still tells how much
    // arrived. A file of 2.5 MiB takes three reads, the third giving half a chunk; one of exactly
    // 2 MiB gets a third read of 0 bytes, which is skipped.
    while (old) {
      old.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      if (old.gcount() > 0) {
        if (TFileResult r = file.Write(chunk.data(), static_cast<size_t>(old.gcount())); !r) {
          return TImageResult::Failure(r.Message());
        }
      }
    }
  }
  {
    TTiffHandle out = Open(file.TempPath(), exists ? "a" : "w", messages);
    if (!out) {
      return Failed("Cannot open \"" + multipage.string() + "\" to add a page", messages,
                    "Check that it is a TIFF file, or delete it to start a new one.");
    }
    // The tags describe the layout of the strips, so they are set before the first strip is
    // written.
    CopyTags(in.get(), out.get());
    const tstrip_t strips = TIFFNumberOfStrips(in.get());
    std::vector<uint8_t> buffer;
    for (tstrip_t s = 0; s < strips; ++s) {
      // Checked before the buffer grows, so a damaged size cannot ask for a huge allocation. The
      // value -1 is libtiff's sign of failure.
      const uint64_t size = TIFFRawStripSize64(in.get(), s);
      // The strip sizes come from the file: none can be larger than the file itself.
      if (size == 0 || size == static_cast<uint64_t>(-1) || size > inputSize) {
        return Failed("The TIFF page \"" + pagePath.string() + "\" has a damaged strip",
                      messages, "Write the page again.");
      }
      buffer.resize(static_cast<size_t>(size));
      // Only the bytes actually read are passed on, which may be fewer than size.
      const tmsize_t got = TIFFReadRawStrip(in.get(), s, buffer.data(), static_cast<tmsize_t>(size));
      if (got < 0 || TIFFWriteRawStrip(out.get(), s, buffer.data(), got) < 0) {
        return Failed("The strips of \"" + pagePath.string() + "\" could not be copied",
                      messages, "Write the page again.");
      }
    }
    if (!TIFFWriteDirectory(out.get())) {
      return Failed("The new page of \"" + multipage.string() + "\" could not be written",
                    messages);
    }
  }
  // Both handles share messages, so an error met while reading the page also stops the commit,
  // even if each call above reported success.
  if (!messages.LastError.empty()) {
    return Failed("The page could not be added to \"" + multipage.string() + "\"", messages);
  }
  if (TFileResult r = file.Commit(); !r) return TImageResult::Failure(r.Message());
  return {};
}

}  // namespace lumet
