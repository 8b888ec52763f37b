/*
 * Encodes a page as JPEG in memory, then passes the bytes to the file writer. EncodeJpeg checks
 * the size, brings the pixels to a layout libjpeg accepts and builds the row pointers; Write makes
 * the libjpeg calls. A libjpeg error formats its text into TJpegError and jumps back into Write,
 * which returns false, so objects with destructors stay in EncodeJpeg, outside the jump.
 */
#include "spoolconv/jpeg_file.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <vector>

#include "platform/page_depth.h"
#include "spoolconv/image_kit.h"

namespace lumet {

namespace {

struct TJpegError {
  jpeg_error_mgr Manager;  // first, so libjpeg's pointer to it is a pointer to the whole
  jmp_buf Jump;
  char Text[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler does not return. The text is saved before the jump, because
// Write then destroys `cinfo`.
void OnError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<TJpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->Text);
  longjmp(e->Jump, 1);
}

// Unlike OnError this returns, so encoding goes on after a warning.
void OnMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  ImageKitMessage(std::string("libjpeg: ") + text);
}

// The libjpeg calls, apart from anything with a destructor: libjpeg leaves through longjmp.
// `rows` are RGB, or RGBX when `fourBytes`. The output buffer is libjpeg's, freed by the caller.
bool Write(const TPageImage& page, JSAMPROW* rows, bool fourBytes, TJpegError& error,
           unsigned char** out, unsigned long* size) {
  jpeg_compress_struct cinfo;
  cinfo.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = OnError;
  error.Manager.output_message = OnMessage;
  // Set before the first libjpeg call that can fail, so OnError has a valid place to jump to.
  if (setjmp(error.Jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, size);
  cinfo.image_width = static_cast<JDIMENSION>(page.Width());
  cinfo.image_height = static_cast<JDIMENSION>(page.Height());
  cinfo.input_components = fourBytes ? 4 : 3;
#ifdef JCS_EXTENSIONS
  cinfo.in_color_space = fourBytes ? JCS_EXT_RGBX : JCS_RGB;
#else
  cinfo.in_color_space = JCS_RGB;
#endif
  // The defaults depend on the input colour space set above, and they reset the quality, so
  // jpeg_set_quality has to follow.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  if (page.DpiX() > 0 || page.DpiY() > 0) {
    // A missing resolution is taken from the other axis: 300 by 0 is written as 300 by 300. The
    // cap fits the 16-bit JFIF fields.
    const int x = page.DpiX() > 0 ? page.DpiX() : page.DpiY();
    const int y = page.DpiY() > 0 ? page.DpiY() : page.DpiX();
    cinfo.density_unit = 1;  // dots per inch
    cinfo.X_density = static_cast<UINT16>(std::min(x, 65535));
    cinfo.Y_density = static_cast<UINT16>(std::min(y, 65535));
  }
  jpeg_start_compress(&cinfo, TRUE);
  // libjpeg may take fewer rows than offered; next_scanline tells how far it got.
  while (cinfo.next_scanline < cinfo.image_height) {
    jpeg_write_scanlines(&cinfo, rows + cinfo.next_scanline, cinfo.image_height - cinfo.next_scanline);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

TImageResult EncodeJpeg(const TPageImage& source, std::string& bytes) {
  bytes.clear();
  // 65500 is libjpeg's own limit for a side.
  if (source.Empty() || source.Width() > 65500 || source.Height() > 65500) {
    return TImageResult::Failure("A JPEG file cannot hold a page of " +
                                 std::to_string(source.Width()) + " x " +
                                 std::to_string(source.Height()) +
                                 " (each side 1 to 65500 pixels): choose PNG or TIFF.");
  }
  TPageImage converted;
  bool fourBytes = false;
  // Points at the source or at `converted`, which must live until Write returns because the rows
  // point into its pixels.
  const TPageImage* page = &source;
  if (source.BitsPerPixel() < 24) {
    converted = RaiseTo24(source);
    page = &converted;
  } else if (source.BitsPerPixel() == 32) {
#ifdef JCS_EXTENSIONS
    fourBytes = true;  // libjpeg-turbo skips the fourth byte itself
#else
    converted = RaiseTo24(source);
    page = &converted;
#endif
  }
  std::vector<JSAMPROW> rows(static_cast<size_t>(page->Height()));
  for (int y = 0; y < page->Height(); ++y) {
    // libjpeg's row type is not const, but compression only reads the pixels.
    rows[static_cast<size_t>(y)] = const_cast<JSAMPROW>(page->Row(y));
  }
  TJpegError error{};
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const bool ok = Write(*page, rows.data(), fourBytes, error, &out, &size);
  if (ok) bytes.assign(reinterpret_cast<const char*>(out), size);
  std::free(out);
  if (!ok) {
    ImageKitMessage(std::string("libjpeg: ") + error.Text);
    return TImageResult::Failure(std::string("The page could not be written as JPEG (") +
                                 error.Text + "). Try another format, and report the message.");
  }
  return {};
}

TImageResult SaveJpegFile(const TPageImage& page, const std::filesystem::path& path) {
  std::string bytes;
  // A page that fails to encode returns here, before `path` is touched.
  if (TImageResult r = EncodeJpeg(page, bytes); !r) return r;
  return WriteImageFile(path, bytes);
}

}  // namespace lumet
