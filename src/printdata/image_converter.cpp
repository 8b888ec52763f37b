#include "printdata/image_converter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <ostream>
#include <random>

namespace lumet {

namespace {

// Whole-word helpers: eight plate bytes at a time, any non-zero byte counting as ink.
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr uint64_t kHigh = 0x8080808080808080ULL;

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// 0x80 in every byte of v that is not zero, 0 elsewhere.
inline uint64_t InkMask(uint64_t v) { return (((v & kLow7) + kLow7) | v) & kHigh; }

// Index (0..7, in memory order) of the first byte whose high bit is set in a non-zero mask.
inline int FirstMarkedByte(uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return std::countr_zero(mask) >> 3;
  } else {
    return std::countl_zero(mask) >> 3;
  }
}

// End of the run of pixels equal in ink to `ink` that starts at column i (i itself included).
inline int RunEnd(const uint8_t* row, int i, int w, bool ink) {
  int j = i + 1;
  const uint64_t want = ink ? kHigh : 0;
  while (j + 8 <= w) {
    const uint64_t diff = InkMask(Load64(row + j)) ^ want;
    if (diff != 0) return j + FirstMarkedByte(diff);
    j += 8;
  }
  while (j < w && (row[j] != 0) == ink) ++j;
  return j;
}

// The literal code of the seven pixels from column k (pixels past the row's end are empty).
inline uint8_t LiteralAt(const uint8_t* row, int k, int w) {
  if (std::endian::native == std::endian::little && k + 8 <= w) {
    const uint64_t m = InkMask(Load64(row + k)) >> 7;  // bit 8*j set for inked byte j
    // The multiply gathers bit 8*j of m into bit 63 - j, so the first pixel lands on bit 6
    // after the shift and the eighth falls off.
    return static_cast<uint8_t>(((m * 0x8040201008040201ULL) >> 57) & 0x7F);
  }
  uint8_t out = 0;
  for (int b = 0; b < 7 && k + b < w; ++b) {
    if (row[k + b] != 0) out |= static_cast<uint8_t>(0x40 >> b);
  }
  return out;
}

// A row's code: runs of equal pixels go out 63 at a time; a run that is a single pixel starts
// a literal of the seven pixels from it, whatever they hold, after which a new run begins.
// Returns the end of the written bytes; at most w / 2 + 1 of them for a row of w pixels.
uint8_t* EncodeRow(const uint8_t* row, int w, uint8_t* out) {
  int i = 0;
  while (i < w) {
    const bool ink = row[i] != 0;
    const int j = RunEnd(row, i, w, ink);
    int len = j - i;
    const uint8_t runCode = ink ? 0xC0 : 0x80;
    while (len > 63) {
      *out++ = runCode | 63;
      len -= 63;
    }
    if (j == w || len > 1) {
      *out++ = static_cast<uint8_t>(runCode | len);
      i = j;
      continue;
    }
    // A lone pixel followed by a different one.
    *out++ = LiteralAt(row, j - 1, w);
    i = j - 1 + 7;
  }
  return out;
}

// Pixels of a literal code, leftmost first.
struct LiteralTable {
  std::array<std::array<uint8_t, 8>, 128> pixels{};
  constexpr LiteralTable() {
    for (int c = 0; c < 128; ++c) {
      for (int b = 0; b < 7; ++b) pixels[c][b] = static_cast<uint8_t>((c >> (6 - b)) & 1);
    }
  }
};
constexpr LiteralTable kLiterals;

// Where decoded pixels go: rows of `stride` bytes, columns below writeWidth and rows below
// rowLimit only.
struct DecodeTarget {
  uint8_t* base;
  size_t stride;
  int writeWidth;
  int rowLimit;
};

struct DecodePos {
  int x;
  int y;
};

inline void DecodeOne(uint8_t b, int width, const DecodeTarget& t, DecodePos& p) {
  if (p.x >= width) {  // only on an empty row: the byte ends it and is dropped
    ++p.y;
    p.x = 0;
    return;
  }
  const int room = width - p.x;
  const int n = (b & 0x80) ? (b & 0x3F) : 7;
  const int m = n < room ? n : room;
  const int writable = std::min(p.x + m, t.writeWidth) - p.x;
  if (writable > 0) {
    uint8_t* dst = t.base + static_cast<size_t>(p.y) * t.stride + p.x;
    if (b & 0x80) {
      std::memset(dst, (b >> 6) & 1, static_cast<size_t>(writable));
    } else if (writable == 7) {
      std::memcpy(dst, kLiterals.pixels[b].data(), 7);
    } else {
      std::memcpy(dst, kLiterals.pixels[b].data(), static_cast<size_t>(writable));
    }
  }
  p.x += m;
  if (p.x >= width) {
    ++p.y;
    p.x = 0;
  }
}

}  // namespace

uint16_t GreyValue16(uint8_t r, uint8_t g, uint8_t b) {
  const uint32_t sum = 299u * (r * 257u) + 587u * (g * 257u) + 114u * (b * 257u);
  return static_cast<uint16_t>((sum + 500u) / 1000u);
}

TImageConverter::TImageConverter(PictureLoader* loader) : FPictureLoader(loader) {
  FBitmapBytes.SetSize(FPlateWidth, FPlateHeight);
}

void TImageConverter::ClearImage() {
  FImgWidth = 0;
  FImgHeight = 0;
  FBitmapBytes.Clear();
  FIsCompressed = false;
  FCompressedLen = 0;
  FTotChunks = 0;
  FChunkToSend = 0;
}

bool TImageConverter::LoadFromFile(const std::string& fileName, const std::string& filters,
                                   std::string* error) {
  ClearImage();
  std::string why;
  if (FPictureLoader == nullptr) {
    why = "no picture loader";
  } else if (FPictureLoader->Load(fileName, FPlateWidth, FPlateHeight, FPicture, why)) {
    const int w = std::clamp(FPicture.Width, 0, FPlateWidth);
    const int h = std::clamp(FPicture.Height, 0, FPlateHeight);
    if (FPicture.Width >= 0 && FPicture.Height >= 0 &&
        FPicture.Pixels.size() >= static_cast<size_t>(FPicture.Width) *
                                       static_cast<size_t>(FPicture.Height) * 3) {
      for (int y = 0; y < h; ++y) {
        uint8_t* dst = FBitmapBytes.Row(y);
        for (int x = 0; x < w; ++x) {
          const uint8_t* px = FPicture.Pixel(x, y);
          dst[x] = GreyValue16(px[0], px[1], px[2]) < INK_GREY_LIMIT ? 1 : 0;
        }
      }
      FImgWidth = w;
      FImgHeight = h;
      return true;
    }
    why = "picture loader gave too few pixels";
    FBitmapBytes.Clear();
  }
  if (error != nullptr) *error = why.empty() ? "cannot read picture" : why;
  return false;
}

void TImageConverter::Compress() {
  // The host never holds an image larger than the plate; keep the encoder inside it even if
  // someone set the size by hand.
  FImgWidth = std::clamp(FImgWidth, 0, FPlateWidth);
  FImgHeight = std::clamp(FImgHeight, 0, FPlateHeight);
  FIsCompressed = true;
  FCompressedLen = 0;
  // A zero-sized image has no rows worth a byte: its stream is empty.
  if (FImgWidth == 0 || FImgHeight == 0) return;
  const size_t need = static_cast<size_t>(FImgHeight) * (static_cast<size_t>(FImgWidth) / 2 + 1);
  if (need > FCompressedCap) {
    FCompressedBmp.reset(new uint8_t[need]);  // left untouched until written
    FCompressedCap = need;
  }
  uint8_t* const start = FCompressedBmp.get();
  uint8_t* out = start;
  for (int y = 0; y < FImgHeight; ++y) out = EncodeRow(FBitmapBytes.Row(y), FImgWidth, out);
  FCompressedLen = static_cast<int>(out - start);
}

void TImageConverter::GetTransferData(int& width, int& height, int& chunks, int& length) {
  if (!FIsCompressed) Compress();
  width = FImgWidth;
  height = FImgHeight;
  FTotChunks = FCompressedLen / CHUNK_COUNT_BYTES + (FCompressedLen % CHUNK_COUNT_BYTES ? 1 : 0);
  chunks = FTotChunks;
  length = FCompressedLen;
  FChunkToSend = 0;
}

void TImageConverter::GetTransferChunk(int& chunkNum, std::vector<uint8_t>& data, bool& done) {
  chunkNum = FChunkToSend;
  if (FChunkToSend >= FTotChunks) {
    data.clear();
    done = true;
    return;
  }
  const size_t len = static_cast<size_t>(FCompressedLen);
  const size_t from = std::min(static_cast<size_t>(FChunkToSend) * CHUNK_SLICE_BYTES, len);
  const size_t to = std::min(from + CHUNK_SLICE_BYTES, len);
  data.assign(FCompressedBmp.get() + from, FCompressedBmp.get() + to);
  ++FChunkToSend;
  done = false;
}

int TImageConverter::DecodeRowLimit() const { return std::min(FImgHeight, FPlateHeight); }

void TImageConverter::DecompStreamInit(int width, int height, int chunks, int length) {
  FImgWidth = std::max(width, 0);
  FImgHeight = std::max(height, 0);
  FTotChunks = chunks;
  FTotStreamBytes = length;
  FPrevXX = FPrevYY = FActXX = FActYY = 0;
  FChunkNum = -1;
  FBitmapBytes.Clear();
}

void TImageConverter::DecompStreamChunk(int chunkNum, const uint8_t* bytes, int count) {
  if (chunkNum == FChunkNum) {
    FActXX = FPrevXX;
    FActYY = FPrevYY;
  } else {
    FChunkNum = chunkNum;
    FPrevXX = FActXX;
    FPrevYY = FActYY;
  }
  if (bytes == nullptr || count <= 0) return;
  const DecodeTarget target{FBitmapBytes.Pixels(), static_cast<size_t>(FPlateWidth),
                            FPlateWidth, DecodeRowLimit()};
  DecodePos pos{FActXX, FActYY};
  for (int i = 0; i < count && pos.y < target.rowLimit; ++i) {
    DecodeOne(bytes[i], FImgWidth, target, pos);
  }
  FActXX = pos.x;
  FActYY = pos.y;
}

void TImageConverter::DecompressByte(uint8_t b) {
  const DecodeTarget target{FBitmapBytes.Pixels(), static_cast<size_t>(FPlateWidth),
                            FPlateWidth, DecodeRowLimit()};
  if (FActYY >= target.rowLimit) return;  // past the last row: nothing changes
  DecodePos pos{FActXX, FActYY};
  DecodeOne(b, FImgWidth, target, pos);
  FActXX = pos.x;
  FActYY = pos.y;
}

int TImageConverter::Decompress(std::ostream& out) {
  const int w = FImgWidth;
  const int h = FImgHeight;
  if (!FDecompBmp) FDecompBmp = std::make_unique<TFastBitmap>();
  FDecompBmp->SetSize(w, h);
  FDecompBmp->Clear();
  int errors = 0;
  // Deliberately the plain pixel-by-pixel reading of the stream, so the test checks the
  // encoder against something other than the fast decoder.
  int x = 0;
  int y = 0;
  int i = 0;
  for (; i < FCompressedLen && y < h; ++i) {
    const uint8_t b = FCompressedBmp[i];
    const int n = (b & 0x80) ? (b & 0x3F) : 7;
    for (int k = 0; k < n; ++k) {
      if (x >= w) {
        ++y;
        x = 0;
        break;
      }
      const uint8_t v = (b & 0x80) ? ((b >> 6) & 1) : ((b >> (6 - k)) & 1);
      FDecompBmp->At(x, y) = v;
      if (v != (FBitmapBytes.At(x, y) != 0 ? 1 : 0)) {
        out << "Bits Error at " << x << " " << y << "\n";
        ++errors;
      }
      ++x;
    }
    if (x >= w) {
      ++y;
      x = 0;
    }
  }
  if (i < FCompressedLen || y < h) {
    out << "Stream Error at " << x << " " << y << "\n";
    ++errors;
  }
  for (int yy = 0; yy < h; ++yy) {
    for (int xx = 0; xx < w; ++xx) {
      if (FDecompBmp->At(xx, yy) != (FBitmapBytes.At(xx, yy) != 0 ? 1 : 0)) {
        out << "\tError at " << xx << " " << yy << "\n";
        ++errors;
      }
    }
  }
  if (errors != 0) {
    out << errors << "\n";
  } else {
    out << "\nCompare Ok\n";
  }
  return errors;
}

int TImageConverter::Test(std::ostream& out, uint32_t seed) {
  FImgWidth = 1000;
  FImgHeight = 1000;
  FBitmapBytes.Clear();
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> coord(0, 999);
  for (int i = 0; i < 220000; ++i) {
    const int x = coord(rng);
    const int y = coord(rng);
    FBitmapBytes.At(x, y) = 1;
  }
  Compress();
  return Decompress(out);
}

}  // namespace lumet
