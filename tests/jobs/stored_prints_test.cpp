// The printer's list of stored prints and the store name's character set.
#include <gtest/gtest.h>

#include <string>

#include "jobs/stored_prints.h"

namespace lumet::test {
namespace {

// Characters outside the set are dropped, not replaced: "../x y" loses both dots, the slash and
// the space and becomes "xy". A name may come out empty.
TEST(StoredPrintMng, FiltersTheNameToItsCharacterSetAndLength) {
  struct TCase {
    std::string In;
    std::string Out;
  };
  // The accented letter in the "caf" row is two bytes in UTF-8, and both are dropped.
  const TCase cases[] = {
      {"a b", "ab"},
      {"../x y", "xy"},
      {"Tag_01-b", "Tag_01-b"},
      {std::string(25, 'k'), std::string(20, 'k')},
      {"   ", ""},
      {"caf\xc3\xa9\\;|*?", "caf"},
      {"a\r\nb\tc", "abc"},
      // Dropped characters do not count against the length.
      {"." + std::string(20, 'q') + "z", std::string(20, 'q')},
  };
  for (const TCase& c : cases) EXPECT_EQ(FilterStoreName(c.In), c.Out) << c.In;
}

TEST(StoredPrintMng, KeepsAtMostFiftyAndRefusesWhatCannotBeKept) {
  TStoredPrintMng mng;
  EXPECT_EQ(mng.Count(), 0);
  // The list is not allocated until there is something to keep, so users of this field must allow
  // for null.
  EXPECT_EQ(mng.FFileList, nullptr);
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(mng.AddFile("p" + std::to_string(i))) << i;
  const TResult full = mng.AddFile("p50");
  EXPECT_FALSE(full);
  EXPECT_NE(full.Message().find("delete one"), std::string::npos) << full.Message();
  EXPECT_EQ(mng.Count(), MaxStoredFiles);
  EXPECT_EQ(mng.StoredFiles().back(), "p49");

  // The same name again is kept once, as the newest, even when full.
  ASSERT_TRUE(mng.AddFile("p3"));
  // "p3" moves from its old place to the end instead of being added, so the count stays at 50 and
  // the limit is not hit.
  EXPECT_EQ(mng.Count(), 50);
  EXPECT_EQ(mng.StoredFiles().back(), "p3");

  TStoredPrintMng other;
  // Nothing is left of this name after filtering, and an empty name is refused.
  EXPECT_FALSE(other.AddFile(" /. "));
  EXPECT_EQ(other.Count(), 0);
  ASSERT_TRUE(other.AddFile("../a b"));
  EXPECT_EQ(other.StoredFiles(), std::vector<std::string>{"ab"});
}

TEST(StoredPrintMng, ListShowsOneDisplayPageFromTheFirstLine) {
  struct TList : TStoredPrintList {
    void SetLines(const std::vector<std::string>& l) override { Lines = l; }
    std::vector<std::string> Lines;
  } list;
  TStoredPrintMng mng;
  // The manager holds a plain pointer; `list` is declared first and so outlives it.
  mng.FTheList = &list;
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(mng.AddFile("n" + std::to_string(i)));
  mng.FillList();
  ASSERT_EQ(list.Lines.size(), static_cast<size_t>(StoredDisplayRows));
  EXPECT_EQ(list.Lines.front(), "n0");
  mng.FFirstLineIdx = 7;
  mng.FillList();
  // Nine names seen from index 7 leave two lines: the last page is short, neither padded nor
  // wrapped round.
  EXPECT_EQ(list.Lines, (std::vector<std::string>{"n7", "n8"}));
}

}  // namespace
}  // namespace lumet::test
