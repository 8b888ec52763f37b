// The update package file: its byte layout against an independent writer, hostile input, and
// how much a load reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/object_stream.h"
#include "pkg_fixture.h"
#include "test_support.h"
#include "update/update_pkg.h"

namespace lumet::test {
namespace {

// Loads the golden package, or an edited copy of it, and checks what the reader accepts, what the
// writer produces and which message a refusal carries. The golden bytes come with a map of offsets
// (records, size fields, data positions), which the tests use to find or overwrite single fields.
// CatalogOnly loads stop before the data section, while WithData loads follow each item's FItemPt
// into it. This helper returns null after a failed load, because its expectation does not stop the
// test, so callers must assert the pointer before using it.
std::unique_ptr<TPkgMng> LoadGolden(TPkgLoad mode) {
  std::unique_ptr<TPkgMng> pkg;
  const TResult r = LoadPackageBytes(GoldenPackage().Bytes, UpdateRegistry(), mode, pkg);
  EXPECT_TRUE(r) << r.Message();
  return pkg;
}

std::string AsString(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Reads a little-endian word. The casts to uint8_t come first because a plain char may be
// negative, and its sign bits would spill into the high byte. Bytes 5d 44 give 0x445d, which is
// 17501. There is no range check, so pos + 1 must lie inside the string.
uint16_t WordAt(const std::string& bytes, int64_t pos) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[pos]) |
                               static_cast<uint8_t>(bytes[pos + 1]) << 8);
}

TEST(UpdPkgGolden, ReaderTakesEveryFieldOfThePythonPackage) {
  const auto pkg = LoadGolden(TPkgLoad::WithData);
  ASSERT_TRUE(pkg);
  EXPECT_EQ(pkg->FDescription, "Golden package");
  EXPECT_EQ(pkg->FMainVersion, 4242);
  const TPkgCatalog& cat = *pkg->FCatalog;
  EXPECT_EQ(cat.FDataStart, GoldenPackage().DataStart);
  // Each catalogue must hold exactly one item, since the checks below take Item(0) from them
  // without asking again.
  for (const TBaseCatalog* c : cat.Catalogs()) ASSERT_EQ(c->Count(), 1);

  const TCatalogItem& bios = *cat.FCatBioses->Item(0);
  EXPECT_EQ(bios.FName, "XBoard");
  EXPECT_EQ(bios.FNewVersion, 7);
  EXPECT_EQ(bios.FFileName, "xboard.hex");
  EXPECT_EQ(bios.FRange.FMachine, "LUMET");
  EXPECT_EQ(bios.FRange.FMinCode, 10);
  EXPECT_EQ(bios.FRange.FMaxCode, 20);
  EXPECT_EQ(bios.FRange.FMinVersion, 1);
  EXPECT_EQ(bios.FRange.FMaxVersion, 5);
  ASSERT_TRUE(bios.FItemUpgrade);
  EXPECT_STREQ(bios.FItemUpgrade->ClassName(), "TItemBios");
  EXPECT_EQ(bios.FItemUpgrade->FBytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(bios.FItemUpgrade->FSize, 9);

  const TCatalogItem& program = *cat.FCatPrograms->Item(0);
  ASSERT_TRUE(program.FItemUpgrade);
  EXPECT_STREQ(program.FItemUpgrade->ClassName(), "TItemProgram");
  EXPECT_EQ(AsString(program.FItemUpgrade->FBytes), "PROGRAM");
  EXPECT_EQ(program.FNewVersion, 300);

  // The static_cast relies on the scripts catalogue holding only TCatalogItemScripts; this item
  // keeps its data in the FScripts list, not in FItemUpgrade as the others here do.
  const auto& scripts = static_cast<const TCatalogItemScripts&>(*cat.FCatScripts->Item(0));
  EXPECT_EQ(scripts.FLangId, "en");
  ASSERT_EQ(scripts.FScripts.Count(), 2);
  EXPECT_EQ(scripts.FScripts.At<TItemScript>(0)->FFileName, "a.1.scc");
  EXPECT_EQ(scripts.FScripts.At<TItemScript>(0)->FBytes, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(scripts.FScripts.At<TItemScript>(1)->FFileName, "b.2.scc");
  // A script of zero bytes is still a valid entry and must not be dropped or end the list.
  EXPECT_TRUE(scripts.FScripts.At<TItemScript>(1)->FBytes.empty());

  const TCatalogItem& display = *cat.FCatDisplays->Item(0);
  EXPECT_EQ(display.FLangId, "de");
  // Negative limits show that the range fields are read as signed numbers.
  EXPECT_EQ(display.FRange.FMinCode, -5);
  EXPECT_EQ(display.FRange.FMinVersion, -1);
  ASSERT_TRUE(display.FItemUpgrade);
  EXPECT_EQ(display.FItemUpgrade->FBytes, std::vector<uint8_t>(5, 0xff));
}

TEST(UpdPkgGolden, WriterReproducesTheBytesAndRewritesItemPt) {
  const auto pkg = LoadGolden(TPkgLoad::WithData);
  ASSERT_TRUE(pkg);
  // The writer must find the data positions itself, not echo what it read.
  for (TCatalogItem* item : pkg->AllItems()) item->FItemPt = 0;
  const std::vector<uint8_t> bytes = PackageBytes(*pkg, UpdateRegistry());
  EXPECT_EQ(ToHex(bytes), ToHex(GoldenPackage().Bytes));
  // Items are matched by index, so AllItems must list them in the same order as the golden
  // package's Items. The positions are looked at only after PackageBytes, which fills them in
  // while it writes.
  const std::vector<TCatalogItem*> items = pkg->AllItems();
  ASSERT_EQ(items.size(), GoldenPackage().Items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i]->FItemPt, GoldenPackage().Items[i].Data) << items[i]->FName;
  }
}

TEST(UpdPkgGolden, EachItemPtPointsAtItsDataObjectsCode) {
  // The catalogue alone is enough here: the positions are stored in the items, and the codes are
  // looked up directly in the golden bytes.
  const auto pkg = LoadGolden(TPkgLoad::CatalogOnly);
  ASSERT_TRUE(pkg);
  const std::string& bytes = GoldenPackage().Bytes;
  for (const TCatalogItem* item : pkg->AllItems()) {
    ASSERT_GT(item->FItemPt, GoldenPackage().DataStart);
    const uint16_t code = WordAt(bytes, item->FItemPt);
    // A scripts item's data object is the list of its scripts.
    const uint16_t expected = dynamic_cast<const TCatalogItemScripts*>(item)
                                  ? TCollection::StaticClass().Code
                                  : item->DataClass().Code;
    EXPECT_EQ(code, expected) << item->FName;
  }
}

// Builds a package from recipes, with one catalogue left empty and one display item without any
// bytes, and sends it through write, read and write again. Comparing the two written forms covers
// every stored field at once, without listing them.
TEST(UpdPkgGolden, PackageBuiltInMemoryReadsBackTheSame) {
  TItemRecipe bios, scripts, display;
  bios.Kind = ci_Bios;
  bios.Data = {9, 8};
  scripts.Kind = ci_Script;
  scripts.Data = {7};
  display.Kind = ci_Display;
  display.LangId = "fr";
  auto pkg = MakePackage(9, {bios, scripts, display});
  const std::vector<uint8_t> bytes = PackageBytes(*pkg, UpdateRegistry());
  std::unique_ptr<TPkgMng> back;
  ASSERT_TRUE(LoadPackageBytes(AsString(bytes), UpdateRegistry(), TPkgLoad::WithData, back));
  EXPECT_EQ(PackageBytes(*back, UpdateRegistry()), bytes);
  EXPECT_EQ(back->FCatalog->FCatBioses->Item(0)->FItemUpgrade->FBytes,
            (std::vector<uint8_t>{9, 8}));
  EXPECT_EQ(back->FCatalog->FCatPrograms->Count(), 0);
}

// A catalogue-only package has positions but no data objects, so writing it would lose the data.
// The refusal is an exception here, unlike loading, which reports through TResult.
TEST(UpdPkgGolden, StoringAnItemWithoutDataIsRefused) {
  const auto pkg = LoadGolden(TPkgLoad::CatalogOnly);
  ASSERT_TRUE(pkg);
  EXPECT_THROW(PackageBytes(*pkg, UpdateRegistry()), EStreamError);
}

// --- hostile input ---

TResult LoadBytes(const std::string& bytes, TPkgLoad mode) {
  std::unique_ptr<TPkgMng> pkg;
  TResult r = LoadPackageBytes(bytes, UpdateRegistry(), mode, pkg);
  // Success and a non-null package must go together: a failed load may not hand out a half-read
  // package.
  EXPECT_EQ(r.Ok(), pkg != nullptr);
  return r;
}

// Cuts the golden package at each length from 0 to one byte short of whole. With data, all of
// these must fail; without data, a cut at or after DataStart no longer matters, so the result
// flips from failure to success exactly there.
TEST(UpdPkgHostile, EveryTruncatedPrefixFails) {
  const std::string& golden = GoldenPackage().Bytes;
  for (size_t n = 0; n < golden.size(); ++n) {
    const TResult full = LoadBytes(golden.substr(0, n), TPkgLoad::WithData);
    EXPECT_FALSE(full) << "prefix of " << n << " bytes read with its data";
    EXPECT_NE(full.Message().find("cannot be read"), std::string::npos) << full.Message();
    // The catalogue alone needs only the bytes before the data section.
    const TResult catalogue = LoadBytes(golden.substr(0, n), TPkgLoad::CatalogOnly);
    EXPECT_EQ(catalogue.Ok(), static_cast<int64_t>(n) >= GoldenPackage().DataStart)
        << n << ": " << catalogue.Message();
  }
}

// Overwrites width bytes at pos with value, lowest byte first, as the file stores its numbers. For
// example 17510 (0x4466) with width 2 writes 66 44. The string keeps its length and nothing checks
// the range, so pos + width must not exceed it.
void Poke(std::string& bytes, int64_t pos, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[pos + i] = static_cast<char>(value >> (8 * i));
}

// One way to damage the golden package. The edit is a plain function pointer, so the lambdas in
// the table cannot capture anything and get their offsets from g.
struct THostileCase {
  const char* name;
  // Changes the golden bytes.
  void (*edit)(std::string& bytes, const TGoldenPackage& g);
  const char* why;  // a piece of the expected message
};

// Each edit breaks one rule and leaves the rest of the file intact, so the expected text shows
// that the intended check refused it and not some later one. The class codes and offsets written
// here follow the golden layout and must change with it.
const THostileCase HOSTILE_CASES[] = {
    {"item Size larger than the file",
     [](std::string& b, const TGoldenPackage& g) { Poke(b, g.Items[0].SizeField, 1ull << 40, 8); },
     "bytes left"},
    {"negative item Size",
     [](std::string& b, const TGoldenPackage& g) { Poke(b, g.Items[1].SizeField, ~0ull, 8); },
     "bytes of item data"},
    {"scripts list count larger than the file",
     [](std::string& b, const TGoldenPackage& g) {
       // The count and the number after it are raised together, so the list still agrees with
       // itself and fails only because the file has no room for that many entries.
       Poke(b, g.Items[2].SizeField, 0x7fffffff, 4);
       Poke(b, g.Items[2].SizeField + 4, 0x7fffffff, 4);
     },
     "bytes left"},
    {"catalogue list count larger than the file",
     [](std::string& b, const TGoldenPackage& g) {
       // The catalogue's list header ends right before its first item: the count lies 10 bytes
       // before the record, the capacity 6 bytes before it, and a last word fills the remaining 2.
       // The catalogue's kind sits at 16 bytes before the record, which other cases below use.
       Poke(b, g.Items[0].Record - 10, 0x40000000, 4);
       Poke(b, g.Items[0].Record - 6, 0x40000000, 4);
     },
     "bytes left"},
    {"description longer than the file",
     [](std::string& b, const TGoldenPackage&) { Poke(b, 6, 0xffff, 2); }, "Stream read error"},
    {"ItemPt at its own item",
     [](std::string& b, const TGoldenPackage& g) {
       // A position that leads back to the item itself would make reading its data start over at
       // the same record.
       Poke(b, g.Items[0].ItemPt, g.Items[0].Record, 8);
     },
     "outside the data section"},
    {"ItemPt into the catalogue section",
     [](std::string& b, const TGoldenPackage& g) {
       // The target is a real object, but a catalogue record and not data, so the section check
       // must refuse it before any class is compared.
       Poke(b, g.Items[1].ItemPt, g.Items[3].Record, 8);
     },
     "outside the data section"},
    {"ItemPt past the end",
     [](std::string& b, const TGoldenPackage& g) {
       // The size of the file is the first position with no byte behind it, so this tests the
       // exact upper edge.
       Poke(b, g.Items[3].ItemPt, b.size(), 8);
     },
     "outside the data section"},
    {"ItemPt negative",
     [](std::string& b, const TGoldenPackage& g) { Poke(b, g.Items[3].ItemPt, ~0ull, 8); },
     "outside the data section"},
    {"ItemPt at another kind's data",
     [](std::string& b, const TGoldenPackage& g) {
       // This position lies inside the data section and starts a proper object, so the range check
       // passes and only the class check can catch it.
       Poke(b, g.Items[0].ItemPt, g.Items[1].Data, 8);
     },
     "TItemProgram from stream where TItemBios is expected"},
    {"ItemPt at a catalogue of the data section",
     [](std::string& b, const TGoldenPackage& g) { Poke(b, g.Items[3].ItemPt, g.DataStart, 8); },
     "where TItemDisplay is expected"},
    {"program item in the firmware catalogue",
     [](std::string& b, const TGoldenPackage& g) { Poke(b, g.Items[0].Record, 17510, 2); },
     "TCatalogItemProgram from stream where TCatalogItemBios is expected"},
    {"firmware data in the scripts list",
     [](std::string& b, const TGoldenPackage& g) { Poke(b, g.Items[2].Data + 12, 17501, 2); },
     "TItemBios from stream where TItemScript is expected"},
    {"catalogues out of order",
     [](std::string& b, const TGoldenPackage& g) {
       // The kind and the item's class code are changed together. With the kind alone changed, the
       // item would no longer suit its catalogue, and the failure could come from that instead of
       // from the order.
       Poke(b, g.Items[0].Record - 16, ci_Program, 4);
       Poke(b, g.Items[0].Record, 17510, 2);
     },
     "where kind 1 is expected"},
    {"catalogue of unknown kind",
     [](std::string& b, const TGoldenPackage& g) { Poke(b, g.Items[0].Record - 16, 9, 4); },
     "unknown kind 9"},
    {"package object of another class",
     [](std::string& b, const TGoldenPackage&) { Poke(b, 0, 17506, 2); },
     "where TPkgMng is expected"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// THostileCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const THostileCase& c, std::ostream* os) { *os << c.name; }

class UpdPkgHostileCases : public ::testing::TestWithParam<THostileCase> {};

TEST_P(UpdPkgHostileCases, FailsWithAMessage) {
  std::string bytes = GoldenPackage().Bytes;
  GetParam().edit(bytes, GoldenPackage());
  // Guards the table itself: an edit that writes the value already there would test nothing.
  ASSERT_NE(bytes, GoldenPackage().Bytes);
  const TResult r = LoadBytes(bytes, TPkgLoad::WithData);
  ASSERT_FALSE(r);
  EXPECT_NE(r.Message().find(GetParam().why), std::string::npos) << r.Message();
}

INSTANTIATE_TEST_SUITE_P(Table, UpdPkgHostileCases, ::testing::ValuesIn(HOSTILE_CASES),
                         [](const auto& info) { return TestName(info.param.name); });

TEST(UpdPkgHostile, ItemsSharingOneDataObjectAreRefused) {
  // Two program items, the second made to point at the first one's data: read twice, the same
  // bytes could be multiplied by every item a file has room for.
  TItemRecipe first, second;
  first.Name = "First";
  first.Data.assign(100, 'a');
  second.Name = "Second";
  second.Data.assign(100, 'b');
  const std::vector<uint8_t> built = PackageBytes(*MakePackage(1, {first, second}), UpdateRegistry());
  std::string bytes(built.begin(), built.end());
  std::unique_ptr<TPkgMng> pkg;
  // The catalogue-only load serves to learn where the writer put both data objects.
  ASSERT_TRUE(LoadPackageBytes(bytes, UpdateRegistry(), TPkgLoad::CatalogOnly, pkg));
  const int64_t firstPt = pkg->FCatalog->FCatPrograms->Item(0)->FItemPt;
  const int64_t secondPt = pkg->FCatalog->FCatPrograms->Item(1)->FItemPt;
  // The field is found by searching for the second position as 8 little-endian bytes. The first
  // match must lie before the data section to be the catalogue's own field; a failed search gives
  // npos, which is also too large and stops the test.
  std::string pattern(8, '\0');
  Poke(pattern, 0, static_cast<uint64_t>(secondPt), 8);
  const size_t at = bytes.find(pattern);
  ASSERT_LT(at, static_cast<size_t>(pkg->FCatalog->FDataStart));
  // The second item now points at data of the right class inside the right section, so neither of
  // those checks objects and only the sharing rule is left to refuse it.
  Poke(bytes, static_cast<int64_t>(at), static_cast<uint64_t>(firstPt), 8);
  const TResult shared = LoadBytes(bytes, TPkgLoad::WithData);
  ASSERT_FALSE(shared);
  EXPECT_NE(shared.Message().find("share the data"), std::string::npos) << shared.Message();
}

// --- loading modes ---

TEST(UpdPkgLoad, CatalogOnlyLeavesDataAbsentAndALaterFullLoadReadsIt) {
  TempDir dir;
  const auto path = dir / "pkg.bin";
  WriteFile(path, GoldenPackage().Bytes);
  std::unique_ptr<TPkgMng> catalogue;
  ASSERT_TRUE(LoadPackageFile(path, UpdateRegistry(), TPkgLoad::CatalogOnly, catalogue));
  EXPECT_EQ(catalogue->FFileName, path.string());
  // Absent data with a non-zero position means "not loaded", which differs from an item whose
  // position is 0 and which has no data at all.
  for (const TCatalogItem* item : catalogue->AllItems()) {
    EXPECT_FALSE(item->HasData()) << item->FName;
    EXPECT_NE(item->FItemPt, 0) << item->FName;
  }
  // A catalogue-only load must not switch later loads to catalogue-only.
  std::unique_ptr<TPkgMng> full;
  ASSERT_TRUE(LoadPackageFile(path, UpdateRegistry(), TPkgLoad::WithData, full));
  for (const TCatalogItem* item : full->AllItems()) {
    EXPECT_TRUE(item->HasData()) << item->FName;
  }
  EXPECT_EQ(full->FCatalog->FCatDisplays->Item(0)->DataSize(), 5u);
}

TEST(UpdPkgLoad, ItemPtZeroMeansNoData) {
  std::string bytes = GoldenPackage().Bytes;
  // Only the position is cleared; the program's bytes stay in the file with nothing pointing at
  // them, and the other items must still load.
  Poke(bytes, GoldenPackage().Items[1].ItemPt, 0, 8);
  std::unique_ptr<TPkgMng> pkg;
  ASSERT_TRUE(LoadPackageBytes(bytes, UpdateRegistry(), TPkgLoad::WithData, pkg));
  EXPECT_FALSE(pkg->FCatalog->FCatPrograms->Item(0)->HasData());
  EXPECT_TRUE(pkg->FCatalog->FCatBioses->Item(0)->HasData());
}

TEST(UpdPkgLoad, MissingAndOversizedFilesAreRefusedWithAReason) {
  TempDir dir;
  std::unique_ptr<TPkgMng> pkg;
  const TResult missing =
      LoadPackageFile(dir / "none.bin", UpdateRegistry(), TPkgLoad::CatalogOnly, pkg);
  EXPECT_FALSE(missing);
  EXPECT_NE(missing.Message().find("cannot be opened"), std::string::npos) << missing.Message();

  // A sparse file: its size is what counts, nothing is written.
  const auto big = dir / "big.bin";
  WriteFile(big, GoldenPackage().Bytes);
  // One byte above the limit of 268431360, which is 65535 chunks of 4096 bytes. The refusal must
  // name that number.
  std::filesystem::resize_file(big, UPD_MAX_PACKAGE_BYTES + 1);
  const TResult tooBig = LoadPackageFile(big, UpdateRegistry(), TPkgLoad::CatalogOnly, pkg);
  EXPECT_FALSE(tooBig);
  EXPECT_NE(tooBig.Message().find("268431360"), std::string::npos) << tooBig.Message();
  EXPECT_FALSE(pkg);
  // At the limit it is only the content that matters: the golden package with padding reads.
  std::filesystem::resize_file(big, UPD_MAX_PACKAGE_BYTES);
  EXPECT_TRUE(LoadPackageFile(big, UpdateRegistry(), TPkgLoad::CatalogOnly, pkg));
}

}  // namespace
}  // namespace lumet::test
