// The firmware image as the board receives it (checksum and chunks) and as it is kept (its
// record in the object stream).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_classes.h"
#include "engine/object_stream.h"
#include "engine/type_registry.h"
#include "platform/text.h"
#include "test_support.h"
#include "update/bios.h"
#include "update/update_classes.h"

namespace lumet::test {
namespace {

const TTypeRegistry& UpdateRegistry() {
  static const TTypeRegistry registry =
      ComposeRegistry({RegisterEngineClasses, RegisterUpdateClasses});
  return registry;
}

// An image whose every byte tells its offset apart from its neighbours'.
std::vector<uint8_t> Ramp(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251 + 1);
  return v;
}

struct Chunk {
  uint32_t Address;
  bool Last;
  std::vector<uint8_t> Data;
};

// Every chunk up to done; fails the test if done never comes.
std::vector<Chunk> AllChunks(TBios& bios) {
  std::vector<Chunk> chunks;
  bios.InitProg();
  for (int guard = 0; guard < 1000; ++guard) {
    Chunk c{};
    bool done = false;
    bios.GetNextChunk(c.Address, c.Data, c.Last, done);
    if (done) {
      EXPECT_TRUE(c.Data.empty());
      EXPECT_TRUE(bios.FProgDone);
      return chunks;
    }
    EXPECT_FALSE(bios.FProgDone);
    chunks.push_back(std::move(c));
  }
  ADD_FAILURE() << "GetNextChunk never reported done";
  return chunks;
}

TEST(BiosImage, ChunksCarryFlashAddressesAndZeroPadding) {
  struct Case {
    size_t length;
    std::vector<uint32_t> addresses;  // flash addresses, the last chunk last
  };
  const Case cases[] = {
      {3072, {0}},
      {6144, {0, 2048}},
      {3073, {0, 2048}},
      {1, {0}},
      {200000, {}},  // filled in below: every 3072 image bytes are 2048 flash words further
      {0, {}},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.length);
    if (c.length == 200000) {
      for (uint32_t a = 0; a * 3 / 2 < c.length; a += 2048) c.addresses.push_back(a);
    }
    TBios bios;
    EXPECT_EQ(bios.FChunkLen, BIOSCHUNKLEN);  // from creation: a parsed image chunks at once
    bios.FBuffer = Ramp(c.length);
    const std::vector<Chunk> chunks = AllChunks(bios);
    ASSERT_EQ(chunks.size(), c.addresses.size());
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].Address, c.addresses[i]) << i;
      EXPECT_EQ(chunks[i].Last, i + 1 == chunks.size()) << i;
      ASSERT_EQ(chunks[i].Data.size(), static_cast<size_t>(BIOSCHUNKLEN));
      joined.insert(joined.end(), chunks[i].Data.begin(), chunks[i].Data.end());
    }
    // The image, then zeros to the end of the last chunk.
    std::vector<uint8_t> want = bios.FBuffer;
    want.resize(chunks.size() * BIOSCHUNKLEN, 0);
    EXPECT_EQ(joined, want);

    // Asked again after done, it stays done and hands out nothing.
    uint32_t address = 99;
    std::vector<uint8_t> data{1};
    bool last = true, done = false;
    bios.GetNextChunk(address, data, last, done);
    EXPECT_TRUE(done);
    EXPECT_TRUE(data.empty());
    EXPECT_FALSE(last);

    // InitProg starts again from the beginning.
    EXPECT_EQ(AllChunks(bios).size(), c.addresses.size());
  }
}

TEST(BiosImage, ChecksumIsTheSumOfTheImageComputedWhenStillZero) {
  TBios bios;
  bios.FBuffer.assign(MAXBYTES, 0xFF);
  bios.FKey1 = 0x1234;
  bios.FKey2 = 0xBEEF;
  uint32_t sum = 0;
  uint16_t key1 = 0, key2 = 0;
  bios.GetChecksum(sum, key1, key2);
  EXPECT_EQ(sum, 0xFFu * MAXBYTES);
  EXPECT_EQ(bios.FChecksum, sum);
  EXPECT_EQ(key1, 0x1234);
  EXPECT_EQ(key2, 0xBEEF);

  // A computed checksum is kept until it is computed again.
  bios.FBuffer[0] = 0;
  bios.GetChecksum(sum, key1, key2);
  EXPECT_EQ(sum, 0xFFu * MAXBYTES);
  bios.CalculateChecksum();
  EXPECT_EQ(bios.FChecksum, 0xFFu * (MAXBYTES - 1));

  // The sum wraps at 32 bits.
  bios.FBuffer.assign(16843010, 0xFF);  // 0xFF * 16843010 = 2^32 + 0xFE
  bios.CalculateChecksum();
  EXPECT_EQ(bios.FChecksum, 0xFEu);
}

TEST(BiosImage, ParsedImageGoesStraightToChunks) {
  TBios bios;
  int32_t length = 0;
  // The Part's vector: 00..07 at 0x0000 is 00 01 02 04 05 06.
  const THexParseResult r =
      TBios::ParseHexText(":080000000001020304050607DC\n:00000001FF\n", bios.FBuffer, length);
  ASSERT_TRUE(r) << r.Error;
  EXPECT_EQ(bios.GetProgLength(), 6);
  const std::vector<Chunk> chunks = AllChunks(bios);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(ToHex(std::vector<uint8_t>(chunks[0].Data.begin(), chunks[0].Data.begin() + 8)),
            "00 01 02 04 05 06 00 00");
}

TEST(BiosImage, RegisteredUnderItsCode) {
  EXPECT_EQ(UpdateRegistry().FindClass(1029), &TBios::StaticClass());
  EXPECT_EQ(TBios().GetRegistrationCode(), 1029);
}

// Bytes as lower-case hex digits without blanks, as Python's bytes.hex() writes them.
std::string PlainHex(const std::string& bytes) {
  std::string s = ToHex(bytes);
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return LowerCaseAscii(s);
}

// The record as Python's struct writes it: code, 0, version, length, bytes.
std::string GoldenRecord(const std::string& version, const std::vector<uint8_t>& image) {
  const std::string hex = RunPython(R"PY(
import struct, sys
version, image = sys.argv[1].encode('latin-1'), bytes.fromhex(sys.argv[2])
record = struct.pack('<Hi', 1029, 0) + struct.pack('<H', len(version)) + version
record += struct.pack('<i', len(image)) + image
print(record.hex())
)PY",
                                    {version, PlainHex(std::string(image.begin(), image.end()))});
  return hex.substr(0, hex.find('\n'));
}

// The error code `action` fails with; 0 when it does not fail.
template <class F>
int32_t StreamErrorOf(F action) {
  try {
    action();
  } catch (const EObjectStream& e) {
    return e.FErrorCode;
  }
  return 0;
}

TEST(BiosImageStream, RecordMatchesTheGoldenBytesAndLoadsBack) {
  TBios bios;
  bios.FBiosVersion = "X-axis 2.07";
  bios.FBuffer = Ramp(300);
  TObjectStream out(UpdateRegistry());
  out.Put(bios);
  EXPECT_EQ(PlainHex(out.Data()), GoldenRecord(bios.FBiosVersion, bios.FBuffer));

  out.SetPosition(0);
  const auto back = out.Get<TBios>();
  EXPECT_EQ(back->FBiosVersion, bios.FBiosVersion);
  EXPECT_EQ(back->FBuffer, bios.FBuffer);
  EXPECT_EQ(out.Remaining(), 0);

  // An empty image is a record too.
  TObjectStream empty(UpdateRegistry());
  empty.Put(TBios());
  empty.SetPosition(0);
  EXPECT_TRUE(empty.Get<TBios>()->FBuffer.empty());
}

TEST(BiosImageStream, LoadingResetsTheSessionValues) {
  TBios stored;
  stored.FBuffer = Ramp(10);
  TObjectStream s(UpdateRegistry());
  stored.Store(s);

  TBios bios;
  bios.FChunkLen = 17;
  bios.FProgDone = true;
  bios.FChecksum = 12345;  // of whatever image it held before
  bios.FMcuType = 1;
  bios.FMcuSize = 2;
  bios.FMcuEraseBlock = 3;
  bios.FMcuWriteBlock = 4;
  bios.FMcuBootStart = 5;
  s.SetPosition(0);
  bios.Load(s);
  EXPECT_EQ(bios.FBuffer, stored.FBuffer);
  EXPECT_EQ(bios.FChunkLen, BIOSCHUNKLEN);
  EXPECT_FALSE(bios.FProgDone);
  EXPECT_EQ(bios.FChecksum, 0u);
  EXPECT_EQ(bios.FMcuType, 0);
  EXPECT_EQ(bios.FMcuSize, 0u);
  EXPECT_EQ(bios.FMcuEraseBlock, 0);
  EXPECT_EQ(bios.FMcuWriteBlock, 0);
  EXPECT_EQ(bios.FMcuBootStart, 0u);
}

TEST(BiosImageStream, EveryTruncatedPrefixFailsCleanly) {
  TBios bios;
  bios.FBiosVersion = "v1";
  bios.FBuffer = Ramp(40);
  TObjectStream out(UpdateRegistry());
  out.Put(bios);
  const std::string whole = out.Data();
  for (size_t n = 0; n < whole.size(); ++n) {
    TObjectStream in(whole.substr(0, n), UpdateRegistry());
    EXPECT_EQ(StreamErrorOf([&] { in.Get<TBios>(); }), OSE_READ_SHORT) << "cut to " << n;
  }
}

TEST(BiosImageStream, RefusesLengthsNoImageHas) {
  struct Case {
    uint32_t length;
    size_t present;  // image bytes actually following
    int32_t error;
  };
  const Case cases[] = {
      {MAXBYTES + 1, MAXBYTES + 1, OSE_BAD_LENGTH},
      {0xFFFFFFFFu, 16, OSE_BAD_LENGTH},  // -1 as a 4-byte integer
      {0x80000000u, 16, OSE_BAD_LENGTH},
      {100, 99, OSE_READ_SHORT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    TObjectStream s(UpdateRegistry());
    s.WriteWord(1029);
    s.WriteLongInt(0);
    s.WriteStrLong("v");
    s.WriteDWord(c.length);
    s.Write(std::vector<uint8_t>(c.present, 0xAB).data(), c.present);
    s.SetPosition(0);
    EXPECT_EQ(StreamErrorOf([&] { s.Get<TBios>(); }), c.error);
  }
  // The largest image loads.
  TBios full;
  full.FBuffer = Ramp(MAXBYTES);
  TObjectStream s(UpdateRegistry());
  s.Put(full);
  s.SetPosition(0);
  EXPECT_EQ(s.Get<TBios>()->FBuffer, full.FBuffer);
}

TEST(BiosImageStream, StoreRefusesAnImageThatCouldNotBeReadBack) {
  TBios bios;
  bios.FBuffer.assign(MAXBYTES + 1, 0);
  TObjectStream s(UpdateRegistry());
  EXPECT_EQ(StreamErrorOf([&] { s.Put(bios); }), OSE_BAD_LENGTH);
}

}  // namespace
}  // namespace lumet::test
