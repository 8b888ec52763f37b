#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "config/lang_format.h"
#include "config/lang_ids.h"
#include "config/lang_strings.h"
#include "platform/text.h"
#include "test_support.h"

namespace lumet::test {
namespace {

const std::filesystem::path kEnglishFile =
    std::filesystem::path(LUMET_SOURCE_DIR) / "data" / "locale" / "english.utf8";

TEST(EnglishFile, EveryConstantHasItsTextWithMatchingDirectives) {
  TLangStrings s;
  ASSERT_TRUE(s.LoadFromFile(kEnglishFile).Ok());
  std::set<int32_t> ids;
  for (const TLangIdEntry& e : LANG_ID_TABLE) {
    EXPECT_TRUE(ids.insert(e.Id).second) << e.Name << " shares its identifier " << e.Id;
    ASSERT_TRUE(s.HasString(e.Id)) << e.Name << " (" << e.Id << ") has no English text";
    const std::string text = s.GetString(e.Id);
    EXPECT_FALSE(text.empty()) << e.Name;
    // A plain text holds no directive at all, not even "%%": it is never formatted.
    EXPECT_EQ(LangTextArgKinds(text), std::string(e.ArgKinds)) << e.Name << ": " << text;
    if (e.ArgKinds.empty()) {
      EXPECT_EQ(text.find('%'), std::string::npos) << e.Name << ": " << text;
    }
  }
  // Nothing outside the table, each identifier once.
  std::set<int32_t> seen;
  for (const auto& str : s.Strings()) {
    EXPECT_TRUE(ids.count(str.Id)) << str.Id << " is no identifier the program uses";
    EXPECT_TRUE(seen.insert(str.Id).second) << str.Id << " appears twice";
  }
}

TEST(EnglishFile, HeadersNameTheDefaultLanguage) {
  TLangStrings s;
  ASSERT_TRUE(s.LoadFromFile(kEnglishFile).Ok());
  EXPECT_EQ(s.FLangID2, "EN");  // the default of "LastLangUsed"
  EXPECT_EQ(s.FName, "English");
  EXPECT_EQ(s.GetString(LS_LANGUAGE_CODE.Id), "EN");
  const std::set<uint16_t> ids(s.FLangIds.begin(), s.FLangIds.end());
  EXPECT_TRUE(ids.count(1033) && ids.count(2057)) << "American and British English select it";
  EXPECT_EQ(s.FLangGuide + s.FLangGuideQuick + s.FLangGuideDrv, "") << "no guide ships";
  // Chosen by its name when no file lists the user's language.
  EXPECT_NE(LowerCaseAscii(kEnglishFile.filename().string()).find("eng"), std::string::npos);
}

// Checked apart from our reader: valid UTF-8, every line a comment, a header or a string line,
// the identifiers unique and exactly those of the table.
TEST(EnglishFile, PythonReadsTheSameIdentifiers) {
  std::string table;
  for (const TLangIdEntry& e : LANG_ID_TABLE) table += std::to_string(e.Id) + " ";
  const std::string out = RunPython(R"(
import re, sys
data = open(sys.argv[1], 'rb').read()
text = data.decode('utf-8')  # raises on invalid UTF-8
ids = []
for n, line in enumerate(text.splitlines(), 1):
    line = line.strip()
    if not line or line.startswith('#'):
        continue
    if re.match(r'(LANGID2|LANGID|NAME):', line):
        continue
    m = re.match(r'(\d+):', line)
    assert m, 'line %d is neither comment, header nor string: %r' % (n, line)
    ids.append(int(m.group(1)))
assert len(ids) == len(set(ids)), 'duplicate identifiers'
want = sorted(int(x) for x in sys.argv[2].split())
assert sorted(ids) == want, (sorted(set(ids) ^ set(want)))
print('ok', len(ids))
)",
                                     {kEnglishFile.string(), table});
  EXPECT_EQ(out, "ok " + std::to_string(LANG_ID_TABLE.size()) + "\n");
}

TEST(EnglishFile, TheBuildTreeHoldsACopy) {
  const std::filesystem::path copy =
      std::filesystem::path(LUMET_BINARY_DIR) / "bin" / "locale" / "english.utf8";
  ASSERT_TRUE(std::filesystem::exists(copy)) << copy << ": configure the build again";
  EXPECT_EQ(ReadFile(copy), ReadFile(kEnglishFile));
}

}  // namespace
}  // namespace lumet::test
