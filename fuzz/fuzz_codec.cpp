// Arbitrary announces and chunks into the printer-side decoder. The first four bytes are the
// announced width and height (any 16-bit value, as a peer could send); then each chunk is a
// control byte (bit 7: send the previous chunk again, bits 0-6: length) and its bytes.
// For images small enough, the decoded plate must survive a trip through the encoder, whose
// bytes must equal those of the plain pixel-by-pixel encoder below.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <vector>

#include "printdata/image_converter.h"

namespace {

// The row code one pixel at a time, as simply as it can be said.
std::vector<uint8_t> PlainEncode(const lumet::TFastBitmap& plate, int w, int h) {
  std::vector<uint8_t> out;
  for (int y = 0; y < h && w > 0; ++y) {
    const uint8_t* row = plate.Row(y);
    bool run = true;
    int count = 1, bit = 7;
    uint8_t prev = row[0] ? 1 : 0, ob = 0;
    for (int x = 1; x < w; ++x) {
      const uint8_t p = row[x] ? 1 : 0;
      if (!run) {
        if (--bit < 0) {
          out.push_back(ob);
          run = true, prev = p, count = 1, bit = 7, ob = 0;
        } else if (p) {
          ob |= static_cast<uint8_t>(1 << bit);
        }
      } else if (p == prev) {
        if (++count == 64) {
          out.push_back(prev ? 0xFF : 0xBF);
          count = 1;
        }
      } else if (count == 1) {
        run = false, count = 0, bit = 5;
        ob = static_cast<uint8_t>((prev ? 0x40 : 0) | (p ? 0x20 : 0));
      } else {
        out.push_back(static_cast<uint8_t>((prev ? 0xC0 : 0x80) + count));
        count = 1, bit = 7, prev = p;
      }
    }
    out.push_back(run ? static_cast<uint8_t>((prev ? 0xC0 : 0x80) + count) : ob);
  }
  return out;
}

}  // namespace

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
    const std::vector<uint8_t> plain = PlainEncode(printer.FBitmapBytes, w, h);
    if (plain.size() != static_cast<size_t>(printer.FCompressedLen) ||
        !std::equal(plain.begin(), plain.end(), printer.CompressedData())) {
      std::abort();
    }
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
