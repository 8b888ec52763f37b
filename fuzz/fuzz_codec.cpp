// Arbitrary announces and chunks into the printer-side decoder. The first four bytes are the
// announced width and height (any 16-bit value, as a peer could send); then each chunk is a
// control byte (bit 7: send the previous chunk again, bits 0-6: length) and its bytes.
// For images small enough, the decoded plate must survive a trip through the encoder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "printdata/image_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumet::TImageConverter printer;
  static lumet::TImageConverter again;
  if (size < 4) return 0;
  const int w = data[0] | (data[1] << 8);
  const int h = data[2] | (data[3] << 8);
  printer.DecompStreamInit(w, h, 0, static_cast<int>(size));
  size_t i = 4;
  int num = 0;
  const uint8_t* prev = nullptr;
  int prevLen = 0;
  while (i < size) {
    const uint8_t ctl = data[i++];
    if ((ctl & 0x80) && prev != nullptr) {
      printer.DecompStreamChunk(num, prev, prevLen);
      continue;
    }
    const int len = static_cast<int>(std::min<size_t>(ctl & 0x7F, size - i));
    printer.DecompStreamChunk(++num, data + i, len);
    prev = data + i;
    prevLen = len;
    i += static_cast<size_t>(len);
  }
  for (int k = 0; k < 8; ++k) printer.DecompressByte(data[k % size]);

  if (w > 0 && h > 0 && w <= 300 && h <= 300) {
    // Rows the stream did not reach stay empty, so the plate is exactly the image.
    const int lastRow = std::min(printer.FActYY, h - 1);
    for (int y = 0; y <= lastRow + 1 && y < lumet::PLATE_HEIGHT; ++y) {
      const uint8_t* row = printer.FBitmapBytes.Row(y);
      for (int x = 0; x < lumet::PLATE_WIDTH; ++x) {
        if (row[x] > 1 || (row[x] != 0 && (x >= w || y >= h))) std::abort();
      }
    }
    printer.FImgWidth = w;
    printer.FImgHeight = h;
    printer.Compress();
    again.DecompStreamInit(w, h, 0, printer.FCompressedLen);
    again.DecompStreamChunk(0, printer.CompressedData(), printer.FCompressedLen);
    if (again.FActYY != h || again.FActXX != 0) std::abort();
    for (int y = 0; y < h; ++y) {
      if (std::memcmp(printer.FBitmapBytes.Row(y), again.FBitmapBytes.Row(y),
                      static_cast<size_t>(w)) != 0) {
        std::abort();
      }
    }
  }
  return 0;
}
