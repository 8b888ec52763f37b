// The printer's update history: its byte layout against an independent writer, the newest
// entry, and the file it is kept in.
#include <gtest/gtest.h>

#include <string>

#include "engine/object_stream.h"
#include "pkg_fixture.h"
#include "test_support.h"
#include "update/update_history.h"

namespace lumet::test {
namespace {

// Checks the update history against bytes packed by a small Python script, so a mistake shared by
// the C++ reader and writer cannot hide. The script prints hex, HexBytes turns it back into raw
// bytes, and the first test both reads those bytes and compares them with a history built through
// Add. The other tests follow the newest entry, and then a save, a reload and a damaged load in a
// temporary directory.
constexpr const char* PY_HISTORY = R"PY(
import struct
def s(t):
    b = t.encode()
    return struct.pack('<H', len(b)) + b
items = [('100.bin', 100), ('4294967295.bin', 4294967295)]
body = b''.join(struct.pack('<Hi', 17514, 0) + s(f) + struct.pack('<I', v) for f, v in items)
# A new list has room for 10 items, and its record says so.
print((struct.pack('<Hi', 17515, 0) + struct.pack('<Hiih', 150, 2, 10, 16) + body).hex())
)PY";

TEST(UpdHistory, BytesMatchAnIndependentWriterBothWays) {
  const std::string golden = HexBytes(RunPython(PY_HISTORY));
  ASSERT_FALSE(golden.empty());
  TObjectStream in(golden, UpdateRegistry());
  const auto read = in.Get<TUpdateHistoryMng>();
  ASSERT_EQ(read->Count(), 2);
  EXPECT_EQ(read->Item(0)->FFileName, "100.bin");
  // This is the largest value '<I' can pack, so the top of the unsigned 32-bit version range is
  // covered in both directions.
  EXPECT_EQ(read->Item(1)->FVersion, 4294967295u);

  TUpdateHistoryMng built;
  built.Add("100.bin", 100);
  built.Add("4294967295.bin", 4294967295u);
  TObjectStream out(UpdateRegistry());
  out.Put(built);
  EXPECT_EQ(ToHex(out.Data()), ToHex(golden));
}

TEST(UpdHistory, LastItemIsTheNewestAndNoneWhenEmpty) {
  TUpdateHistoryMng history;
  EXPECT_EQ(history.GetLastItem(), nullptr);
  history.Add("1.bin", 1);
  history.Add("7.bin", 7);
  ASSERT_NE(history.GetLastItem(), nullptr);
  EXPECT_EQ(history.GetLastItem()->FVersion, 7u);
  EXPECT_EQ(history.GetLastItem()->FFileName, "7.bin");
}

TEST(UpdHistory, FileSurvivesMissingAndDamagedCopies) {
  TempDir dir;
  const auto path = dir / "history.bin";
  TUpdateHistoryMng history;
  EXPECT_TRUE(history.LoadFromFile(path, UpdateRegistry())) << "a missing file is no history";
  EXPECT_EQ(history.Count(), 0);

  history.Add("3.bin", 3);
  ASSERT_TRUE(history.SaveToFile(path, UpdateRegistry()));
  TUpdateHistoryMng back;
  ASSERT_TRUE(back.LoadFromFile(path, UpdateRegistry()));
  ASSERT_NE(back.GetLastItem(), nullptr);
  EXPECT_EQ(back.GetLastItem()->FVersion, 3u);

  const std::string whole = ReadFile(path);
  // Losing the last byte is enough: the final entry ends early and the whole load must fail.
  WriteFile(path, whole.substr(0, whole.size() - 1));
  // The object still holds version 3 from the good load, so the zero count below shows that a
  // failed load empties the history and keeps no old entries.
  const TResult damaged = back.LoadFromFile(path, UpdateRegistry());
  EXPECT_FALSE(damaged);
  EXPECT_NE(damaged.Message().find(path.string()), std::string::npos) << damaged.Message();
  EXPECT_EQ(back.Count(), 0);
}

}  // namespace
}  // namespace lumet::test
