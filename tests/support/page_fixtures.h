// BMP pages written by an independent writer (a few lines of Python struct), and the pixels they
// hold, so a test can check every pixel a loader returns. Pixel (x, y), top row 0:
//   24/32 bits: FixtureColour(x, y), and FixtureAlpha(x, y) in the fourth byte when alpha is on;
//   1, 4, 8 bits: index FixtureIndex(x, y, bits) into a palette whose entry i is
//   FixturePaletteEntry(i) for the first `coloursUsed` entries (all of them when 0).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/page_image.h"
#include "test_support.h"

namespace lumet::test {

inline TRgb FixtureColour(int x, int y) {
  return {static_cast<uint8_t>((x * 37 + y * 11) & 255),
          static_cast<uint8_t>((x * 5 + y * 71 + 3) & 255),
          static_cast<uint8_t>((x * 17 + y * 29 + 7) & 255)};
}
inline uint8_t FixtureAlpha(int x, int y) { return static_cast<uint8_t>((x * 13 + y * 7 + 1) & 255); }
inline uint8_t FixtureIndex(int x, int y, int bits) {
  return static_cast<uint8_t>((x * 3 + y * 5) % (1 << bits));
}
inline TRgb FixturePaletteEntry(int i) {
  return {static_cast<uint8_t>((i * 53 + 1) & 255), static_cast<uint8_t>((i * 97 + 2) & 255),
          static_cast<uint8_t>((i * 29 + 3) & 255)};
}

// Sets pixel (x, y) of a 24- or 32-bit page.
inline void SetColour(TPageImage& page, int x, int y, TRgb c, uint8_t alpha = 255) {
  uint8_t* p = page.Row(y) + x * (page.BitsPerPixel() / 8);
  p[0] = c.R;
  p[1] = c.G;
  p[2] = c.B;
  if (page.BitsPerPixel() == 32) p[3] = alpha;
}

struct TBmpLayout {
  std::string Name;
  int Width = 3;
  int Height = 2;
  int Bits = 24;
  int Header = 40;          // 12, 40, 108 or 124 bytes
  bool TopDown = false;
  int Compression = 0;      // 0 BI_RGB, 3 BI_BITFIELDS
  bool SwappedMasks = false;  // bit fields R, G, B, A from the high byte down instead of A, R, G, B
  bool Alpha = false;       // the fourth byte of a 32-bit pixel holds FixtureAlpha, else 0
  int PixelsPerMetre = 0;
  uint32_t ColoursUsed = 0;
};

// Writes every layout as <dir>/<name>.bmp.
inline void WriteBmpFixtures(const std::filesystem::path& dir, const std::vector<TBmpLayout>& layouts) {
  static const char* const WRITER = R"(
import struct, sys, os
out = sys.argv[1]
for layout in sys.argv[2:]:
    name, w, h, bits, hdr, top, comp, swapped, alpha, ppm, used = layout.split()
    w, h, bits, hdr, top, comp, swapped, alpha, ppm, used = map(int, (w, h, bits, hdr, top, comp, swapped, alpha, ppm, used))
    colour = lambda x, y: ((x*37 + y*11) & 255, (x*5 + y*71 + 3) & 255, (x*17 + y*29 + 7) & 255)
    a = lambda x, y: ((x*13 + y*7 + 1) & 255) if alpha else 0
    rows = []
    for y in range(h):
        row = bytearray()
        if bits <= 8:
            acc, n = 0, 0
            for x in range(w):
                acc, n = (acc << bits) | ((x*3 + y*5) % (1 << bits)), n + bits
                if n == 8:
                    row.append(acc); acc, n = 0, 0
            if n:
                row.append(acc << (8 - n))
        for x in range(w):
            r, g, b = colour(x, y)
            if bits == 24:
                row += bytes((b, g, r))
            elif bits == 32:
                px = (r << 24 | g << 16 | b << 8 | a(x, y)) if swapped else (a(x, y) << 24 | r << 16 | g << 8 | b)
                row += struct.pack('<I', px)
        row += bytes(-len(row) % 4)
        rows.append(bytes(row))
    if not top:
        rows.reverse()
    pixels = b''.join(rows)
    masks = (0xFF000000, 0xFF0000, 0xFF00, 0xFF) if swapped else (0xFF0000, 0xFF00, 0xFF, 0xFF000000)
    if hdr == 12:
        info = struct.pack('<IHHHH', 12, w, h, 1, bits)
    else:
        info = struct.pack('<IiiHHIIiiII', hdr, w, -h if top else h, 1, bits, comp, len(pixels), ppm, ppm, used, 0)
        if hdr >= 108:
            info += struct.pack('<IIII', *masks) + struct.pack('<I', 0x73524742) + bytes(48)
            info += bytes(hdr - len(info))
        elif comp == 3:
            info += struct.pack('<III', *masks[:3])
    table = b''
    if bits <= 8:
        count = (1 << bits) if (used == 0 or hdr == 12) else used
        for i in range(count):
            e = bytes((((i*29 + 3) & 255), ((i*97 + 2) & 255), ((i*53 + 1) & 255)))
            table += e if hdr == 12 else e + b'\0'
    offset = 14 + len(info) + len(table)
    data = struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset) + info + table + pixels
    with open(os.path.join(out, name + '.bmp'), 'wb') as f:
        f.write(data)
)";
  std::vector<std::string> args{dir.string()};
  for (const TBmpLayout& s : layouts) {
    args.push_back(s.Name + " " + std::to_string(s.Width) + " " + std::to_string(s.Height) + " " +
                   std::to_string(s.Bits) + " " + std::to_string(s.Header) + " " +
                   std::to_string(s.TopDown) + " " + std::to_string(s.Compression) + " " +
                   std::to_string(s.SwappedMasks) + " " + std::to_string(s.Alpha) + " " +
                   std::to_string(s.PixelsPerMetre) + " " + std::to_string(s.ColoursUsed));
  }
  RunPython(WRITER, args);
}

}  // namespace lumet::test
