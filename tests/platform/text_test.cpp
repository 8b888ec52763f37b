/*
 * Checks text helpers that must not depend on the C locale: number parsing and formatting, ASCII
 * case folding, trimming and line splitting. Most tests walk a table of inputs with expected
 * results, weighted towards the edges of each rule. The formatting test compares FormatFixed with
 * snprintf first and switches to a locale with a decimal comma afterwards, an order it depends on.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <locale>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "test_support.h"

namespace lumet::test {
namespace {

TEST(TextUtil, DecimalsAreDigitsOnlyWithinTheirRange) {
  struct Case {
    const char* text;
    int64_t min, max;
    // An empty optional means the text is refused as a whole; a number out of range is not clamped
    // to the nearest limit.
    std::optional<int64_t> want;
  };
  const Case cases[] = {
      {"", 0, 100, std::nullopt},
      {"0", 0, 100, 0},
      {"100", 0, 100, 100},  // the range's edges
      {"101", 0, 100, std::nullopt},
      {"007", 0, 100, 7},
      {"-1", 0, 100, std::nullopt},  // no '-' where the range has no negatives
      {"-0", 0, 100, std::nullopt},
      {"+5", 0, 100, std::nullopt},
      {" 5", 0, 100, std::nullopt},
      {"5 ", 0, 100, std::nullopt},
      {"\t5", 0, 100, std::nullopt},
      {"5x", 0, 100, std::nullopt},
      {"5.0", 0, 100, std::nullopt},
      {"1e2", 0, 100, std::nullopt},
      {"0x10", 0, 100, std::nullopt},
      {"\xd9\xa3", 0, 100, std::nullopt},  // ARABIC-INDIC DIGIT THREE
      {"1", 1, 65535, 1},
      {"0", 1, 65535, std::nullopt},
      {"65535", 1, 65535, 65535},
      {"65536", 1, 65535, std::nullopt},
      {"-10", -10, 10, -10},
      {"-11", -10, 10, std::nullopt},
      {"-0", -10, 10, 0},
      {"-", -10, 10, std::nullopt},
      {"--1", -10, 10, std::nullopt},
      {"-+1", -10, 10, std::nullopt},
      {"-2147483648", INT32_MIN, UINT32_MAX, INT32_MIN},
      {"-2147483649", INT32_MIN, UINT32_MAX, std::nullopt},
      {"4294967295", INT32_MIN, UINT32_MAX, UINT32_MAX},
      {"4294967296", INT32_MIN, UINT32_MAX, std::nullopt},
      {"99999999999999999999", INT64_MIN, INT64_MAX, std::nullopt},  // overflow
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseDecimal<int64_t>(c.text, c.min, c.max), c.want)
        << '"' << c.text << "\" in [" << c.min << ", " << c.max << "]";
  }
  // The type's own limits bound the default range.
  EXPECT_EQ(ParseDecimal<uint64_t>("18446744073709551615"), UINT64_MAX);
  // One past the largest value must be refused and not wrap round to 0.
  EXPECT_EQ(ParseDecimal<uint64_t>("18446744073709551616"), std::nullopt);
  EXPECT_EQ(ParseDecimal<uint64_t>("-1"), std::nullopt);
  EXPECT_EQ(ParseDecimal<int64_t>("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(ParseDecimal<int64_t>("-9223372036854775809"), std::nullopt);
  // Without explicit limits the range is that of the type, so 65536 is too large for 16 bits.
  EXPECT_EQ(ParseDecimal<uint16_t>("65536"), std::nullopt);
}

TEST(TextUtil, CaseFoldsAsciiLettersOnlyAndTheHashAgrees) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"", "", true},
      {"SerNoComm", "sernocomm", true},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", true},
      {"Lumet_01\\FT1", "LUMET_01\\ft1", true},
      {"abc", "abcd", false},
      {"abc", "abd", false},
      // Bytes one case bit apart that are not letters.
      {"@", "`", false},
      {"[", "{", false},
      {"]", "}", false},
      {"^", "~", false},
      // Not ASCII: Latin-1 and UTF-8 capitals stay apart from their small letters.
      {"\xC4", "\xE4", false},
      {"\xC3\x84", "\xC3\xA4", false},
      {"\xC3\x84", "\xC3\x84", true},
      {std::string("a\0b", 3), std::string("A\0B", 3), true},
      {std::string("a\0b", 3), "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.a + "\" / \"" + c.b + "\"");
    EXPECT_EQ(SameText(c.a, c.b), c.same);
    // Swapping the arguments must not change the answer.
    EXPECT_EQ(SameText(c.b, c.a), c.same);
    EXPECT_EQ(TTextEqual()(c.a, c.b), c.same);
    EXPECT_EQ(LowerCaseAscii(c.a) == LowerCaseAscii(c.b), c.same);
    // Equal texts must share a hash or the map would miss them. Nothing is asked of unequal texts,
    // since they may collide.
    if (c.same) {
      EXPECT_EQ(TTextHash()(c.a), TTextHash()(c.b));
    }
  }
  EXPECT_EQ(LowerCaseAscii("AbC@[\xC4\xC3\x84Z"), "abc@[\xC4\xC3\x84z");

  // Used as a key: any spelling finds the one entry.
  std::unordered_map<std::string, int, TTextHash, TTextEqual> keys;
  keys["SerNoComm"] = 1;
  // Finds the entry made above and overwrites it, so the map keeps one key.
  keys["SERNOCOMM"] = 2;
  EXPECT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys.at("sernocomm"), 2);
  EXPECT_EQ(keys.count("SerNoComm2"), 0u);
  EXPECT_EQ(keys.count("SerNo`omm"), 0u);
}

TEST(TextUtil, EndsWithTextIgnoresTheCaseOfTheSuffix) {
  struct Case {
    const char* s;
    const char* suffix;
    bool want;
  };
  // "scc" is shorter than its suffix and must simply fail to match, while an empty suffix matches.
  const Case cases[] = {
      {"Park.2.scc", ".scc", true}, {"PARK.2.SCC", ".scc", true}, {"Park.2.sccw", ".scc", false},
      {"scc", ".scc", false},       {".scc", ".SCC", true},       {"x", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(EndsWithText(c.s, c.suffix), c.want) << c.s << c.suffix;
}

TEST(TextUtil, TrimControlsAndSplitLines) {
  // The literal is split after \x01 because the following "a" is a hex digit and would become part
  // of the escape.
  EXPECT_EQ(TrimControls(" \t\x01" "a b\r\n\x1F"), "a b");
  EXPECT_EQ(TrimControls("\xC3\xA9 "), "\xC3\xA9");  // UTF-8 bytes are no blanks
  EXPECT_EQ(TrimControls(" \r\n"), "");
  struct Case {
    const char* text;
    std::vector<std::string_view> want;
  };
  // A line end closes a line and does not open another, so "a\n" is one line and "\n\r\n" is two
  // empty ones. CR LF counts as a single end.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"\n\r\n", {"", ""}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\n\r", {"a", ""}},  // LF then a lone CR: two ends
  };
  for (const Case& c : cases) EXPECT_EQ(SplitLines(c.text), c.want) << c.text;
}

// Follows the current C locale, which makes it both the reference for FormatFixed and the probe
// for the decimal comma.
std::string Printf(double v, int decimals) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

TEST(TextUtil, HexDigitsAreTheSixteenAsciiDigitsOfEitherCase) {
  int digits = 0;
  // Covers all 256 bytes, so values that are negative as a signed char are tried too and must not
  // index outside a table.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const int v = HexDigitValue(c);
    if (v < 0) continue;
    ++digits;
    const char* set = "0123456789abcdef";
    // The value must index the digit itself in lower case: both 'a' and 'A' give 10.
    EXPECT_EQ(LowerAscii(c), set[v]) << b;
  }
  EXPECT_EQ(digits, 22);  // 10 digits, 6 letters in two cases
}

TEST(TextUtil, TrimmingTakesBlanksAndLineControlsOnly) {
  EXPECT_EQ(TrimTrailingBlanks(":00000001FF \t\r\n"), ":00000001FF");
  // The leading blank stays, because only the end is trimmed.
  EXPECT_EQ(TrimTrailingBlanks(" a b "), " a b");
  EXPECT_EQ(TrimBlanks("\f\v key = v\r"), "key = v");
  EXPECT_EQ(TrimBlanks("\x01x\xA0"), "\x01x\xA0");  // neither controls nor Latin-1 blanks
  EXPECT_EQ(TrimBlanks(" \t\r\n"), "");
}

TEST(TextUtil, NumbersKeepThePointWhateverTheLocale) {
  struct Case {
    double value;
    int decimals;
    const char* want;
  };
  // The last value is above 2^54, where doubles are 4 apart, so ...551.615 is already stored as
  // ...552 before it is formatted.
  const Case cases[] = {
      {1.5, 2, "1.50"},
      {0.125, 2, "0.12"},  // a tie goes to the even digit, as printf rounds it
      {0.375, 2, "0.38"},
      {2.675, 2, "2.67"},  // 2.67499999... in binary
      {1234567.891, 1, "1234567.9"},
      {999.95, 1, "1000.0"},  // 999.950000000000045... in binary
      {-0.0, 1, "-0.0"},
      {-3.25, 3, "-3.250"},
      {12.5, 0, "12"},
      {13.5, 0, "14"},
      {18446744073709551.615, 3, "18446744073709552.000"},
  };
  // The same text printf gives in the C locale, so moving a caller over changes nothing there.
  for (const Case& c : cases) {
    EXPECT_EQ(FormatFixed(c.value, c.decimals), c.want);
    EXPECT_EQ(FormatFixed(c.value, c.decimals), Printf(c.value, c.decimals)) << c.want;
  }
  // 1e300 has 301 digits before the point, then the point and two decimals, so a short fixed
  // buffer would not hold it.
  EXPECT_EQ(FormatFixed(1e300, 2).size(), 301u + 3u);

  // The changed locale lasts as long as this object, so the comparison with Printf has to come
  // before it.
  TLocaleScope comma("de_DE.UTF-8");
  if (!comma.Active()) {
    GTEST_SKIP() << "no locale with a decimal comma (de_DE.UTF-8) is installed; "
                    "scripts/setup-deps.sh generates it";
  }
  // Proves that the locale really writes a comma; otherwise the loop below would pass without
  // testing anything.
  ASSERT_EQ(Printf(1.5, 2), "1,50") << "the locale does not write a decimal comma";
  for (const Case& c : cases) EXPECT_EQ(FormatFixed(c.value, c.decimals), c.want);
}

}  // namespace
}  // namespace lumet::test
