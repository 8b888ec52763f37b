/*
 * Loads small INI texts into TIniFile and checks what its typed readers give back. Every test
 * works on its own objects, filled from a string or, in the last one, from a file in a temporary
 * folder, and then queries sections, keys and values. Together the cases fix the line grammar, the
 * matching of names, the file order and the point at which a reader returns the caller's default.
 */
#include "config/ini_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support.h"

namespace lumet::test {
namespace {

struct BoolCase {
  const char* line;  // the key's line in the file, or nullptr when the key is absent
  bool def;
  bool expected;
};

TEST(IniFile, BooleanIsTrueExactlyWhenValueBeginsWithOne) {
  const BoolCase cases[] = {
      {"flag=1", false, true},   {"flag=1x", false, true},  {"flag=10", false, true},
      {"flag=0", true, false},   {"flag=yes", true, false}, {"flag=true", true, false},
      {"flag= 1 ", false, true},  // blanks around the value are not part of it
      {"flag=", true, true},     {"flag=", false, false},   // empty: the default
      {nullptr, true, true},     {nullptr, false, false},   // absent: the default
  };
  for (const auto& c : cases) {
    TIniFile ini;
    // The section holds another key in each case, so a null line leaves only the flag absent and
    // not its whole section. For readable values the default is the opposite of the expected
    // result, so a wrong fallback would show.
    ini.LoadFromString(std::string("[s]\nother=1\n") + (c.line ? c.line : "") + "\n");
    EXPECT_EQ(ini.ReadBool("s", "flag", c.def), c.expected)
        << (c.line ? c.line : "(absent)") << " default " << c.def;
  }
}

TEST(IniFile, SectionsAndKeysKeepFileOrder) {
  TIniFile ini;
  ini.LoadFromString(
      "[zeta]\nb=1\na=2\n"
      "[10]\nz=1\n"
      "[alpha]\nm=1\nc=2\nk=3\n"
      "[2]\n");
  // Neither alphabetical nor numeric order would give this list: "10" stays between two words and
  // "2" comes last, as written.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"zeta", "10", "alpha", "2"}));
  EXPECT_EQ(ini.ReadSection("alpha"), (std::vector<std::string>{"m", "c", "k"}));
  EXPECT_EQ(ini.ReadSection("zeta"), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(ini.ReadSection("2").empty());
  EXPECT_TRUE(ini.SectionExists("2"));
  EXPECT_TRUE(ini.ReadSection("missing").empty());
}

TEST(IniFile, NamesAreCaseInsensitiveAndARepeatedSectionContinuesTheFirst) {
  TIniFile ini;
  ini.LoadFromString(
      "[Default]\r\nAppTitle=Lumet Monitor\r\n"
      "[other]\r\nx=1\r\n"
      "[DEFAULT]\r\nappTitle=second\r\nExtra=7\r\n");
  // The first header's spelling is the one listed, and the later [DEFAULT] adds Extra to that
  // section instead of opening a new one.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Default", "other"}));
  EXPECT_EQ(ini.ReadString("default", "APPTITLE", "?"), "Lumet Monitor");  // first key wins
  EXPECT_EQ(ini.ReadInteger("dEfAuLt", "extra", 0), 7);
  EXPECT_TRUE(ini.ValueExists("OTHER", "X"));
  EXPECT_FALSE(ini.ValueExists("other", "y"));
}

TEST(IniFile, CommentsBlanksAndStrayLinesAreIgnored) {
  TIniFile ini;
  ini.LoadFromString(
      "\xEF\xBB\xBF"
      "orphan=before any section\n"
      "; comment\n"
      "  # another = comment\n"
      "[ s ]\n"
      "   key  =  value with = sign  \n"
      "no equals sign here\n"
      "=no name\n"
      "empty=\n"
      "[unterminated\n"
      "late=1\n");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"s"}));
  // A header without its closing bracket neither opens a section nor ends the current one, so
  // "late" still lands in "s".
  EXPECT_EQ(ini.ReadSection("s"), (std::vector<std::string>{"key", "empty", "late"}));
  EXPECT_EQ(ini.ReadString("s", "key", ""), "value with = sign");
  EXPECT_EQ(ini.ReadString("s", "empty", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("s", "absent", "dflt"), "dflt");
}

TEST(IniFile, NumbersUseAPointAndFallBackToTheDefault) {
  TIniFile ini;
  ini.LoadFromString(
      "[n]\n"
      "f1=2.25\nf2=-0.5\nf3=+7\nf4=1e1\nf5=1,5\nf6=abc\nf7=nan\nf8=inf\nf9=\nf10=3.5x\n"
      "i1=42\ni2=-17\ni3=2147483648\ni4=4.0\ni5=0x10\ni6=\ni7=+3\n");
  // The fallback 99.0 equals no readable value here. Exact comparison works because 2.25, -0.5, 7
  // and 10 have exact binary forms.
  struct FloatCase {
    const char* key;
    double expected;
  } floats[] = {{"f1", 2.25}, {"f2", -0.5}, {"f3", 7.0},  {"f4", 10.0}, {"f5", 99.0},
                {"f6", 99.0}, {"f7", 99.0}, {"f8", 99.0}, {"f9", 99.0}, {"f10", 99.0},
                {"absent", 99.0}};
  for (const auto& c : floats) EXPECT_EQ(ini.ReadFloat("n", c.key, 99.0), c.expected) << c.key;
  // i3 is one above the largest int32_t, 2147483647, so it counts as unreadable and gives -1
  // instead of wrapping.
  struct IntCase {
    const char* key;
    int32_t expected;
  } ints[] = {{"i1", 42}, {"i2", -17}, {"i3", -1}, {"i4", -1},
              {"i5", -1}, {"i6", -1},  {"i7", 3},  {"absent", -1}};
  for (const auto& c : ints) EXPECT_EQ(ini.ReadInteger("n", c.key, -1), c.expected) << c.key;
}

TEST(IniFile, LoadFromFileReadsTheFileAndReportsAMissingOne) {
  test::TempDir dir;
  {
    // The stream lives in its own block, so it is flushed and closed before the file is loaded.
    std::ofstream out(dir / "a.cfg", std::ios::binary);
    out << "[12]\nname=Black\n";
  }
  TIniFile ini;
  ASSERT_TRUE(ini.LoadFromFile(dir / "a.cfg"));
  EXPECT_EQ(ini.ReadString("12", "name", ""), "Black");
  // The same object still held section "12"; a failed load must empty it, not keep the old
  // content.
  EXPECT_FALSE(ini.LoadFromFile(dir / "missing.cfg"));
  EXPECT_TRUE(ini.ReadSections().empty());
}

}  // namespace
}  // namespace lumet::test
