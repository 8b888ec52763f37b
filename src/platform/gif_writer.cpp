#include "platform/gif_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/page_depth.h"

namespace lumet {

namespace {

constexpr int MAX_CODE = 4095;  // the last code 12 bits can name

// Packs codes least significant bit first into sub-blocks of at most 255 bytes.
class TCodeWriter {
 public:
  explicit TCodeWriter(std::string& out) : FOut(out) {}

  void Put(int code, int bits) {
    FAccumulator |= static_cast<uint32_t>(code) << FCount;
    FCount += bits;
    while (FCount >= 8) {
      Byte(static_cast<uint8_t>(FAccumulator & 0xFF));
      FAccumulator >>= 8;
      FCount -= 8;
    }
  }
  // Writes the bits still held, the last sub-block and the block terminator.
  void Finish() {
    if (FCount > 0) Byte(static_cast<uint8_t>(FAccumulator & 0xFF));
    FAccumulator = 0;
    FCount = 0;
    if (FBlockLength > 0) EmitBlock();
    FOut.push_back('\0');
  }

 private:
  void Byte(uint8_t b) {
    FBlock[FBlockLength++] = b;
    if (FBlockLength == 255) EmitBlock();
  }
  void EmitBlock() {
    FOut.push_back(static_cast<char>(FBlockLength));
    FOut.append(reinterpret_cast<const char*>(FBlock.data()), FBlockLength);
    FBlockLength = 0;
  }

  std::string& FOut;
  uint32_t FAccumulator = 0;
  int FCount = 0;
  std::array<uint8_t, 255> FBlock{};
  size_t FBlockLength = 0;
};

// The LZW string table as an open-addressed hash of (prefix code, next index) keys; its size, a
// prime above the 4096 codes, keeps probes short, and clearing it costs little.
class TLzwTable {
 public:
  TLzwTable() { Clear(); }
  void Clear() { FKeys.fill(EMPTY); }
  // The code of `key`, or -1; `slot` is where the key belongs when it is absent.
  int Find(uint32_t key, size_t& slot) const {
    slot = (key * 2654435761u) % SIZE;
    while (FKeys[slot] != EMPTY) {
      if (FKeys[slot] == key) return FCodes[slot];
      slot = slot + 1 == SIZE ? 0 : slot + 1;
    }
    return -1;
  }
  void Insert(size_t slot, uint32_t key, int code) {
    FKeys[slot] = key;
    FCodes[slot] = static_cast<int16_t>(code);
  }

 private:
  static constexpr size_t SIZE = 5003;
  static constexpr uint32_t EMPTY = 0xFFFFFFFF;
  std::array<uint32_t, SIZE> FKeys{};
  std::array<int16_t, SIZE> FCodes{};
};

void PutU16(std::string& s, int v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Compress(const TPageImage& page, int minCodeSize, std::string& out) {
  const int clear = 1 << minCodeSize;
  const int end = clear + 1;
  int codeBits = minCodeSize + 1;
  int nextCode = end + 1;
  int widthLimit = 1 << codeBits;  // the first code that needs one bit more
  TLzwTable table;
  TCodeWriter writer(out);
  // A code is written at the current width; the width grows once the next free code no longer
  // fits, which is the moment a decoder (one code behind) grows its own.
  auto put = [&](int code) {
    writer.Put(code, codeBits);
    if (nextCode >= widthLimit && code <= MAX_CODE && codeBits < 12) {
      ++codeBits;
      widthLimit = 1 << codeBits;
    }
  };
  put(clear);
  int current = -1;
  for (int y = 0; y < page.Height(); ++y) {
    for (int x = 0; x < page.Width(); ++x) {
      const int pixel = page.Index(x, y);
      if (current < 0) {
        current = pixel;
        continue;
      }
      const uint32_t key = (static_cast<uint32_t>(current) << 8) | static_cast<uint32_t>(pixel);
      size_t slot = 0;
      const int found = table.Find(key, slot);
      if (found >= 0) {
        current = found;
        continue;
      }
      put(current);
      current = pixel;
      if (nextCode >= MAX_CODE) {
        // The table is full: start afresh, at the narrowest width, as the decoder will.
        put(clear);
        nextCode = end + 1;
        codeBits = minCodeSize + 1;
        widthLimit = 1 << codeBits;
        table.Clear();
      } else {
        table.Insert(slot, key, nextCode++);
      }
    }
  }
  if (current >= 0) put(current);
  put(end);
  writer.Finish();
}

}  // namespace

TImageResult EncodeGif(const TPageImage& source, std::string& bytes) {
  bytes.clear();
  if (source.Width() > 65535 || source.Height() > 65535) {
    return TImageResult::Failure("A GIF file cannot hold a page of " +
                                 std::to_string(source.Width()) + " x " +
                                 std::to_string(source.Height()) +
                                 " (a side over 65535 pixels): choose PNG or TIFF.");
  }
  TPageImage reduced;
  const TPageImage& page = source.HasPalette() ? source : (reduced = ReduceTo8(source));
  const int bits = page.BitsPerPixel();
  bytes.append("GIF89a");
  PutU16(bytes, page.Width());
  PutU16(bytes, page.Height());
  // Global colour table of 2^bits entries, 8 bits of colour resolution.
  bytes.push_back(static_cast<char>(0x80 | (7 << 4) | (bits - 1)));
  bytes.push_back('\0');  // background colour index
  bytes.push_back('\0');  // no aspect ratio
  for (const TRgb& c : page.Palette()) {
    bytes.push_back(static_cast<char>(c.R));
    bytes.push_back(static_cast<char>(c.G));
    bytes.push_back(static_cast<char>(c.B));
  }
  bytes.push_back(',');
  PutU16(bytes, 0);
  PutU16(bytes, 0);
  PutU16(bytes, page.Width());
  PutU16(bytes, page.Height());
  bytes.push_back('\0');  // no local table, not interlaced
  // Codes for a 1-bit page still start at 2 bits: a minimum code size of 1 is not valid GIF.
  const int minCodeSize = std::max(2, bits);
  bytes.push_back(static_cast<char>(minCodeSize));
  Compress(page, minCodeSize, bytes);
  bytes.push_back(';');
  return {};
}

TImageResult SaveGifFile(const TPageImage& page, const std::filesystem::path& path) {
  std::string bytes;
  if (TImageResult r = EncodeGif(page, bytes); !r) return r;
  return WriteImageFile(path, bytes);
}

}  // namespace lumet
