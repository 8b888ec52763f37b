/*
 * Tests the run-length coding of black and white plates, from loading a picture through encoding,
 * chunking and decoding to the converter's self-test. A code byte with its high bit set is a run:
 * bit 6 is the colour and the low six bits the length, 1 to 63. With the high bit clear it holds
 * seven literal pixels, the first in bit 6. Codes do not continue into the next row. Most tests
 * encode on one shared converter and decode on another, so each must set its image or start a new
 * stream before checking anything.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "printdata/image_converter.h"
#include "test_support.h"

namespace lumet::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Rows = std::vector<Bytes>;  // one entry per row, one byte per pixel (0 or 1)

// A plate is 15 MB: the tests share two converters, as the programs do, instead of making one
// per case.
TImageConverter& Host() {
  static TImageConverter c;
  return c;
}
TImageConverter& Printer() {
  static TImageConverter c;
  return c;
}

// Takes the width from the first row, so all rows must be equally long and fit the plate. The
// plate is cleared first because a smaller image would otherwise leave old pixels around it, and
// whole plates are compared later.
void PutImage(TImageConverter& c, const Rows& rows) {
  c.FBitmapBytes.Clear();
  c.FImgHeight = static_cast<int>(rows.size());
  c.FImgWidth = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  for (size_t y = 0; y < rows.size(); ++y) {
    std::copy(rows[y].begin(), rows[y].end(), c.FBitmapBytes.Row(static_cast<int>(y)));
  }
  // Marks any earlier stream as stale. Transfer() never calls Compress() itself and relies on
  // GetTransferData to encode the new image.
  c.FIsCompressed = false;
}

// Copies the bytes out, so the result stays valid when the shared converter encodes its next
// image. The image must already be compressed.
Bytes Stream(TImageConverter& c) {
  return Bytes(c.CompressedData(), c.CompressedData() + c.FCompressedLen);
}

Bytes Encode(const Rows& rows) {
  PutImage(Host(), rows);
  Host().Compress();
  return Stream(Host());
}

// Reads straight from the plate rather than from the announced image size, so a caller can ask for
// rows below the image to look for stray pixels.
Rows PlateRows(const TImageConverter& c, int w, int h) {
  Rows rows(h, Bytes(w));
  for (int y = 0; y < h; ++y) std::copy_n(c.FBitmapBytes.Row(y), w, rows[y].begin());
  return rows;
}

// Feeds a stream to the printer side in chunks of `piece` bytes.
void Decode(TImageConverter& p, int w, int h, const Bytes& stream, size_t piece = 4080) {
  // The chunk count is announced as 0 although chunks follow; the tests that use this helper
  // expect the full image all the same.
  p.DecompStreamInit(w, h, 0, static_cast<int>(stream.size()));
  int num = 0;
  for (size_t i = 0; i < stream.size(); i += piece, ++num) {
    // The last piece may be short: 10000 bytes in pieces of 4080 go out as 4080, 4080 and 1840.
    const size_t n = std::min(piece, stream.size() - i);
    p.DecompStreamChunk(num, stream.data() + i, static_cast<int>(n));
  }
}

// Compares the whole plate memory, so a pixel written outside the image counts as a difference
// too.
bool PlatesEqual(const TImageConverter& a, const TImageConverter& b) {
  return std::memcmp(a.FBitmapBytes.Pixels(), b.FBitmapBytes.Pixels(),
                     a.FBitmapBytes.FMemSize) == 0;
}

// Builds the input both Python encoders read: width and height as 32-bit little-endian numbers,
// then one byte per pixel, row by row. A width of 300 is sent as 2C 01 00 00.
std::string Serialise(const Rows& rows) {
  const uint32_t w = rows.empty() ? 0 : static_cast<uint32_t>(rows[0].size());
  const uint32_t h = static_cast<uint32_t>(rows.size());
  std::string s;
  for (uint32_t v : {w, h}) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  for (const auto& r : rows) s.append(r.begin(), r.end());
  return s;
}

// The encoding rules applied one pixel at a time, in Python written apart from ours.
const char* kPyReferenceEncoder = R"PY(
import sys
d = sys.stdin.buffer.read()
w = int.from_bytes(d[0:4], 'little'); h = int.from_bytes(d[4:8], 'little'); px = d[8:]
out = bytearray()
for y in range(h if w else 0):
    row = px[y*w:(y+1)*w]
    run, count, prev, bit, ob = True, 1, 1 if row[0] else 0, 7, 0
    for x in range(1, w):
        p = 1 if row[x] else 0
        if not run:
            bit -= 1
            if bit < 0:
                out.append(ob); run, prev, count, bit, ob = True, p, 1, 7, 0
            elif p:
                ob |= 1 << bit
        elif p == prev:
            count += 1
            if count == 64:
                out.append(0xFF if prev else 0xBF); count = 1
        elif count == 1:
            run, ob, count, bit = False, 0, 0, 5
            ob |= (0x40 if prev else 0) | (0x20 if p else 0)
        else:
            out.append((0xC0 if prev else 0x80) + count); count, bit, prev = 1, 7, p
    out.append(ob if not run else (0xC0 if prev else 0x80) + count)
sys.stdout.write(out.hex())
)PY";

// A different but valid encoder: literals and runs chosen at random, runs split anywhere,
// literals and runs that overrun the row's end with junk pixels that must be dropped.
const char* kPyOtherEncoder = R"PY(
import sys, random
random.seed(int(sys.argv[1]))
d = sys.stdin.buffer.read()
w = int.from_bytes(d[0:4], 'little'); h = int.from_bytes(d[4:8], 'little'); px = d[8:]
out = bytearray()
for y in range(h):
    row = px[y*w:(y+1)*w]
    x = 0
    while x < w:
        if random.random() < 0.4:
            b = 0
            for k in range(7):
                v = row[x+k] if x+k < w else random.randint(0, 1)
                if v: b |= 0x40 >> k
            out.append(b); x += 7
        else:
            v = row[x]; j = x
            while j < w and row[j] == v: j += 1
            n = j - x
            take = random.randint(1, min(n, 63))
            if j == w and n <= 63 and random.random() < 0.5:
                take = random.randint(n, 63)
            out.append(0x80 | (0x40 if v else 0) | take); x += take
sys.stdout.write(out.hex())
)PY";

Rows MakeRows(int w, int h, uint32_t seed, bool structured) {
  std::mt19937 rng(seed);
  Rows rows(h, Bytes(w, 0));
  for (int y = 0; y < h; ++y) {
    Bytes& r = rows[y];
    if (!structured) {
      // Rows cycle through sparse, even and dense ink, giving long empty runs, mostly literals and
      // long inked runs.
      const double density[] = {0.02, 0.5, 0.97};
      std::bernoulli_distribution ink(density[y % 3]);
      for (auto& p : r) p = ink(rng) ? 1 : 0;
      continue;
    }
    switch (y % 6) {
      case 0:  // all ink / all empty
        // Only multiples of 6 get here, so rows 0, 12, 24 are all ink and rows 6, 18, 30 all
        // empty.
        std::fill(r.begin(), r.end(), static_cast<uint8_t>(y % 12 == 0));
        break;
      case 1:  // 1 0 1 0 ...
        // The row number is odd in this case, so x = 0 is empty and the row starts 0 1 0 1.
        for (int x = 0; x < w; ++x) r[x] = static_cast<uint8_t>((x + y) % 2 == 0);
        break;
      default: {
        // Runs whose lengths sit on the code's edges: lone pixels before and after runs of
        // 62..65, 126..128, and a literal that is followed at once by a run.
        static const int lens[] = {1, 2, 1, 63, 1, 64, 1, 65, 2, 127, 1, 1, 126, 128, 3,
                                   1, 62, 7, 1, 8, 1, 1, 1, 1, 1, 1, 1, 9, 190, 1};
        int x = 0;
        // Starting the length table at the row number shifts the pattern from row to row. Row 2
        // starts with 1 empty pixel, then 63 inked, 1 empty and 64 inked, while row 3 starts with
        // the run of 63.
        int i = y;
        uint8_t v = static_cast<uint8_t>(y & 1);
        while (x < w) {
          const int len = lens[i++ % (sizeof lens / sizeof lens[0])];
          // The row's end cuts the last run short, so a row can end at any point of the pattern.
          for (int k = 0; k < len && x < w; ++k) r[x++] = v;
          v ^= 1;
        }
      }
    }
  }
  return rows;
}

// ---------------------------------------------------------------------------------------------

struct EncodeCase {
  const char* name;
  Rows rows;
  // Expected codes as upper-case hex pairs separated by spaces, the form ToHex returns.
  const char* stream;
};

// Two equal pixels open a run and two different ones open a literal. For 1 1 0 that is a run of
// two inked pixels, 0xC0 + 2 = C2, and one of a single empty pixel, 0x80 + 1 = 81. For 0 1 1 the
// first two pixels differ, so the literal 011 is filled up with four zeros to 0110000, which is
// 30. A run of 64 exceeds the limit of 63 and splits into FF and C1.
TEST(CodecVectors, EncoderGivesTheDocumentedBytes) {
  const Bytes ones64(64, 1);
  const std::vector<EncodeCase> cases = {
      {"width-1 rows", {{0}, {1}, {0}}, "81 C1 81"},
      {"64 inked pixels", {ones64}, "FF C1"},
      {"literal then lone pixel", {{1, 0, 1, 0, 1, 0, 1, 0}}, "55 81"},
      {"1 1 0", {{1, 1, 0}}, "C2 81"},
      {"63 empty", {Bytes(63, 0)}, "BF"},
      {"literal padded at row end", {{0, 1, 1}}, "30"},
      {"lone pixel after a full run", {[] {
         Bytes r(64, 1);
         r.insert(r.end(), {0, 0, 0, 0, 0, 0, 0, 0});
         return r;
       }()},
       // 63 ink, then the 64th starts a literal 1000000, then a run of 2 empty.
       "FF 40 82"},
      {"any non-zero byte is ink", {{7, 255, 0}}, "C2 81"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test::ToHex(Encode(c.rows)), c.stream) << c.name;
  }
}

// FF stands for 63 inked pixels. Ten fill the row, the other 53 are dropped, and the position
// moves to the start of row 1 instead of carrying the surplus over.
TEST(CodecVectors, DecodingFFIntoWidth10FillsTheRowAndMovesOn) {
  TImageConverter& p = Printer();
  p.DecompStreamInit(10, 3, 1, 1);
  p.DecompressByte(0xFF);
  EXPECT_EQ(p.FActXX, 0);
  EXPECT_EQ(p.FActYY, 1);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(p.FBitmapBytes.At(x, 0), 1) << x;
  EXPECT_EQ(p.FBitmapBytes.At(10, 0), 0);
  EXPECT_EQ(p.FBitmapBytes.At(0, 1), 0);
}

TEST(CodecVectors, ZeroSizedImagesCompressToAnEmptyStream) {
  for (auto [w, h] : {std::pair{0, 5}, {7, 0}, {0, 0}}) {
    TImageConverter& c = Host();
    // Set by hand, because PutImage takes the width from the first row and cannot describe a width
    // of 7 with no rows.
    c.FBitmapBytes.Clear();
    c.FImgWidth = w;
    c.FImgHeight = h;
    c.FIsCompressed = false;
    int ow = -1, oh = -1, chunks = -1, len = -1;
    c.GetTransferData(ow, oh, chunks, len);
    EXPECT_EQ(len, 0) << w << "x" << h;
    EXPECT_EQ(chunks, 0);
    EXPECT_TRUE(c.TransferImgDataTerminated());
    int num = 0;
    // Filled beforehand to show that the call reporting the end also empties the buffer.
    Bytes data{1, 2};
    bool done = false;
    c.GetTransferChunk(num, data, done);
    EXPECT_TRUE(done);
    EXPECT_TRUE(data.empty());
  }
}

// ---------------------------------------------------------------------------------------------

struct ChunkCase {
  Rows rows;
  int length;
  // Expected size of each counted chunk, including an empty last one.
  std::vector<size_t> sizes;
};

// The announced count is the length divided by 4076, rounded up, while each chunk carries up to
// 4080 bytes. For 8160 bytes that makes 3 chunks, but two of 4080 already hold everything, so the
// third is empty. It still has to be handed out before the transfer counts as finished.
TEST(CodecChunks, CountBy4076SliceBy4080) {
  const std::vector<ChunkCase> cases = {
      {Rows(4077, Bytes{1}), 4077, {4077, 0}},        // width-1 rows: one byte each
      {Rows(4080, Bytes{1, 1, 0}), 8160, {4080, 4080, 0}},  // C2 81 per row
      {Rows(4076, Bytes{0}), 4076, {4076}},
      {Rows(10, Bytes{0}), 10, {10}},
  };
  for (const auto& c : cases) {
    TImageConverter& h = Host();
    PutImage(h, c.rows);
    int w = 0, ht = 0, chunks = 0, len = 0;
    h.GetTransferData(w, ht, chunks, len);
    ASSERT_EQ(len, c.length);
    ASSERT_EQ(chunks, static_cast<int>(c.sizes.size())) << len;
    Bytes all;
    Bytes data;
    bool done = false;
    for (int i = 0; i < chunks; ++i) {
      EXPECT_FALSE(h.TransferImgDataTerminated());
      int num = -1;
      h.GetTransferChunk(num, data, done);
      EXPECT_FALSE(done);
      EXPECT_EQ(num, i);
      EXPECT_EQ(data.size(), c.sizes[i]) << "length " << len << " chunk " << i;
      all.insert(all.end(), data.begin(), data.end());
    }
    EXPECT_TRUE(h.TransferImgDataTerminated());
    // One call beyond the last chunk has to report the end with no data; the chunks before it,
    // joined, must equal the stream.
    int num = -1;
    h.GetTransferChunk(num, data, done);
    EXPECT_TRUE(done);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(all, Stream(h));
  }
}

// The whole host-to-printer path: every chunk handed out, decoded as it arrives.
void Transfer(TImageConverter& host, TImageConverter& printer) {
  // The order matters: GetTransferData produces the stream and its sizes, and the printer needs
  // them before the first chunk arrives.
  int w = 0, h = 0, chunks = 0, len = 0;
  host.GetTransferData(w, h, chunks, len);
  printer.DecompStreamInit(w, h, chunks, len);
  Bytes data;
  bool done = false;
  for (;;) {
    int num = 0;
    host.GetTransferChunk(num, data, done);
    // The end is reported by an extra call after the last chunk, so leaving before the decode
    // loses nothing.
    if (done) break;
    printer.DecompStreamChunk(num, data.data(), static_cast<int>(data.size()));
  }
}

// ---------------------------------------------------------------------------------------------

class CodecRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(CodecRoundTrip, RandomAndStructuredPagesSurviveAndMatchTheReferenceEncoder) {
  const int w = GetParam();
  // Wide pages get fewer rows, yet 36 still covers each structured pattern, which repeat in kind
  // every 6 rows, and solid rows of both colours.
  const int h = w >= 1000 ? 36 : 90;
  for (bool structured : {false, true}) {
    SCOPED_TRACE(structured ? "structured" : "random");
    const Rows rows = MakeRows(w, h, 1000u + static_cast<uint32_t>(w), structured);
    PutImage(Host(), rows);
    Transfer(Host(), Printer());
    EXPECT_TRUE(PlatesEqual(Host(), Printer()));
    // Reaching row h shows that the decoder completed each row, including trailing empty ones that
    // the plate comparison could not tell from missing ones.
    EXPECT_EQ(Printer().FActYY, h);
    // Python prints hex without spaces, so it is converted to bytes and back to match the form
    // ToHex gives the host's stream.
    EXPECT_EQ(test::ToHex(test::FromHex(
                  test::RunPythonWithInput(kPyReferenceEncoder, Serialise(rows)))),
              test::ToHex(Stream(Host())));
  }
}

// The widths sit around the limits of the code: 7 and 8 around one literal, 63 to 65 around the
// longest run, and 127 at two full runs plus one pixel.
INSTANTIATE_TEST_SUITE_P(Widths, CodecRoundTrip,
                         ::testing::Values(1, 2, 7, 8, 63, 64, 65, 127, 3544));

TEST(CodecRoundTripPlate, FullPlateOfRandomInk) {
  const Rows rows = MakeRows(PLATE_WIDTH, PLATE_HEIGHT, 7, false);
  PutImage(Host(), rows);
  Transfer(Host(), Printer());
  EXPECT_TRUE(PlatesEqual(Host(), Printer()));
}

// ---------------------------------------------------------------------------------------------

TEST(CodecDecoder, AcceptsAStreamFromADifferentEncoder) {
  for (int w : {1, 5, 64, 130, 3544}) {
    const Rows rows = MakeRows(w, 24, 77u + static_cast<uint32_t>(w), w % 2 == 0);
    // The width also seeds the Python script's random choices, so each width gets the same stream
    // on repeated runs with the same Python.
    const Bytes stream = test::FromHex(
        test::RunPythonWithInput(kPyOtherEncoder, Serialise(rows), {std::to_string(w)}));
    ASSERT_FALSE(stream.empty());
    Decode(Printer(), w, 24, stream, 97);
    EXPECT_EQ(PlateRows(Printer(), w, 24), rows) << "width " << w;
    EXPECT_EQ(Printer().FActYY, 24);
  }
}

// The chunk number is what tells a repeat from new data. Even chunks are sent twice and chunk 1
// three times; decoding any of them again would push the following rows out of place.
TEST(CodecDecoder, ARepeatedChunkDecodesAsIfReceivedOnce) {
  const int w = 65, h = 60;
  const Rows rows = MakeRows(w, h, 5, false);
  const Bytes stream = Encode(rows);
  // More than 300 bytes in pieces of 101 gives at least chunks 0, 1 and 2, so both kinds of
  // repetition occur.
  ASSERT_GT(stream.size(), 300u);
  TImageConverter& p = Printer();
  p.DecompStreamInit(w, h, 0, static_cast<int>(stream.size()));
  const size_t piece = 101;  // chunk edges fall mid-row
  int num = 0;
  for (size_t i = 0; i < stream.size(); i += piece, ++num) {
    const int n = static_cast<int>(std::min(piece, stream.size() - i));
    p.DecompStreamChunk(num, stream.data() + i, n);
    if (num % 2 == 0) p.DecompStreamChunk(num, stream.data() + i, n);  // retransmission
    if (num == 1) {
      p.DecompStreamChunk(num, stream.data() + i, n);
      p.DecompStreamChunk(num, stream.data() + i, n);
    }
  }
  EXPECT_EQ(PlateRows(p, w, h), rows);
  EXPECT_EQ(p.FActYY, h);
  EXPECT_EQ(p.FActXX, 0);
}

TEST(CodecDecoder, ChunksAfterTheLastRowChangeNothing) {
  const int w = 40, h = 12;
  const Rows rows = MakeRows(w, h, 9, true);
  const Bytes stream = Encode(rows);
  TImageConverter& p = Printer();
  Decode(p, w, h, stream);
  // Includes two rows below the image, where surplus codes would first leave ink.
  const Rows before = PlateRows(p, w, h + 2);
  const Bytes junk(500, 0xFF);
  // The small image fits into chunk 0, so numbers 100 and 101 are new to the decoder and cannot be
  // passed over as repeats.
  p.DecompStreamChunk(100, junk.data(), static_cast<int>(junk.size()));
  p.DecompStreamChunk(101, junk.data(), static_cast<int>(junk.size()));
  p.DecompressByte(0xFF);
  // 7F is a literal of seven inked pixels, so both kinds of code are tried after the end.
  p.DecompressByte(0x7F);
  EXPECT_EQ(PlateRows(p, w, h + 2), before);
  EXPECT_EQ(p.FActYY, h);
  // And a stream longer than the image stops at its last row, within the same chunk.
  Bytes longer = stream;
  longer.insert(longer.end(), junk.begin(), junk.end());
  Decode(p, w, h, longer);
  EXPECT_EQ(PlateRows(p, w, h + 2), before);
}

// Sizes the peer may announce that the plate cannot hold: nothing is written outside it (the
// sanitizers watch the plate's end) and the rows keep the announced width.
TEST(CodecDecoder, HostileAnnounceStaysInsideThePlate) {
  TImageConverter& p = Printer();
  // 65535 x 65535 of ink, more bytes than the plate could take.
  p.DecompStreamInit(65535, 65535, 2000, 0);
  const Bytes ink(4080, 0xFF);
  // Codes needed for one announced row, rounded up: 65535 pixels at 63 per code take 1041.
  const size_t rowBytes = (65535 + 62) / 63;
  // Three rows more than the plate holds, so the decoder is still being fed after the plate is
  // full.
  const size_t total = rowBytes * (PLATE_HEIGHT + 3);
  int num = 0;
  for (size_t sent = 0; sent < total; sent += ink.size(), ++num) {
    p.DecompStreamChunk(num, ink.data(), static_cast<int>(ink.size()));
  }
  // Each plate byte must be ink: columns beyond the plate use up codes without being stored, and
  // no row may be left short.
  EXPECT_EQ(static_cast<size_t>(std::count(p.FBitmapBytes.Pixels(),
                                           p.FBitmapBytes.Pixels() + p.FBitmapBytes.FMemSize, 1)),
            p.FBitmapBytes.FMemSize);
  for (int i = 0; i < 1000; ++i) p.DecompressByte(0xFF);

  // Width 5000: rows must not wrap into the next plate row.
  const int w = 5000;
  Bytes stream;
  for (uint8_t code : {0xFF, 0xBF, 0xFF}) {
    // Each row takes 80 codes covering 5040 pixels, so the last one overruns the announced width
    // by 40. The rows alternate between ink and empty, which makes any spill into a neighbour
    // visible.
    for (int n = 0; n < w; n += 63) stream.push_back(code);
  }
  Decode(p, w, 3, stream, 333);
  const Rows got = PlateRows(p, PLATE_WIDTH, 4);
  EXPECT_EQ(got[0], Bytes(PLATE_WIDTH, 1));
  EXPECT_EQ(got[1], Bytes(PLATE_WIDTH, 0));
  EXPECT_EQ(got[2], Bytes(PLATE_WIDTH, 1));
  EXPECT_EQ(got[3], Bytes(PLATE_WIDTH, 0));
  EXPECT_EQ(p.FActYY, 3);
}

// The plate may still hold ink from an earlier test, so finding only zeros shows both that
// starting a stream clears it and that no code writes to an image without area.
TEST(CodecDecoder, ZeroAndNegativeSizesWriteNothing) {
  TImageConverter& p = Printer();
  const Bytes junk = {0xFF, 0x7F, 0xC1, 0x55, 0xBF};
  for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {0, 0}, {-5, 3}, {3, -5}}) {
    p.DecompStreamInit(w, h, 1, 5);
    p.DecompStreamChunk(0, junk.data(), static_cast<int>(junk.size()));
    // An empty chunk may come with a null pointer.
    p.DecompStreamChunk(1, nullptr, 0);
    p.DecompressByte(0xFF);
    EXPECT_EQ(std::count(p.FBitmapBytes.Pixels(),
                         p.FBitmapBytes.Pixels() + p.FBitmapBytes.FMemSize, 0),
              static_cast<long>(p.FBitmapBytes.FMemSize))
        << w << "x" << h;
  }
}

// ---------------------------------------------------------------------------------------------

TEST(CodecSelfTest, PassesAndReportsCompareOk) {
  TImageConverter c;
  std::ostringstream out;
  EXPECT_EQ(c.Test(out), 0);
  EXPECT_EQ(out.str(), "\nCompare Ok\n");
  ASSERT_NE(c.FDecompBmp, nullptr);
  EXPECT_EQ(c.FDecompBmp->FSize, (TPoint{1000, 1000}));
  // 220000 draws on a million pixels: about 197,000 distinct ones.
  const auto inked = std::count(c.FDecompBmp->Pixels(),
                                c.FDecompBmp->Pixels() + c.FDecompBmp->FMemSize, 1);
  // Each draw inks at most one pixel, so 220000 is a hard upper limit. The lower one leaves room
  // for the random repeats.
  EXPECT_GT(inked, 190000);
  EXPECT_LE(inked, 220000);
}

TEST(CodecSelfTest, ReportsAFaultyStream) {
  TImageConverter c;
  std::ostringstream ok;
  ASSERT_EQ(c.Test(ok), 0);

  // A flipped code: decoded pixels differ from the plate.
  const uint8_t first = c.FCompressedBmp[0];
  // Bit 6 is the colour of a run or the first pixel of a literal. Flipping it changes pixels but
  // not how many the code covers, so the rest of the stream stays in step.
  c.FCompressedBmp[0] = first ^ 0x40;
  std::ostringstream bits;
  EXPECT_GT(c.Decompress(bits), 0);
  EXPECT_NE(bits.str().find("Bits Error at "), std::string::npos) << bits.str().substr(0, 200);
  EXPECT_NE(bits.str().find("\tError at "), std::string::npos);
  EXPECT_EQ(bits.str().find("Compare Ok"), std::string::npos);
  // Restored so that the next part sees the missing byte as the only fault.
  c.FCompressedBmp[0] = first;

  // A stream cut short leaves the last pixels undecoded.
  c.FCompressedLen -= 1;
  std::ostringstream cut;
  const int errors = c.Decompress(cut);
  EXPECT_GT(errors, 0);
  EXPECT_NE(cut.str().find("Stream Error at "), std::string::npos);
  // The returned number of errors also has to appear in the report, on a line of its own.
  EXPECT_NE(cut.str().find("\n" + std::to_string(errors) + "\n"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------

class FakeLoader : public PictureLoader {
 public:
  // Records the limits it was given, then either fails with an empty picture and a message or
  // hands over a copy of the prepared one.
  bool Load(const std::string& fileName, int maxWidth, int maxHeight, RgbPicture& picture,
            std::string& error) override {
    lastMaxWidth = maxWidth;
    lastMaxHeight = maxHeight;
    if (fail) {
      picture = {};
      error = "unreadable";
      return false;
    }
    picture = next;  // deliberately uncut: the converter must cut on its own
    return true;
  }
  RgbPicture next;
  bool fail = false;
  int lastMaxWidth = 0;
  int lastMaxHeight = 0;
};

// Pixels are RGB triples in row order, and those not given are filled with white, so an empty list
// makes a blank page.
RgbPicture Picture(int w, int h, const std::vector<std::array<uint8_t, 3>>& pixels) {
  RgbPicture p;
  p.Width = w;
  p.Height = h;
  for (const auto& px : pixels) p.Pixels.insert(p.Pixels.end(), px.begin(), px.end());
  p.Pixels.resize(static_cast<size_t>(w) * h * 3, 255);
  return p;
}

TEST(CodecLoad, GreyBelowTheLimitIsInk) {
  struct Case {
    std::array<uint8_t, 3> rgb;
    uint8_t ink;
  };
  // BT.601 on 16-bit channels; the neutral 127/128 pair sits on either side of 0x7FFF.
  const std::vector<Case> cases = {
      {{127, 127, 127}, 1}, {{128, 128, 128}, 0}, {{0, 0, 0}, 1},     {{255, 255, 255}, 0},
      {{255, 0, 0}, 1},     {{0, 255, 0}, 0},     {{0, 0, 255}, 1},   {{255, 255, 0}, 0},
      {{255, 0, 255}, 1},   {{0, 255, 255}, 0},   {{0, 218, 0}, 0},    {{0, 217, 0}, 1},
  };
  // Multiplying by 257 stretches 0..255 to 0..65535. 127 becomes 32639, below the limit of 32767
  // and so ink, and 128 becomes 32896, above it.
  EXPECT_EQ(GreyValue16(127, 127, 127), 127 * 257);
  EXPECT_EQ(GreyValue16(0, 255, 0), 38469);  // 0.587 * 65535
  std::vector<std::array<uint8_t, 3>> row;
  for (const auto& c : cases) row.push_back(c.rgb);
  FakeLoader loader;
  loader.next = Picture(static_cast<int>(row.size()), 1, row);
  TImageConverter& c = Host();
  c.FPictureLoader = &loader;
  std::string error;
  ASSERT_TRUE(c.LoadFromFile("page.png", "", &error)) << error;
  EXPECT_EQ(c.FImgWidth, static_cast<int>(cases.size()));
  EXPECT_EQ(c.FImgHeight, 1);
  EXPECT_FALSE(c.FIsCompressed);
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(c.FBitmapBytes.At(static_cast<int>(i), 0), cases[i].ink)
        << int(cases[i].rgb[0]) << "," << int(cases[i].rgb[1]) << "," << int(cases[i].rgb[2]);
  }
  // The shared converter outlives this test's loader, so it must not keep the pointer.
  c.FPictureLoader = nullptr;
}

TEST(CodecLoad, PicturesLargerThanThePlateAreCut) {
  FakeLoader loader;
  loader.next = Picture(3600, 4300, {});
  // Black everywhere, so the corner check below proves that the last plate column and row were
  // filled.
  loader.next.Pixels.assign(loader.next.Pixels.size(), 0);  // all ink
  TImageConverter& c = Host();
  c.FPictureLoader = &loader;
  ASSERT_TRUE(c.LoadFromFile("big.bmp"));
  EXPECT_EQ(loader.lastMaxWidth, PLATE_WIDTH);
  EXPECT_EQ(loader.lastMaxHeight, PLATE_HEIGHT);
  EXPECT_EQ(c.FImgWidth, PLATE_WIDTH);
  EXPECT_EQ(c.FImgHeight, PLATE_HEIGHT);
  EXPECT_EQ(c.FBitmapBytes.At(PLATE_WIDTH - 1, PLATE_HEIGHT - 1), 1);
  c.FPictureLoader = nullptr;
}

TEST(CodecLoad, AFailedLoadLeavesAnEmptyImage) {
  FakeLoader loader;
  loader.next = Picture(20, 10, {});
  loader.next.Pixels.assign(loader.next.Pixels.size(), 0);
  TImageConverter& c = Host();
  c.FPictureLoader = &loader;
  ASSERT_TRUE(c.LoadFromFile("first.png"));
  int w = 0, h = 0, chunks = 0, len = 0;
  // Makes the converter compress the first picture, so a stale stream exists that the failed load
  // has to discard.
  c.GetTransferData(w, h, chunks, len);
  ASSERT_GT(len, 0);

  loader.fail = true;
  std::string error;
  EXPECT_FALSE(c.LoadFromFile("second.png", "", &error));
  EXPECT_EQ(error, "unreadable");
  EXPECT_EQ(c.FImgWidth, 0);
  EXPECT_EQ(c.FImgHeight, 0);
  EXPECT_EQ(std::count(c.FBitmapBytes.Pixels(), c.FBitmapBytes.Pixels() + 40000, 1), 0);
  c.GetTransferData(w, h, chunks, len);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(chunks, 0);

  // A loader that claims more pixels than it delivers is a failure too.
  loader.fail = false;
  // The picture still claims 20 by 10 pixels, which need 600 bytes, but now holds only 10.
  loader.next.Pixels.resize(10);
  EXPECT_FALSE(c.LoadFromFile("short.png"));
  EXPECT_EQ(c.FImgWidth, 0);

  // With no loader set, loading has to fail in the ordinary way and leave the image empty.
  c.FPictureLoader = nullptr;
  EXPECT_FALSE(c.LoadFromFile("first.png", "", &error));
  EXPECT_EQ(c.FImgWidth, 0);
}

}  // namespace
}  // namespace lumet::test
