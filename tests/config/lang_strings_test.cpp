/*
 * Feeds language files to TLangStrings, mostly as text in memory, and compares the strings and
 * header fields that result. Tables of short inputs cover string lines, continuation lines,
 * headers and the identifier list; further tests cover lookup, the length limit, ranges of
 * identifiers and loading from disk. The parser works line by line and keeps the last string open,
 * so the order of lines decides what a line without its own number is joined to. The last test
 * checks how guide names become paths.
 */
#include "config/lang_strings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/cart_override.h"
#include "test_support.h"

namespace lumet::test {
namespace {

using Strings = std::vector<std::pair<int32_t, std::string>>;

// Copies the entries with duplicates and in stored order, which lookups by number could not show
// because they return only the first match.
Strings AllStrings(const TLangStrings& s) {
  Strings out;
  for (const auto& str : s.Strings()) out.emplace_back(str.Id, str.Text);
  return out;
}

// Valid UTF-8: every lead byte followed by exactly the continuation bytes it announces.
bool IsValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the length of the sequence. 0xC3 shifted right by 5 is
    // 6, so two bytes; 0xE2 shifted right by 4 is 0xE, so three. A continuation byte such as 0xA9
    // fits no pattern, gives 0 and is rejected as a start.
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // The length is checked before the inner loop, which therefore cannot read past the end of a
    // text cut in the middle of a sequence.
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

TEST(LangStrings, GrammarOfStringAndContinuationLines) {
  struct Case {
    const char* name;
    std::string file;
    Strings want;
  };
  // A line opens a string only if it starts with digits, possibly with blanks among them, followed
  // by a colon, and the number fits 32 bits. Other text is trimmed and joined to the last string
  // with one blank, or dropped when there is none yet. Comments, empty lines and headers are
  // skipped without closing that string.
  const Case cases[] = {
      {"blanks around the colon", "120 : Save\n", {{120, "Save"}}},
      {"blanks among the digits", "1 2:x\n", {{12, "x"}}},
      {"a line with a colon that is no string line continues the last string",
       "1 2:x\nNote: more\n", {{12, "x Note: more"}}},
      {"continuation before any string line is dropped", "Note: lost\n5: five\n", {{5, "five"}}},
      {"comments and empty lines are skipped; a comment does not end a string",
       "# head\n\n7: a\n# mid\nb\n", {{7, "a b"}}},
      {"the text is trimmed, the inside kept", "8:   two  words  \n", {{8, "two  words"}}},
      {"an empty text", "9:\n", {{9, ""}}},
      {"backslash n becomes CR LF, in continuations too", "3: a\\nb\nc\\nd\n",
       {{3, "a\r\nb c\r\nd"}}},
      {"a backslash alone stays", "3: a\\b\\\n", {{3, "a\\b\\"}}},
      {"a colon in the text stays", "4: time: 5\n", {{4, "time: 5"}}},
      {"no digit first: continuation", "x1: a\n", {}},
      {"a letter among the digits: continuation", "2: a\n1a2: b\n", {{2, "a 1a2: b"}}},
      {"no colon: continuation", "2: a\n12 13\n", {{2, "a 12 13"}}},
      {"an identifier beyond 32 bits: continuation", "2: a\n99999999999: b\n",
       {{2, "a 99999999999: b"}}},
      {"duplicates are all kept in file order", "5: first\n5: second\n", {{5, "first"}, {5, "second"}}},
      {"a continuation after a duplicate joins the duplicate", "5: a\n5: b\nc\n",
       {{5, "a"}, {5, "b c"}}},
      {"CR LF line ends", "1: a\r\n2: b\r\nc\r\n", {{1, "a"}, {2, "b c"}}},
      {"CR line ends", "1: a\r2: b", {{1, "a"}, {2, "b"}}},
      {"a byte order mark before the first line", "\xEF\xBB\xBF" "1: a\n", {{1, "a"}}},
      {"control characters are trimmed like blanks", "\t1: a\x01\x1F\n", {{1, "a"}}},
      {"header lines are no strings and end nothing", "1: a\nNAME: English\nb\n", {{1, "a b"}}},
  };
  for (const Case& c : cases) {
    // A new object for each case, so no string stays open from the case before.
    TLangStrings s;
    s.LoadFromString(c.file);
    EXPECT_EQ(AllStrings(s), c.want) << c.name;
  }
}

TEST(LangStrings, HeadersTakeTheTextAfterTheFirstColonInTheirOrder) {
  struct Case {
    const char* line;
    // A pointer to member lets each row name the field its header line should fill.
    std::string TLangStrings::*field;
    const char* want;
  };
  const Case cases[] = {
      {"LANGID2: EN", &TLangStrings::FLangID2, "EN"},
      {"langid2: en", &TLangStrings::FLangID2, "en"},  // keyword in any case, value as written
      {"NAME: English (UK)", &TLangStrings::FName, "English (UK)"},
      {"Name:Deutsch: neu", &TLangStrings::FName, "Deutsch: neu"},
      {"NAME English", &TLangStrings::FName, ""},  // no colon, no value
      {"GUIDEQUICK: quick.pdf", &TLangStrings::FLangGuideQuick, "quick.pdf"},
      {"GUIDEDRV: driver.pdf", &TLangStrings::FLangGuideDrv, "driver.pdf"},
      {"GUIDE: manual.pdf", &TLangStrings::FLangGuide, "manual.pdf"},
      {"NAMES: x", &TLangStrings::FName, "x"},  // the keyword starts the line
  };
  for (const Case& c : cases) {
    TLangStrings s;
    s.LoadFromString(c.line);
    EXPECT_EQ(s.*c.field, c.want) << c.line;
    EXPECT_TRUE(s.Strings().empty()) << c.line;
  }
  // The longer keyword wins: LANGID2 is not a LANGID list, GUIDEQUICK not a GUIDE.
  TLangStrings s;
  // The value is a number on purpose: were the line taken for a LANGID list, 1040 would appear in
  // FLangIds.
  s.LoadFromString("LANGID2: 1040\nGUIDEQUICK: q.pdf\n");
  EXPECT_EQ(s.FLangID2, "1040");
  EXPECT_TRUE(s.FLangIds.empty());
  EXPECT_EQ(s.FLangGuideQuick, "q.pdf");
  EXPECT_EQ(s.FLangGuide, "");
}

TEST(LangStrings, LangIdListKeepsTheNumbersUpToAnEmptyItem) {
  struct Case {
    const char* value;
    std::vector<uint16_t> want;
  };
  // An item that is not a plain number from 0 to 65535 is skipped and reading goes on, but an item
  // of no characters ends the list. So "1040,,7" stops after 1040, while "1040, ,7" has a blank as
  // its second item and still reaches 7.
  const Case cases[] = {
      {"1040, 2064", {1040, 2064}},
      {"1040,x,7", {1040, 7}},
      {",1040", {}},
      {"1040,,7", {1040}},  // a comma where an item starts ends the list
      {"1040, ,7", {1040, 7}},
      {"1033", {1033}},
      {"65535, 65536, -1, +5, 0x10", {65535}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseLangIdList(c.value), c.want) << c.value;
    TLangStrings s;
    // The same value goes through a header line as well, to show that the file reader and the
    // separate parser agree.
    s.LoadFromString(std::string("LANGID: ") + c.value);
    EXPECT_EQ(s.FLangIds, c.want) << c.value;
  }
}

TEST(LangStrings, FirstOccurrenceWinsAndAMissingTextShowsItsNumber) {
  TLangStrings s;
  s.LoadFromString("5: first\n6: six\n5: second\n");
  EXPECT_EQ(s.GetString(5), "first");
  EXPECT_EQ(s.GetString(6), "six");
  EXPECT_EQ(s.GetString(7), "7");
  // The number shown for a missing text keeps its sign.
  EXPECT_EQ(s.GetString(-3), "-3");
  EXPECT_TRUE(s.HasString(5));
  EXPECT_FALSE(s.HasString(7));
}

TEST(LangStrings, LongTextsKeep500CodePointsAndStayValidUtf8) {
  std::string e600;
  // 600 characters make 1200 bytes; the limit counts code points, so 500 of them, or 1000 bytes,
  // must remain.
  for (int i = 0; i < 600; ++i) e600 += "\xC3\xA9";  // é, two bytes
  std::string e500;
  for (int i = 0; i < 500; ++i) e500 += "\xC3\xA9";
  std::string euro;  // three-byte sequences, cut on a sequence boundary too
  for (int i = 0; i < 501; ++i) euro += "\xE2\x82\xAC";

  TLangStrings s;
  // String 3 has 499 letters, a blank and a "b", 501 code points in all. The cut drops the "b" and
  // the trimming that follows drops the blank, leaving 499. String 4 is exactly at the limit and
  // then grows to 505 through its continuation.
  s.LoadFromString("1: " + e600 + "\n2: " + euro + "\n3: " + std::string(499, 'a') + " b\n" +
                   "4: " + std::string(500, 'x') + "\nmore\n");
  EXPECT_EQ(s.GetString(1), e500);
  EXPECT_TRUE(IsValidUtf8(s.GetString(1)));
  // 500 signs of three bytes each are 1500 bytes; the 501st is dropped whole.
  EXPECT_EQ(s.GetString(2), euro.substr(0, 1500));
  EXPECT_EQ(s.GetString(3), std::string(499, 'a'));  // the cut leaves a blank, which goes
  EXPECT_EQ(s.GetString(4), std::string(500, 'x') + " more");  // continuations are not cut
}

TEST(LangStrings, StringsInRangeGiveTheFirstTextOfEachIdentifierInOrder) {
  TLangStrings s;
  s.LoadFromString("10081: 7!Black ink\n10080: 5!Cyan\n10080: 5!Late\n9999: 5!Outside\n");
  // The result is ordered by identifier although the file lists 10081 first. The second 10080 is
  // ignored and 9999 lies outside the range.
  const Strings want{{10080, "5!Cyan"}, {10081, "7!Black ink"}};
  EXPECT_EQ(s.StringsInRange(CART_NAME_FIRST_ID, CART_NAME_LAST_ID), want);
  // The number before the "!" is matched with the one asked for, and only the text after it is
  // returned.
  EXPECT_EQ(GetCartridgeName(5, &s, nullptr), "Cyan");
  EXPECT_EQ(GetCartridgeName(7, &s, nullptr), "Black ink");
}

TEST(LangStrings, AFileThatCannotBeReadLeavesNoStringsAndSaysWhich) {
  TempDir dir;
  TLangStrings s;
  // Loaded first so that the checks below can tell a cleared object from one that was never
  // filled.
  s.LoadFromString("1: old\nNAME: Old\n");
  const TLangLoadResult r = s.LoadFromFile(dir / "missing.utf8");
  EXPECT_FALSE(r.Ok());
  EXPECT_NE(r.Message().find("missing.utf8"), std::string::npos) << r.Message();
  EXPECT_EQ(s.GetString(1), "1");
  EXPECT_EQ(s.FName, "");

  WriteFile(dir / "de.utf8", "\xEF\xBB\xBFNAME: Deutsch\r\n1: Speichern\r\n");
  // The object that just failed to load is used again, so an earlier error must not stick.
  EXPECT_TRUE(s.LoadFromFile(dir / "de.utf8").Ok());
  EXPECT_EQ(s.FName, "Deutsch");
  EXPECT_EQ(s.GetString(1), "Speichern");
}

TEST(LangStrings, GuidesAreJoinedToTheLanguageFolderByTheirLastComponent) {
  const std::filesystem::path folder = "/opt/lumet/locale";
  struct Case {
    const char* guide;
    std::filesystem::path want;
  };
  // The same rule as for a file name from outside: either slash separates, only the last component
  // is kept, and a name that ends in a separator or is ".." gives an empty path.
  const Case cases[] = {
      {"manual.pdf", folder / "manual.pdf"},
      {"../../etc/passwd", folder / "passwd"},
      {"..\\..\\Windows\\win.ini", folder / "win.ini"},
      {"/abs/guide.pdf", folder / "guide.pdf"},
      {"..", {}},
      {"docs/", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(LangGuidePath(folder, c.guide), c.want) << c.guide;
}

}  // namespace
}  // namespace lumet::test
