#include "platform/user_language.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "test_support.h"

namespace lumet::test {
namespace {

// Our table against Python's own list of Windows locales: each of our names is what Python
// gives for our identifier, and every name Python knows is ours.
TEST(LangChoice, LocaleTableAgreesWithPythonsWindowsLocales) {
  size_t count = 0;
  const TLocaleLangId* table = LocaleLangIds(count);
  std::string pairs;
  for (size_t i = 0; i < count; ++i) {
    pairs += std::string(table[i].Name) + "=" + std::to_string(table[i].LangId) + " ";
  }
  const std::string out = RunPython(R"(
import locale, sys
ours = dict(p.split('=') for p in sys.argv[1].split())
bad = [n for n, i in ours.items() if locale.windows_locale.get(int(i)) != n]
missing = sorted(set(locale.windows_locale.values()) - set(ours))
print('wrong:', bad, 'missing:', missing)
)",
                                    {pairs});
  EXPECT_EQ(out, "wrong: [] missing: []\n");
  for (size_t i = 1; i < count; ++i) {
    EXPECT_LT(table[i - 1].Name, table[i].Name) << "sorted, each name once";
  }
}

TEST(LangChoice, LocaleNamesToLanguageIdentifiers) {
  struct Case {
    const char* name;
    uint16_t want;
  };
  const Case cases[] = {
      {"it_CH", 2064},       {"it-CH", 2064},  {"it_CH.UTF-8", 2064}, {"de_DE@euro", 1031},
      {"EN_gb", 2057},       {"en_US", 1033},  {"en_XX", 1033},       {"en", 1033},
      {"it", 1040},          {"C", 0},         {"POSIX", 0},          {"", 0},
      {"xx_YY", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(LangIdFromLocaleName(c.name), c.want) << c.name;
}

}  // namespace
}  // namespace lumet::test
