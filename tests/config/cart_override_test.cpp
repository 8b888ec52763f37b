/*
 * Checks the table of cartridge overrides, from the text file to the values and names looked up in
 * it. Each test writes a small file of numbered sections, loads it into a TCarOvrMng and reads the
 * entries by position or by cartridge number. The pulse width is also tested as an index, apart
 * from any file. The last test puts a source of language strings in front of the table, which then
 * serves only as the fallback for names.
 */
#include "config/cart_override.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>

#include "test_support.h"

namespace lumet::test {
namespace {

// The index counts steps of 0.1 from 1.5 and stays within 0 to 12. For 2.25, 22.5 rounds to the
// even 22, and 22 - 15 gives 7; for 2.35, 23.5 rounds to 24 and gives 9. Not-a-number must give 0
// and not reach an integer conversion as it is.
TEST(CartOverridePulse, WidthToIndexTable) {
  const struct {
    double pulse;
    int32_t idx;
  } cases[] = {
      {1.5, 0},   {1.6, 1},   {1.7, 2},    {2.0, 5},  {2.25, 7},  // 22.5: tie to even
      {2.35, 9},  // 23.5: tie to even
      {2.7, 12},  {2.75, 12}, {4.0, 12},  // above the range: 2.7 µs, never 4.0 µs
      {1.45, 0},  {0.0, 0},   {-3.0, 0},   {1e300, 12},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PulseWidthToIdx(c.pulse), c.idx) << c.pulse;
    // The method on the entry must agree with the free function for every width, including those
    // out of range.
    TCartOverrideInfo info;
    info.Pulse = c.pulse;
    EXPECT_EQ(info.GetPulseIdx(), c.idx) << c.pulse;
  }
}

class CartOverride : public ::testing::Test {
 protected:
  // The file name is the same each time, so a second call in a test replaces the earlier content.
  // The stream closes on return, so the text is complete on disk before the caller loads it.
  std::filesystem::path Write(const std::string& text) {
    const auto path = dir_ / "cinfo.cfg";
    std::ofstream out(path, std::ios::binary);
    out << text;
    return path;
  }

  test::TempDir dir_;
  std::vector<std::string> log_;
};

TEST_F(CartOverride, LoadsEverySectionInFileOrderWithDefaults) {
  TCarOvrMng mng;
  ASSERT_TRUE(mng.LoadFromFile(Write(
      "[45]\n"
      "name=Pigment Black\nvolt=9.5\npulse=1.7\nwarm=1\ntemp=42.5\ncolfill=K\n"
      "useuv=1\npowuv=1.2\nuvoffs=7.25\ntype=3\n"
      "[7]\n"
      "[12]\nwarm=yes\nuseuv=0\npulse=\n")));
  ASSERT_EQ(mng.Count(), 3);
  EXPECT_EQ(mng.Item(0).CartNumber, 45u);
  EXPECT_EQ(mng.Item(1).CartNumber, 7u);
  EXPECT_EQ(mng.Item(2).CartNumber, 12u);

  const TCartOverrideInfo* full = mng.GetCartridge(45);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->Name, "Pigment Black");
  EXPECT_DOUBLE_EQ(full->Voltage, 9.5);
  EXPECT_DOUBLE_EQ(full->Pulse, 1.7);
  EXPECT_EQ(full->GetPulseIdx(), 2);
  EXPECT_TRUE(full->Warm);
  EXPECT_DOUBLE_EQ(full->CartTemp, 42.5);
  EXPECT_EQ(full->ColFill, "K");
  EXPECT_TRUE(full->UseUV);
  EXPECT_DOUBLE_EQ(full->PowUV, 1.2);
  EXPECT_DOUBLE_EQ(full->UVOffs, 7.25);
  EXPECT_EQ(full->CType, 3);

  // A section without keys still makes an entry, and each of its fields gets its default.
  const TCartOverrideInfo* bare = mng.GetCartridge(7);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->Name, "unknown");
  EXPECT_EQ(bare->Voltage, 0.0);
  EXPECT_EQ(bare->Pulse, 1.5);
  EXPECT_EQ(bare->GetPulseIdx(), 0);  // no "pulse": index 0
  EXPECT_FALSE(bare->Warm);
  EXPECT_EQ(bare->CartTemp, 0.0);
  EXPECT_EQ(bare->ColFill, "");
  EXPECT_FALSE(bare->UseUV);
  EXPECT_EQ(bare->PowUV, 1.0);
  EXPECT_EQ(bare->UVOffs, 5.0);
  EXPECT_EQ(bare->CType, 1);

  const TCartOverrideInfo* mixed = mng.GetCartridge(12);
  ASSERT_NE(mixed, nullptr);
  EXPECT_FALSE(mixed->Warm);   // "yes" does not begin with "1"
  EXPECT_EQ(mixed->Pulse, 1.5);  // empty value: the default
}

TEST_F(CartOverride, BadSectionIsSkippedAndLoggedTheOthersLoad) {
  TCarOvrMng mng;
  mng.FOnLog = [this](const std::string& line) { log_.push_back(line); };
  // The three bad headers are a word, a negative number and 2147483648, one more than the largest
  // signed 32-bit value. The key under [black] must go with its section: the entry before it keeps
  // the name "A".
  mng.LoadFromFile(Write("[3]\nname=A\n[black]\nname=B\n[-4]\n[2147483648]\n[9]\nname=C\n"));
  ASSERT_EQ(mng.Count(), 2);
  EXPECT_EQ(mng.Item(0).Name, "A");
  EXPECT_EQ(mng.Item(1).Name, "C");
  ASSERT_EQ(log_.size(), 3u);
  EXPECT_NE(log_[0].find("[black]"), std::string::npos);
  EXPECT_NE(log_[1].find("[-4]"), std::string::npos);
  EXPECT_NE(log_[2].find("[2147483648]"), std::string::npos);
}

TEST_F(CartOverride, MissingFileLeavesTheTableAsItWas) {
  TCarOvrMng mng;
  EXPECT_FALSE(mng.LoadFromFile(dir_ / "none.cfg"));
  EXPECT_EQ(mng.Count(), 0);
  ASSERT_TRUE(mng.LoadFromFile(Write("[5]\n")));
  // The failed load comes after a successful one, so the count of 1 below shows that the old
  // entries are kept, not cleared before the file is opened.
  EXPECT_FALSE(mng.LoadFromFile(dir_ / "none.cfg"));
  EXPECT_EQ(mng.Count(), 1);
  // A file that exists replaces the table.
  ASSERT_TRUE(mng.LoadFromFile(Write("[6]\n[8]\n")));
  EXPECT_EQ(mng.Count(), 2);
  EXPECT_EQ(mng.GetCartridge(5), nullptr);
}

TEST_F(CartOverride, LookupFindsTheFirstEntryAndNothingForNegativeNumbers) {
  TCarOvrMng mng;
  // "[05]" reads as the number 5, so cartridge 5 has two entries and the earlier one must win.
  // 2147483647 is the largest number accepted.
  mng.LoadFromFile(Write("[0]\nname=zero\n[2147483647]\nname=max\n[5]\nname=first\n[05]\nname=second\n"));
  EXPECT_EQ(mng.GetCartridge(0)->Name, "zero");
  EXPECT_EQ(mng.GetCartridge(2147483647)->Name, "max");
  EXPECT_EQ(mng.GetCartridge(5)->Name, "first");
  EXPECT_EQ(mng.GetCartridge(-1), nullptr);
  EXPECT_EQ(mng.GetCartridge(static_cast<int32_t>(0x80000000u)), nullptr);  // 2^31 as signed
  EXPECT_EQ(mng.GetCartridge(6), nullptr);
}

class MapStrings : public TLangStringSource {
 public:
  std::map<int32_t, std::string> Map;
  std::vector<std::pair<int32_t, std::string>> StringsInRange(int32_t first,
                                                              int32_t last) const override {
    std::vector<std::pair<int32_t, std::string>> out;
    // Both ends of the range are included. The map is ordered, so strings come out by rising
    // identifier, and "first match" in the test below means the lowest one.
    for (auto it = Map.lower_bound(first); it != Map.end() && it->first <= last; ++it) {
      out.emplace_back(*it);
    }
    return out;
  }
};

TEST_F(CartOverride, CartridgeNameComesFromLanguageFirstThenTheTable) {
  MapStrings lang;
  // The identifiers 10079 and 100111 lie just outside the range searched, while 10080 and 100110
  // are its ends. Entries without a usable number before the "!" must be passed over without
  // ending the search.
  lang.Map = {{10079, "45!Outside the range"},
              {10080, "no separator"},
              {10081, "x!Not a number"},
              {10082, "-45!Negative"},
              {10090, "45!Black pigment!extra"},
              {10091, "45!Second match"},
              {100110, "77!Last id"},
              {100111, "78!Beyond the range"}};
  TCarOvrMng table;
  table.LoadFromFile(Write("[45]\nname=From table\n[46]\nname=Table only\n"));

  // The name is the text between the first and second "!", so "extra" is dropped. Identifier 10090
  // wins over 10091, and the table's own entry for 45 is not reached.
  EXPECT_EQ(GetCartridgeName(45, &lang, &table), "Black pigment");
  EXPECT_EQ(GetCartridgeName(77, &lang, &table), "Last id");
  EXPECT_EQ(GetCartridgeName(46, &lang, &table), "Table only");
  // Number 78 appears only beyond the range and not in the table, so the result is empty.
  EXPECT_EQ(GetCartridgeName(78, &lang, &table), "");
  EXPECT_EQ(GetCartridgeName(45, nullptr, &table), "From table");
  EXPECT_EQ(GetCartridgeName(0xFFFFFFD3u, &lang, &table), "");  // -45 as unsigned
  EXPECT_EQ(GetCartridgeName(45, nullptr, nullptr), "");
}

}  // namespace
}  // namespace lumet::test
