#include "printdata/image_converter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <ostream>
#include <random>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumet {

namespace {

// The encoder works on the row packed to bits (bit k of word j is pixel 64 j + k), so that
// runs are found a word at a time and the choice between a run and a literal needs no
// unpredictable branch on textured pages.

#if defined(__SSE2__)
// Ink bits of 64 pixels: bytes equal to zero are compared out sixteen at a time.
inline uint64_t Gather64(const uint8_t* p) {
  const __m128i zero = _mm_setzero_si128();
  // Most of a page is blank: one test settles 64 empty pixels.
  const __m128i any = _mm_or_si128(
      _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))),
      _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48))));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) == 0xFFFF) return 0;
  uint64_t empty = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    empty |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))))
             << (16 * k);
  }
  return ~empty;
}
#else
inline uint64_t Gather64(const uint8_t* p) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  uint64_t out = 0;
  for (int k = 0; k < 8; ++k) {
    uint8_t bits = 0;
    if constexpr (std::endian::native == std::endian::little) {
      uint64_t v;
      std::memcpy(&v, p + 8 * k, sizeof v);
      const uint64_t m = ((((v & kLow7) + kLow7) | v) & kHigh) >> 7;  // bit 8 i: byte i inked
      // The multiply gathers bit 8 i into bit 56 + i.
      bits = static_cast<uint8_t>((m * 0x0102040810204080ULL) >> 56);
    } else {
      for (int i = 0; i < 8; ++i) bits |= static_cast<uint8_t>((p[8 * k + i] != 0) << i);
    }
    out |= static_cast<uint64_t>(bits) << (8 * k);
  }
  return out;
}
#endif

// Packs w pixels into words; the bits past the row's end, and two words more, are zero, so a
// literal near the end is padded with empty pixels as the code wants.
void PackRow(const uint8_t* row, int w, uint64_t* words) {
  const int full = w / 64;
  for (int j = 0; j < full; ++j) words[j] = Gather64(row + 64 * j);
  const int rest = w - 64 * full;
  words[full] = 0;
  words[full + 1] = 0;
  if (rest > 0) {
    uint8_t tail[64] = {};
    std::memcpy(tail, row + 64 * full, static_cast<size_t>(rest));
    words[full] = Gather64(tail);
  }
}

// 64 pixels from pixel p on (bit 0 is pixel p).
inline uint64_t Window(const uint64_t* words, int p) {
  const int k = p >> 6;
  const int s = p & 63;
  return (words[k] >> s) | ((words[k + 1] << 1) << (63 - s));
}

// Literal codes put the first pixel in bit 6: the seven low bits of a window, reversed.
struct Reverse7Table {
  std::array<uint8_t, 128> code{};
  constexpr Reverse7Table() {
    for (int m = 0; m < 128; ++m) {
      uint8_t c = 0;
      for (int b = 0; b < 7; ++b) c |= static_cast<uint8_t>(((m >> b) & 1) << (6 - b));
      code[m] = c;
    }
  }
};
constexpr Reverse7Table kReverse7;

// Length of the run of pixels equal to v that starts at pixel i, cut at the row's end.
inline int RunLength(const uint64_t* words, int i, int w, uint64_t v) {
  const uint64_t want = 0 - v;
  int j = i;
  while (j < w) {
    const uint64_t diff = Window(words, j) ^ want;
    if (diff != 0) {
      j += std::countr_zero(diff);
      break;
    }
    j += 64;
  }
  return std::min(j, w) - i;
}

// A row's code: runs of equal pixels go out 63 at a time; a run that is a single pixel starts
// a literal of the seven pixels from it, whatever they hold, after which a new run begins.
// A row of w pixels takes at most w / 2 + 1 bytes.
//
// The encoder of a row, a code byte per Step. The next pixels sit in a register: bit 0 is
// pixel i, `avail` bits are real window bits (the rest are zero), so most codes cost a few
// register operations and no load.
struct RowEncoder {
  const uint64_t* words;
  int w;
  uint8_t* out;
  int i = 0;
  int avail = 0;
  uint64_t buf = 0;

  bool Done() const { return i >= w; }

  [[gnu::always_inline]] inline void Step() {
    if (avail < 16) {
      buf = Window(words, i);
      avail = 64;
    }
    const uint64_t v = buf & 1;
    const int len = std::countr_zero(buf ^ (0 - v));  // pixels equal to pixel i, 64 if all
    if (len < avail && len <= w - i) {
      // The run ends inside the window and inside the row: one code byte, chosen without a
      // branch. A lone pixel followed by a different one starts a literal of seven; the
      // last pixel of the row is a run of one.
      const uint64_t literal = ((buf ^ (buf >> 1)) & 1) & static_cast<uint64_t>(w - i > 1);
      const uint64_t pick = 0 - literal;  // all ones for a literal (masks keep it branch-free)
      const uint64_t run = 0x80 | (v << 6) | static_cast<uint64_t>(len);
      *out++ = static_cast<uint8_t>((kReverse7.code[buf & 0x7F] & pick) | (run & ~pick));
      const int adv = static_cast<int>(static_cast<uint64_t>(len) ^ ((len ^ 7) & pick));
      buf >>= adv;
      avail -= adv;
      i += adv;
      return;
    }
    if (avail < 64) {  // the window ran out before the run did: look again with a full one
      avail = 0;
      return;
    }
    LongRun(v);
  }

  // A run of 64 or more, or one that reaches the row's end.
  void LongRun(uint64_t v) {
    const int j = i + RunLength(words, i, w, v);
    int rest = j - i;
    const uint8_t runCode = v ? 0xC0 : 0x80;
    while (rest > 63) {
      *out++ = runCode | 63;
      rest -= 63;
    }
    avail = 0;
    if (j == w || rest > 1) {
      *out++ = static_cast<uint8_t>(runCode | rest);
      i = j;
      return;
    }
    *out++ = kReverse7.code[Window(words, j - 1) & 0x7F];
    i = j - 1 + 7;
  }
};

uint8_t* EncodeRow(const uint64_t* words, int w, uint8_t* out) {
  RowEncoder a{words, w, out};
  while (!a.Done()) a.Step();
  return a.out;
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
  FRowBits.resize(static_cast<size_t>(FPlateWidth) / 64 + 3);
  for (int y = 0; y < FImgHeight; ++y) {
    PackRow(FBitmapBytes.Row(y), FImgWidth, FRowBits.data());
    out = EncodeRow(FRowBits.data(), FImgWidth, out);
  }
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
