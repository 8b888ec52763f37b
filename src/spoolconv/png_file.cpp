/*
 * Encodes a page as PNG in memory through libpng and passes the bytes to the image file writer.
 * EncodePng prepares the trimmed palette, the row pointers and the job before Write makes the
 * libpng calls, so that an error's longjmp skips no destructor. TPngJob is the state they share:
 * libpng hands its address to the callbacks, which append output to it or keep the error text.
 */
#include "spoolconv/png_file.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

#include "spoolconv/image_kit.h"

namespace lumet {

namespace {

struct TPngJob {
  std::string* Out = nullptr;
  std::string Error;
};

void OnError(png_structp png, png_const_charp message) {
  auto* job = static_cast<TPngJob*>(png_get_error_ptr(png));
  job->Error = message;
  // The temporary string is gone at the end of this statement; it must not be alive when the next
  // one jumps.
  ImageKitMessage(std::string("libpng: ") + message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp message) {
  ImageKitMessage(std::string("libpng warning: ") + message);
}

void OnWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* job = static_cast<TPngJob*>(png_get_io_ptr(png));
  job->Out->append(reinterpret_cast<const char*>(data), length);
}

// Has nothing to flush, but must be passed: given a null flush function, libpng would use its own,
// which takes the io pointer for a FILE.
void OnFlush(png_structp) {}

// The libpng calls, apart from anything with a destructor: libpng leaves through longjmp.
bool Write(const TPageImage& page, const std::vector<png_color>& palette, png_bytep* rows,
           TPngJob& job) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, OnError, OnWarning);
  if (png == nullptr) {
    job.Error = "libpng could not start";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // An error in a later libpng call returns here with a value other than zero. The branch uses
  // nothing that was assigned after setjmp, since such locals could be lost in the jump.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (job.Error.empty()) job.Error = "libpng could not start";
    return false;
  }
  png_set_write_fn(png, &job, OnWrite, OnFlush);
  png_set_compression_level(png, 6);
  const int bits = page.BitsPerPixel();
  const int type = bits <= 8 ? PNG_COLOR_TYPE_PALETTE
                             : (bits == 24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA);
  // The depth is per channel: a 4-bit page is written as 4 with a palette, while 24 and 32 bits
  // both become 8, with three or four channels. This goes before the palette, which libpng checks
  // against the colour type.
  png_set_IHDR(png, info, static_cast<png_uint_32>(page.Width()),
               static_cast<png_uint_32>(page.Height()), bits <= 8 ? bits : 8, type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (bits <= 8) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (page.DpiX() > 0 || page.DpiY() > 0) {
    // A missing axis borrows the other's value: 300 by 0 is written as 300 by 300.
    const int x = page.DpiX() > 0 ? page.DpiX() : page.DpiY();
    const int y = page.DpiY() > 0 ? page.DpiY() : page.DpiX();
    png_set_pHYs(png, info, DpiToPixelsPerMetre(x), DpiToPixelsPerMetre(y), PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

TImageResult EncodePng(const TPageImage& page, std::string& bytes) {
  bytes.clear();
  if (page.Empty()) {
    return TImageResult::Failure("A PNG file cannot hold an empty page of " +
                                 std::to_string(page.Width()) + " x " +
                                 std::to_string(page.Height()) + ".");
  }
  // The palette up to the highest index the page uses: PNG wants no more entries than needed.
  std::vector<png_color> palette;
  if (page.HasPalette()) {
    // Indices keep their values, so a page that uses only 0 and 3 still gets four entries, and a
    // page of zeros gets one. The search stops at 255, the highest index possible.
    int highest = 0;
    for (int y = 0; y < page.Height() && highest < 255; ++y) {
      for (int x = 0; x < page.Width(); ++x) highest = std::max<int>(highest, page.Index(x, y));
    }
    for (int i = 0; i <= highest; ++i) {
      const TRgb c = page.Palette()[static_cast<size_t>(i)];
      palette.push_back({c.R, c.G, c.B});
    }
  }
  std::vector<png_bytep> rows(static_cast<size_t>(page.Height()));
  for (int y = 0; y < page.Height(); ++y) rows[static_cast<size_t>(y)] = const_cast<png_bytep>(page.Row(y));
  TPngJob job;
  job.Out = &bytes;
  if (!Write(page, palette, rows.data(), job)) {
    // An error may come after part of the file was appended, so the fragment is dropped.
    bytes.clear();
    return TImageResult::Failure("The page could not be written as PNG (" + job.Error +
                                 "). Try another format, and report the message.");
  }
  return {};
}

TImageResult SavePngFile(const TPageImage& page, const std::filesystem::path& path) {
  std::string bytes;
  if (TImageResult r = EncodePng(page, bytes); !r) return r;
  return WriteImageFile(path, bytes);
}

}  // namespace lumet
