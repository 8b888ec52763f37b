/*
 * Checks the binary object stream against bytes that do not come from the stream itself: output of
 * Python's struct module and records spelled out in hex. Objects are written with Put and read
 * with Get, which finds the class through the type registry by the code in front of each record,
 * so a stream needs a registry that knows its classes. Damaged input has to end in an
 * EObjectStream with a fitting code, and a count of live test items shows whether a failed load
 * leaked. The file tests work in temporary folders and also cover seeking, truncating and
 * replacing whole files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "engine/collection.h"
#include "engine/object_stream.h"
#include "engine_registry.h"
#include "stream_test_classes.h"
#include "test_support.h"

namespace lumet::test {
namespace {

// Returns 0 when nothing was thrown, so a missing fault shows up as a wrong code. Exceptions of
// other types pass through and fail the test.
int32_t FaultCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const EObjectStream& e) {
    return e.FErrorCode;
  }
  return 0;
}

// The "<" in the Python format means little-endian without padding, which is the layout the stream
// must produce. String lengths count bytes, not characters: "Grüße" takes 7 bytes in UTF-8, so its
// prefix is 07 00.
TEST(ObjStream, NumbersAndStringsMatchAnIndependentWriter) {
  const std::string oracle = test::RunPython(R"(
import struct
b = struct.pack('<BHhIiQqfd', 0xAB, 0xBEEF, -2, 0xDEADBEEF, -123456789,
                0x0123456789ABCDEF, -5, 1.5, -2.25)
text = 'Grüße'.encode('utf-8')
b += struct.pack('<H', len(text)) + text + struct.pack('<H', 0) + bytes([1, 0])
print(b.hex())
)");
  TObjectStream w(test::EngineRegistry());
  w.WriteByte(0xAB);
  w.WriteWord(0xBEEF);
  w.WriteSmallInt(-2);
  w.WriteDWord(0xDEADBEEF);
  w.WriteLongInt(-123456789);
  w.WriteQWord(0x0123456789ABCDEFull);
  w.WriteInt64(-5);
  w.WriteSingle(1.5f);
  w.WriteDouble(-2.25);
  w.WriteStrLong("Grüße");
  w.WriteStrLong("");
  w.WriteBool(true);
  w.WriteBool(false);
  // Python prints plain hex digits. Passing them through FromHex and ToHex gives both sides the
  // same spacing and letter case.
  EXPECT_EQ(ToHex(w.Bytes()), ToHex(FromHex(oracle)));

  TObjectStream r(FromHex(oracle), test::EngineRegistry());
  EXPECT_EQ(r.ReadByte(), 0xAB);
  EXPECT_EQ(r.ReadWord(), 0xBEEF);
  EXPECT_EQ(r.ReadSmallInt(), -2);
  EXPECT_EQ(r.ReadDWord(), 0xDEADBEEFu);
  EXPECT_EQ(r.ReadLongInt(), -123456789);
  EXPECT_EQ(r.ReadQWord(), 0x0123456789ABCDEFull);
  EXPECT_EQ(r.ReadInt64(), -5);
  EXPECT_EQ(r.ReadSingle(), 1.5f);
  EXPECT_EQ(r.ReadDouble(), -2.25);
  EXPECT_EQ(r.ReadStrLong(), "Grüße");
  EXPECT_EQ(r.ReadStrLong(), "");
  EXPECT_TRUE(r.ReadBool());
  EXPECT_FALSE(r.ReadBool());
  EXPECT_EQ(r.Remaining(), 0);
}

// Codes are little-endian words, so the 150 of a collection appears as 96 00 and the 30001 of an
// item as 31 75. Nested objects are stored in place, directly after the header of their
// collection, with no length or end mark.
TEST(ObjStream, ObjectTreeMatchesAnIndependentWriter) {
  // A collection holding an item and a nested collection with a subclass item, written by
  // Python: code, count, capacity, 16, then each item as code and record.
  const std::string oracle = test::RunPython(R"(
import struct
def s(t): return struct.pack('<H', len(t)) + t
item = struct.pack('<Hi', 30001, -7) + s(b'mSec') + b'\x01'
sub = struct.pack('<Hi', 30002, 1000) + s(b'') + b'\x00' + struct.pack('<H', 0x1234)
inner = struct.pack('<Hiih', 150, 1, 4, 16) + sub
outer = struct.pack('<Hiih', 150, 2, 100, 16) + item + inner
print(outer.hex())
)");
  const TTypeRegistry& reg = TestRegistry();
  TObjectStream in(FromHex(oracle), reg);
  auto outer = in.Get<TCollection>();
  // Since there is no end mark, a reader that took a byte too few or too many would show here.
  EXPECT_EQ(in.Remaining(), 0);
  ASSERT_EQ(outer->Count(), 2);
  EXPECT_EQ(outer->Capacity(), 100);
  auto* item = outer->GetAs<TTestItem>(0);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->FValue, -7);
  EXPECT_EQ(item->FText, "mSec");
  EXPECT_TRUE(item->FFlag);
  auto* inner = outer->GetAs<TCollection>(1);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->Capacity(), 4);
  auto* sub = inner->GetAs<TTestSubItem>(0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->FValue, 1000);
  EXPECT_EQ(sub->FExtra, 0x1234);

  // Written back, the bytes are the oracle's: capacities as read, delta 16.
  TObjectStream out(reg);
  out.Put(*outer);
  EXPECT_EQ(ToHex(out.Bytes()), ToHex(FromHex(oracle)));
}

TEST(ObjStream, EmptyCollectionIsTwelveBytes) {
  TCollection c(100);
  TObjectStream s(test::EngineRegistry());
  s.Put(c);
  // Twelve bytes are 2 for the code, 4 for the count, 4 for the capacity (100 is 64 hex) and 2 for
  // the delta.
  EXPECT_EQ(ToHex(s.Bytes()), "96 00 00 00 00 00 64 00 00 00 10 00");
  EXPECT_EQ(c.Delta, 16);
  s.SetPosition(0);
  auto back = s.Get<TCollection>();
  EXPECT_EQ(back->Count(), 0);
  EXPECT_EQ(back->Capacity(), 100);
  // The 16 in the record is not taken over: a loaded collection has a delta of 10. Writing still
  // puts 16, so the bytes do not change when it is saved again.
  EXPECT_EQ(back->Delta, 10);

  TCollection noList(5);
  // Clearing also gives up the room, so the record claims a capacity of 0 and not the 5 from the
  // constructor.
  noList.ClearData();
  TObjectStream t(test::EngineRegistry());
  t.Put(noList);
  EXPECT_EQ(ToHex(t.Bytes()), "96 00 00 00 00 00 00 00 00 00 10 00");
}

TEST(ObjStream, CapacityIsKeptAsReadSoResavingReproducesTheBytes) {
  // In the first record the item after the header reads as code 31 75, value 5, an empty text (00
  // 00) and a false flag. The capacity in the second is 2147483647, so reserving it on load would
  // ask for a huge block of memory.
  const char* records[] = {
      // one item, room for 100, as a script created new holds it
      "96 00 01 00 00 00 64 00 00 00 10 00  31 75 05 00 00 00 00 00 00",
      // the largest room a record can claim, with no items: nothing is reserved for it
      "96 00 00 00 00 00 FF FF FF 7F 10 00",
      // a delta other than 16 is read and then written as 16
      "96 00 00 00 00 00 03 00 00 00 0A 00",
  };
  const char* rewritten[] = {
      "96 00 01 00 00 00 64 00 00 00 10 00 31 75 05 00 00 00 00 00 00",
      "96 00 00 00 00 00 FF FF FF 7F 10 00",
      "96 00 00 00 00 00 03 00 00 00 10 00",
  };
  for (size_t i = 0; i < std::size(records); ++i) {
    TObjectStream in(FromHex(records[i]), TestRegistry());
    auto c = in.Get<TCollection>();
    TObjectStream out(TestRegistry());
    out.Put(*c);
    EXPECT_EQ(ToHex(out.Bytes()), ToHex(FromHex(rewritten[i])));
  }
}

TEST(ObjStream, BooleanBytesAreTestedForNonZero) {
  // The flag byte is 2: true, and written back as 1.
  TObjectStream in(FromHex("31 75 01 00 00 00 00 00 02"), TestRegistry());
  auto item = in.Get<TTestItem>();
  EXPECT_TRUE(item->FFlag);
  TObjectStream out(TestRegistry());
  out.Put(*item);
  EXPECT_EQ(ToHex(out.Bytes()), "31 75 01 00 00 00 00 00 01");
}

TEST(ObjStream, LongStringsAboveTheLimitAreRefused) {
  TObjectStream s(test::EngineRegistry());
  s.WriteStrLong(std::string(65535, 'x'));
  // 65535 bytes of text and the 2-byte length. This is the longest string a 16-bit length can
  // describe.
  EXPECT_EQ(s.GetSize(), 65537);
  EXPECT_EQ(s.Bytes()[0], 0xFF);
  EXPECT_EQ(s.Bytes()[1], 0xFF);
  try {
    // Cut to 16 bits, a length of 65536 would become 0 and the reader would take the text for the
    // next fields. The check must come before the length is written.
    s.WriteStrLong(std::string(65536, 'y'));
    ADD_FAILURE() << "a string that does not fit was written";
  } catch (const EObjectStream& e) {
    EXPECT_STREQ(e.what(), "Attempt to write a string of 65536 bytes to stream (at most 65535)");
    EXPECT_EQ(e.FErrorCode, OSE_STRING_TOO_LONG);
  }
  EXPECT_EQ(s.GetSize(), 65537);  // nothing of it was written
  s.SetPosition(0);
  EXPECT_EQ(s.ReadStrLong(), std::string(65535, 'x'));
}

// Nested collections, subclass items, a typed list and a sorted collection with its flags.
std::string BuildTree() {
  TCollection root(8);
  root.Insert(new TTestItem(1, "first", true));
  auto* inner = new TCollection(3);
  inner->Insert(new TTestSubItem(2, "sub"));
  auto* typed = new TTestItemList();
  typed->Insert(new TTestItem(3, "typed"));
  inner->Insert(typed);
  root.Insert(inner);
  auto* sorted = new TTestSorted();
  // Inserted as 9, then 4, so that reading index 0 as 4 later proves that the sorted order was
  // kept.
  sorted->Insert(new TTestItem(9));
  sorted->Insert(new TTestItem(4));
  root.Insert(sorted);
  // A length of 300 is stored as 2C 01 and needs both bytes, so some of the truncated prefixes end
  // in the middle of a length that matters.
  root.Insert(new TTestItem(5, std::string(300, 'z')));
  TObjectStream s(TestRegistry());
  s.Put(root);
  return s.Data();
}

TEST(ObjStream, EveryTruncatedPrefixFailsCleanly) {
  const std::string full = BuildTree();
  // Taken after the tree was built, so only the objects of the loads below can change the count.
  const int live = TTestItem::Live;
  {
    TObjectStream s(full, TestRegistry());
    auto root = s.Get<TCollection>();
    ASSERT_EQ(root->Count(), 4);
    EXPECT_EQ(root->GetAs<TTestSorted>(2)->At(0)->FValue, 4);
    TObjectStream again(TestRegistry());
    again.Put(*root);
    EXPECT_EQ(again.Data(), full);
  }
  // Covers the empty stream and every cut up to one byte short of the whole. Wherever the cut
  // falls, the fault must be a short read and not some other code.
  for (size_t n = 0; n < full.size(); ++n) {
    TObjectStream s(std::string_view(full).substr(0, n), TestRegistry());
    EXPECT_EQ(FaultCode([&] { s.Get<TCollection>(); }), OSE_READ_SHORT) << "prefix " << n;
  }
  EXPECT_EQ(TTestItem::Live, live);  // everything read before the fault was freed
}

TEST(ObjStream, DamagedOrForeignRecordsFailCleanly) {
  // In "huge count" the header is consistent, with count and capacity both 2147483647, so only the
  // missing bytes can stop it; it must not allocate for the claimed items first. In the typed list
  // the inner code 150 is registered, but it is a collection and not a test item. In "string past
  // the end" the length says 65535 and one byte follows.
  const struct {
    const char* what;
    const char* hex;
    int32_t error;
  } cases[] = {
      {"count above capacity", "96 00 05 00 00 00 04 00 00 00 10 00", OSE_BAD_COLLECTION},
      {"negative count", "96 00 FF FF FF FF 04 00 00 00 10 00", OSE_BAD_COLLECTION},
      {"negative capacity", "96 00 00 00 00 00 FE FF FF FF 10 00", OSE_BAD_COLLECTION},
      {"huge count, few bytes", "96 00 FF FF FF 7F FF FF FF 7F 10 00 31 75 01", OSE_READ_SHORT},
      {"foreign code", "34 12 00 00", OSE_READ_UNREGISTERED},
      {"code 0", "00 00", OSE_READ_UNREGISTERED},
      {"foreign code inside", "96 00 01 00 00 00 01 00 00 00 10 00 34 12", OSE_READ_UNREGISTERED},
      {"wrong class in a typed list",
       "35 75 01 00 00 00 01 00 00 00 10 00 96 00 00 00 00 00 00 00 00 00 10 00",
       OSE_READ_WRONG_TYPE},
      {"string past the end", "31 75 01 00 00 00 FF FF 41", OSE_READ_SHORT},
      {"sorted collection without its flags",
       "34 75 00 00 00 00 00 00 00 00 10 00 01", OSE_READ_SHORT},
  };
  const int live = TTestItem::Live;
  for (const auto& c : cases) {
    TObjectStream s(FromHex(c.hex), TestRegistry());
    // Asks for the common base class, so the requested type itself never causes the fault.
    EXPECT_EQ(FaultCode([&] { s.Get<TStreamableObject>(); }), c.error) << c.what;
  }
  EXPECT_EQ(TTestItem::Live, live);

  TObjectStream s(FromHex("96 00 05 00 00 00 04 00 00 00 10 00"), TestRegistry());
  try {
    s.Get<TCollection>();
    ADD_FAILURE() << "loaded";
  } catch (const EObjectStream& e) {
    EXPECT_STREQ(e.what(),
                 "Attempt to read a collection of 5 items with room for 4 from stream");
  }
}

// A nested object follows its parent's header directly, so joining headers is enough to nest them.
// Depth 1 is just the empty collection; depth 3 is two one-item headers and the empty one, 36
// bytes.
std::string NestedCollections(int depth) {
  std::string bytes;
  const auto one = FromHex("96 00 01 00 00 00 01 00 00 00 10 00");
  const auto none = FromHex("96 00 00 00 00 00 00 00 00 00 10 00");
  for (int i = 1; i < depth; ++i) bytes.append(one.begin(), one.end());
  bytes.append(none.begin(), none.end());
  return bytes;
}

TEST(ObjStream, NestingIsBounded) {
  TObjectStream ok(NestedCollections(MAXOBJECTNESTING), test::EngineRegistry());
  EXPECT_NO_THROW(ok.Get<TCollection>());
  // The first depth is just over the limit. The second would use up the stack if each level were
  // read by recursion without a bound.
  for (const int depth : {MAXOBJECTNESTING + 1, 100000}) {
    TObjectStream deep(NestedCollections(depth), test::EngineRegistry());
    EXPECT_EQ(FaultCode([&] { deep.Get<TCollection>(); }), OSE_READ_TOO_DEEP) << depth;
  }
}

TEST(ObjStream, FilesUseTheirWholePath) {
  test::TempDir dir;
  std::filesystem::path folder = dir.path();
  // Six folders of 60 characters and their separators add 366 characters, so the path passes 255
  // whatever the temporary folder is called.
  for (int i = 0; i < 6; ++i) folder /= std::string(60, static_cast<char>('a' + i));
  std::filesystem::create_directories(folder);
  const auto path = folder / "Transfer.1.sccw";
  ASSERT_GT(path.string().size(), 255u);

  TCollection c(100);
  c.Insert(new TTestItem(42, "long path"));
  {
    TObjectStream out(path, fmCreate, TestRegistry());
    out.Put(c);
    // Closed before the same file is opened again for reading.
    out.Close();
  }
  // A path cut off at 255 characters would have created a file under this shorter name.
  EXPECT_FALSE(std::filesystem::exists(path.string().substr(0, 255)));
  TObjectStream in(path, fmOpenRead, TestRegistry());
  EXPECT_FALSE(in.IsMemory());
  auto back = in.Get<TCollection>();
  EXPECT_EQ(back->GetAs<TTestItem>(0)->FText, "long path");
  // The one object was the whole file, so the next read finds nothing.
  EXPECT_EQ(FaultCode([&] { in.ReadByte(); }), OSE_READ_SHORT);
  EXPECT_EQ(FaultCode([&] { in.Bytes(); }), OSE_NOT_MEMORY);

  try {
    TObjectStream missing(dir / "none.scc", fmOpenRead, test::EngineRegistry());
    ADD_FAILURE() << "a missing file opened";
  } catch (const EObjectStream& e) {
    EXPECT_EQ(e.FErrorCode, OSE_OPEN_FAILED);
    EXPECT_NE(std::string(e.what()).find("none.scc"), std::string::npos);
  }
}

TEST(ObjStream, FileChunksAtPositionsAndInPlaceWrites) {
  test::TempDir dir;
  const auto path = dir / "pkg.bin";
  {
    TObjectStream f(path, fmCreate, test::EngineRegistry());
    f.SetPosition(4096);  // the second chunk arrives first
    // Writing past the end extends the file, and the gap reads as zeros. The size becomes 4096 + 4
    // = 4100 and does not shrink when the position goes back to 0.
    f.WriteDWord(0x04030201);
    f.SetPosition(0);
    f.WriteWord(0xBBAA);
    EXPECT_EQ(f.GetSize(), 4100);
    f.SetPosition(1);
    // Reading byte 1 moves the position to 2, so CC lands there without another seek. Byte 3 was
    // never written and stays 00.
    EXPECT_EQ(f.ReadByte(), 0xBB);  // reading right after writing
    f.WriteByte(0xCC);
    f.Close();
  }
  std::string bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), 4100u);
  EXPECT_EQ(ToHex(bytes.substr(0, 4)), "AA BB CC 00");
  EXPECT_EQ(ToHex(bytes.substr(4096)), "01 02 03 04");

  {
    TObjectStream f(path, fmOpenWrite, test::EngineRegistry());  // not truncated
    f.SetPosition(4097);
    f.WriteByte(0xEE);
    // Truncate cuts at the current position, not at the last write: two bytes remain, and the EE
    // just written at 4097 goes with the rest.
    f.SetPosition(2);
    f.Truncate();
  }
  EXPECT_EQ(ToHex(ReadFile(path)), "AA BB");
}

TEST(ObjStream, MemoryPositionsAndPartialReads) {
  TObjectStream s(test::EngineRegistry());
  s.SetPosition(3);
  s.WriteByte(7);
  EXPECT_EQ(ToHex(s.Bytes()), "00 00 00 07");
  // A position behind the end is allowed. Remaining then gives 0 and not 4 - 10 = -6, and ReadSome
  // returns no bytes instead of failing.
  s.SetPosition(10);
  EXPECT_EQ(s.Remaining(), 0);
  uint8_t buf[8];
  EXPECT_EQ(s.ReadSome(buf, 8), 0u);
  s.SetPosition(2);
  EXPECT_EQ(s.ReadSome(buf, 8), 2u);
  EXPECT_EQ(FaultCode([&] { s.SetPosition(-1); }), OSE_BAD_POSITION);
  s.SetPosition(0);
  EXPECT_EQ(FaultCode([&] { s.ReadBytes(5); }), OSE_READ_SHORT);
  // The low 32 bits of this length are all zero. Narrowed to 32 bits it would look like a request
  // for 0 bytes and pass.
  EXPECT_EQ(FaultCode([&] { s.CheckAvailable(uint64_t{1} << 40); }), OSE_READ_SHORT);
  EXPECT_EQ(s.GetPosition(), 0);  // a refused length consumes nothing
  EXPECT_EQ(ToHex(s.ReadBytes(4)), "00 00 00 07");
  s.SetPosition(1);
  s.Truncate();
  EXPECT_EQ(s.GetSize(), 1);
  s.ClearData();
  EXPECT_EQ(s.GetSize(), 0);
}

TEST(ObjStream, SaveToFileReplacesTheFileWhole) {
  test::TempDir dir;
  const auto path = dir / "profiles.cfg";
  {
    // The old content is longer than the 12 bytes saved over it, so a save that only wrote over
    // the start would leave a tail behind.
    std::ofstream old(path, std::ios::binary);
    old << "previous content that is longer";
  }
  TObjectStream s(test::EngineRegistry());
  s.Put(TCollection(2));
  s.SaveToFile(path);
  EXPECT_EQ(ToHex(ReadFile(path)), "96 00 00 00 00 00 02 00 00 00 10 00");
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1);  // no temporary file left behind

  // The target folder is missing, so saving must fail, and it must not create the folder on the
  // way.
  EXPECT_EQ(FaultCode([&] { s.SaveToFile(dir / "no-such-folder" / "x.cfg"); }), OSE_OPEN_FAILED);
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
}

TEST(ObjStream, CloneIsADeepCopy) {
  TCollection c(5);
  c.Insert(new TTestSubItem(3, "three", true));
  auto copy = CloneObjectAs(c, TestRegistry());
  ASSERT_EQ(copy->Count(), 1);
  // Different addresses: the item itself was copied, not just the pointer to it.
  EXPECT_NE(copy->Get(0), c.Get(0));
  auto* item = copy->GetAs<TTestSubItem>(0);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->FText, "three");
  // The clone has the item's actual class, because the stream records the class code of the object
  // and not the type the caller sees.
  auto generic = CloneObject(*item, TestRegistry());
  EXPECT_EQ(generic->ClassType().Name, std::string("TTestSubItem"));
}

}  // namespace
}  // namespace lumet::test
