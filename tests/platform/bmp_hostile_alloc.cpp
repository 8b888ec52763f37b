// Hostile BMP headers fail with a message and never make the loader ask for memory the file
// cannot back. This program replaces the global operator new to see the largest request, so it
// runs apart from test_platform, whose tests keep the sanitizers' own new and delete.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "page_fixtures.h"
#include "platform/bmp_file.h"
#include "test_support.h"

namespace {
// Constant-initialised, so allocations made by other static initialisers can already use it.
std::atomic<size_t> gLargest{0};
}  // namespace

// The default array form of new calls this one, so arrays are counted too. The size is recorded
// before malloc runs, so a request that fails still counts.
void* operator new(size_t size) {
  size_t seen = gLargest.load();
  // A failed exchange reloads seen, so the loop ends once the stored value is at least size. With
  // size 500 and seen 300, another thread storing 800 first makes seen 800, and 500 is dropped.
  while (size > seen && !gLargest.compare_exchange_weak(seen, size)) {
  }
  // malloc(0) may return null, which new must not, so an empty request asks for one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace lumet::test {
namespace {

using ::testing::HasSubstr;

// Overwrites four existing bytes, lowest first: 100000, or 0x186A0, becomes A0 86 01 00.
void PutU32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

TEST(ImageKitBmpHostile, FailsCleanlyWithoutALargeAllocation) {
  TempDir dir;
  TBmpLayout small{.Name = "small", .Width = 8, .Height = 4, .Bits = 24};
  TBmpLayout palette{.Name = "palette", .Width = 8, .Height = 4, .Bits = 8};
  WriteBmpFixtures(dir.path(), {small, palette});
  const std::string rgb = ReadFile(dir / "small.bmp");
  const std::string indexed = ReadFile(dir / "palette.bmp");
  // 14 + 40 header bytes and 4 rows of 24 bytes; 8 pixels of 3 bytes need no padding.
  ASSERT_EQ(rgb.size(), 150u);
  {
    // The count sees the page itself when the file is sound.
    TPageImage page;
    gLargest = 0;
    ASSERT_TRUE(DecodeBmp(rgb, page).Ok());
    // Proves that the counter is live; otherwise the upper limit in the loop below could pass
    // without measuring anything.
    EXPECT_GE(gLargest.load(), 8u * 4u * 3u);
  }

  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  };
  std::vector<Case> cases;
  // Takes the bytes by value, so the sound file stays intact for the next case and calls can be
  // nested.
  auto patched = [](std::string bytes, size_t at, uint32_t value) {
    PutU32(bytes, at, value);
    return bytes;
  };
  cases.push_back({"100000 x 100000 in 150 bytes",
                   patched(patched(rgb, 18, 100000), 22, 100000), "does not fit"});
  cases.push_back({"top-down 100000 x 100000", patched(patched(rgb, 18, 100000), 22,
                   static_cast<uint32_t>(-100000)), "does not fit"});
  cases.push_back({"width 2^31 - 1", patched(rgb, 18, 0x7FFFFFFF), "does not fit"});
  // -2^31 has no positive counterpart in 32 bits, so it cannot simply be negated into a row count.
  cases.push_back({"height -2^31", patched(rgb, 22, 0x80000000), "out of range"});
  cases.push_back({"pixel offset past the end", patched(rgb, 10, 1u << 30), "past the end"});
  cases.push_back({"pixel offset inside the header", patched(rgb, 10, 20), "into its header"});
  cases.push_back({"palette count 2^31", patched(indexed, 46, 0x80000000), "palette count"});
  cases.push_back({"palette count 257", patched(indexed, 46, 257), "palette count"});
  // Four bytes are written over a two-byte field; the upper two are zero and land on compression
  // bytes that are already zero.
  cases.push_back({"16 bits a pixel", patched(rgb, 28, 16), "16 bits"});
  cases.push_back({"RLE8", patched(indexed, 30, 1), "RLE8"});
  cases.push_back({"embedded PNG", patched(rgb, 30, 5), "PNG"});
  cases.push_back({"bit fields at 24 bits", patched(rgb, 30, 3), "bit fields at 24"});
  cases.push_back({"header of 64 bytes", patched(rgb, 14, 64), "64 bytes"});
  // A 124-byte header would end at byte 138, inside the 150-byte file, so the file is also cut to
  // 100.
  cases.push_back({"header longer than the file", patched(rgb, 14, 124).substr(0, 100),
                   "ends inside its header"});
  cases.push_back({"zero width", patched(rgb, 18, 0), "zero or negative"});
  cases.push_back({"cut short", rgb.substr(0, 20), "too short"});
  cases.push_back({"last row cut", rgb.substr(0, rgb.size() - 1), "does not fit"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPageImage page(1, 1, 24);
    gLargest = 0;
    const TImageResult r = DecodeBmp(c.bytes, page);
    // Read before the checks, whose own strings may allocate.
    const size_t largest = gLargest.load();
    ASSERT_FALSE(r.Ok());
    EXPECT_THAT(r.Message(), HasSubstr(c.says));
    EXPECT_THAT(r.Message(), HasSubstr("uncompressed BMP"));  // what to do about it
    EXPECT_TRUE(page.Empty());
    EXPECT_LT(largest, 4096u) << "the loader asked for " << largest << " bytes";
  }
}

}  // namespace
}  // namespace lumet::test
