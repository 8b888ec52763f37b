#include "config/lang_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/lang_ids.h"
#include "test_support.h"

namespace lumet::test {
namespace {

TEST(LangFormatter, DirectivesAgainstTheirArguments) {
  struct Case {
    const char* text;
    std::vector<TLangArg> args;
    const char* want;
  };
  const Case cases[] = {
      {"%d of %d", {3, 50}, "3 of 50"},
      {"%s", {5}, "%s 5"},                         // a string directive given an integer
      {"%d", {"five"}, "%d five"},                 // and the other way round
      {"%d of %d", {3}, "%d of %d 3"},             // too few arguments
      {"no directive", {}, "no directive"},
      {"%d", {1, 2}, "1"},                         // an argument no directive uses is ignored
      {"%0:s %0:s", {"ab"}, "ab ab"},
      {"%1:s %s %0:s", {"a", "b", "c"}, "b c a"},  // after an index the next argument follows it
      {"%5d", {3}, "    3"},
      {"%-5d|", {3}, "3    |"},
      {"%2d", {12345}, "12345"},                   // a width never cuts
      {"%.4d", {-7}, "-0007"},
      {"%x", {255}, "FF"},
      {"%.4X", {255}, "00FF"},
      {"%u", {7}, "7"},
      {"%u", {-7}, "%u -7"},                       // no unsigned reading of a negative value
      {"%x", {-1}, "%x -1"},
      {"%d", {INT64_MIN}, "-9223372036854775808"},
      {"%%", {}, "%"},
      {"100%% of %d", {5}, "100% of 5"},
      {"trailing %", {1}, "trailing % 1"},
      {"%q", {1}, "%q 1"},
      {"%-", {}, "%-"},
      {"%5.d", {1}, "%5.d 1"},                     // a point needs its digits
      {"%*d", {3, 4}, "%*d 3 4"},                  // no width from the arguments
      {"%1001d", {1}, "%1001d 1"},                 // beyond the widest width
      {"%99999999999999999999d", {1}, "%99999999999999999999d 1"},
      {"%1000d", {1}, nullptr},                    // the widest width is taken (checked below)
      {"%s!", {"\xC3\xA9t\xC3\xA9"}, "\xC3\xA9t\xC3\xA9!"},
      {"[%5s]", {"\xC3\xA9t\xC3\xA9"}, "[  \xC3\xA9t\xC3\xA9]"},  // widths count code points
      {"[%.2s]", {"\xC3\xA9t\xC3\xA9"}, "[\xC3\xA9t]"},
      {"%f", {2.5}, "2.50"},
      {"%.1f", {0.25}, "0.2"},                     // rounded as the C library rounds: half to even
      {"%n", {1234567.891}, "1,234,567.89"},
      {"%.0n", {-999.0}, "-999"},
      {"%e", {1234.5}, "1.23450000000000E+003"},
      {"%.3e", {0.0}, "0.00E+000"},
      {"%g", {0.5}, "0.5"},
      {"%g", {1e20}, "1E+20"},
      {"%f", {3}, "%f 3"},                         // an integer is no real
      {"%d", {2.0}, "%d 2"},
      {"%s and %s", {"a", 1.5}, "%s and %s a 1.5"},
  };
  for (const Case& c : cases) {
    const std::string got = FormatLangText(c.text, c.args);
    if (c.want != nullptr) {
      EXPECT_EQ(got, c.want) << c.text;
    } else {
      EXPECT_EQ(got, std::string(999, ' ') + "1") << c.text;
    }
  }
}

TEST(LangFormatter, RealsUseThePointWhateverTheLocale) {
  TLocaleScope comma("de_DE.UTF-8");
  if (!comma.Active()) {
    GTEST_SKIP() << "no locale with a decimal comma (de_DE.UTF-8) is installed; "
                    "scripts/setup-deps.sh generates it";
  }
  EXPECT_EQ(FormatLangText("%.2f", {1.5}), "1.50");
  EXPECT_EQ(FormatLangText("%n", {1234.5}), "1,234.50");
  EXPECT_EQ(FormatLangText("%e", {1.5}), "1.50000000000000E+000");
}

TEST(LangFormatter, ArgumentKindsOfAText) {
  struct Case {
    const char* text;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"plain", ""},
      {"100%%", ""},
      {"%d of %d", "ii"},
      {"%s %.2f %x", "sri"},
      {"%1:s %0:d", "is"},
      {"%2:s", "--s"},
      {"%0:s %0:d", std::nullopt},  // one argument used as two kinds
      {"%q", std::nullopt},
      {"50%", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(LangTextArgKinds(c.text), c.want) << c.text;
}

TEST(LangFormatter, LangTextFormatsThroughTheConstantsArgumentTypes) {
  TLangStrings s;
  s.LoadFromString("106: Stored %d of %d\n1118: For %s\n1131: %d\n3: 100%\n");
  EXPECT_EQ(LangText(s, LS_GENERAL_STORED_PRINTS, 3, 50), "Stored 3 of 50");
  EXPECT_EQ(LangText(s, LS_UPDATE_RANGE_MACHINE, "Lumet01"), "For Lumet01");
  // A translator's slip shows the text and its argument, never a formatted stray directive.
  EXPECT_EQ(LangText(s, LS_UPDATE_ITEM_NAME, "prog"), "%d prog");
  // A plain text is never formatted.
  EXPECT_EQ(LangText(s, LS_CONFIG_LINK_CAPTION), "100%");
  EXPECT_EQ(LangText(s, LS_UPDATE_ITEM_COUNT, 4), "1143");  // a missing text shows its number
}

}  // namespace
}  // namespace lumet::test
