// The compatibility check of a package against a printer's identity, and its report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/lang_strings.h"
#include "pkg_fixture.h"
#include "update/pkg_summary.h"

namespace lumet::test {
namespace {

// Every string the check uses, with its placeholders.
constexpr const char* LANG_FIXTURE =
    "1118:Machine: %s\n1119:Codes: %d..%d\n1120:Versions: %d..%d\n"
    "1121:Machine %s is not %s\n1122:Code %d not in %d..%d\n1123:Version %d not in %d..%d\n"
    "1124:Fits\n1125:Does not fit\n1126:Blocked\n1127:Already installed\n1128:Older\n"
    "1129:Older hint\n1131:Name: %s\n1132:Version: %d\n1134:Display: %s\n"
    "1135:Display version: %d\n1136:Language: %s\n1137:Other display\n"
    "1138:Printer display: %s\n1140:Nothing (blocked)\n1141:Nothing fits\n1142:Can install\n"
    "1143:%d items\n";

// Loaded once and shared by the tests as const; a test that needs other texts fills a TLangStrings
// of its own.
const TLangStrings& Lang() {
  static const TLangStrings strings = [] {
    TLangStrings s;
    s.LoadFromString(LANG_FIXTURE);
    return s;
  }();
  return strings;
}

// The printer every case starts from: machine LUMET, code 50, version 50, display NX4827.
TPkgPrinterIdentity Printer() { return {"LUMET", 50, 50, 0, "NX4827"}; }

// The default name "I" is no prefix of the printer's NX4827, so a display item that is meant to
// fit must be given a name.
TItemRecipe Item(TCatItemType kind, std::string name = "I") {
  TItemRecipe s;
  s.Kind = kind;
  s.Name = std::move(name);
  return s;
}

// In each row count is the number of true values in ready, and canInstall holds when count is
// above 0 and blocked is false. The two lists are matched by position, so ready follows the
// storing order even if items are written in another.
struct TSummaryCase {
  const char* name;
  int32_t mainVersion;
  TPkgPrinterIdentity printer;
  std::vector<TItemRecipe> items;
  int count;
  std::vector<bool> ready;  // per item, in storing order (bioses, programs, scripts, displays)
  bool blocked;
  bool canInstall;
  std::vector<std::string> mustShow;  // lines the report must hold
};

// The four bounds are plain ints side by side, codes before versions, so a swapped pair still
// compiles. Both ends belong to the range: 50..50 accepts the printer's 50.
TItemRecipe WithRange(TItemRecipe s, std::string machine, int minCode, int maxCode, int minVersion,
                    int maxVersion) {
  s.Machine = std::move(machine);
  s.MinCode = minCode;
  s.MaxCode = maxCode;
  s.MinVersion = minVersion;
  s.MaxVersion = maxVersion;
  return s;
}

// The identity is copied, changed and returned, so one row cannot affect another. The parameter is
// a plain function pointer, which a lambda converts to only when it captures nothing.
TPkgPrinterIdentity With(TPkgPrinterIdentity p, void (*change)(TPkgPrinterIdentity&)) {
  change(p);
  return p;
}

// Blocking comes from the package's main version against LastUpdate and leaves the items alone:
// with 5 against 5 the program still counts as 1 and ready, but nothing can be installed. A
// display item fits when its name is a prefix of the printer's model, so NX48 fits NX4827 while
// NX4827T does not. For the boot loader a version range of 90..99 passes with version 50, yet a
// code range of 60..70 still refuses code 50.
const std::vector<TSummaryCase>& Cases() {
  static const std::vector<TSummaryCase> cases = {
      {"every item fits", 5, Printer(),
       {Item(ci_Bios), Item(ci_Program), Item(ci_Script), Item(ci_Display, "NX48")}, 4,
       {true, true, true, true}, false, true, {"Can install", "4 items"}},
      {"main version equals last update", 5,
       With(Printer(), [](TPkgPrinterIdentity& p) { p.LastUpdate = 5; }),
       {Item(ci_Program)}, 1, {true}, true, false,
       {"Blocked", "Already installed", "Nothing (blocked)"}},
      {"main version and last update both 0", 0, Printer(), {Item(ci_Program)}, 1, {true}, false,
       true, {"Can install"}},
      {"main version below last update", 5,
       With(Printer(), [](TPkgPrinterIdentity& p) { p.LastUpdate = 6; }),
       {Item(ci_Program)}, 1, {true}, true, false, {"Blocked", "Older", "Older hint"}},
      {"main version above last update", 7,
       With(Printer(), [](TPkgPrinterIdentity& p) { p.LastUpdate = 6; }),
       {Item(ci_Program)}, 1, {true}, false, true, {}},
      {"other machine", 5, Printer(), {WithRange(Item(ci_Program), "OTHER", 0, 100, 0, 100)}, 0,
       {false}, false, false, {"Machine OTHER is not LUMET", "Does not fit", "Nothing fits"}},
      {"code below and version above the ranges", 5, Printer(),
       {WithRange(Item(ci_Bios), "LUMET", 51, 60, 0, 49)}, 0, {false}, false, false,
       {"Code 50 not in 51..60", "Version 50 not in 0..49"}},
      {"range bounds are inclusive", 5, Printer(),
       {WithRange(Item(ci_Bios), "LUMET", 50, 50, 50, 50)}, 1, {true}, false, true, {}},
      {"boot loader takes any machine and version", 5,
       With(Printer(), [](TPkgPrinterIdentity& p) { p.MachineID = "BootLdr"; }),
       {WithRange(Item(ci_Bios), "OTHER", 0, 100, 90, 99)}, 1, {true}, false, true, {}},
      {"boot loader still checks the code", 5,
       With(Printer(), [](TPkgPrinterIdentity& p) { p.MachineID = "BootLdr"; }),
       {WithRange(Item(ci_Bios), "OTHER", 60, 70, 90, 99)}, 0, {false}, false, false,
       {"Code 50 not in 60..70"}},
      {"display model equal to the name", 5, Printer(), {Item(ci_Display, "NX4827")}, 1, {true},
       false, true, {}},
      {"display model longer with the same start", 5, Printer(), {Item(ci_Display, "NX48")}, 1,
       {true}, false, true, {}},
      {"display model differs in one character", 5, Printer(), {Item(ci_Display, "NX4927")}, 0,
       {false}, false, false,
       {"Other display", "  Printer display: NX4827", "  expected: NX4927"}},
      {"display model shorter than the name", 5, Printer(), {Item(ci_Display, "NX4827T")}, 0,
       {false}, false, false, {"  expected: NX4827T"}},
      {"display name empty fits any model", 5, Printer(), {Item(ci_Display, "")}, 1, {true},
       false, true, {}},
      {"display check is case-sensitive", 5, Printer(), {Item(ci_Display, "nx48")}, 0, {false},
       false, false, {}},
      {"no items", 5, Printer(), {}, 0, {}, false, false, {"Nothing fits"}},
  };
  return cases;
}

class PkgSummaryCases : public ::testing::TestWithParam<TSummaryCase> {};

// Google Test finds this by argument-dependent lookup, so it must stay in the namespace of
// TSummaryCase; without it a failing case would be printed as raw bytes.
void PrintTo(const TSummaryCase& c, std::ostream* os) { *os << c.name; }

// Ending every line, even an empty one, keeps blank lines significant when two reports are
// compared as text.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Only a whole line matches, so "Older hint" does not stand in for "Older", and the two leading
// spaces of "  expected: NX4927" count.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_P(PkgSummaryCases, CountReadinessAndVerdict) {
  const TSummaryCase& c = GetParam();
  // Each row runs with and without texts and expects the same count, flags and verdict, since the
  // language may change only the wording of the lines.
  for (const bool withLanguage : {true, false}) {
    SCOPED_TRACE(withLanguage ? "fixture language" : "empty language");
    const TLangStrings empty;
    // A new package for each pass, because a program item's ready flag survives from one check to
    // the next and would carry the first result into the second.
    auto pkg = MakePackage(c.mainVersion, c.items);
    const TPkgSummary s = ShowPkgInstSummary(*pkg, c.printer, withLanguage ? Lang() : empty);
    EXPECT_EQ(s.Count, c.count);
    EXPECT_EQ(s.Blocked, c.blocked);
    EXPECT_EQ(s.CanInstall, c.canInstall);
    std::vector<bool> ready;
    // The check leaves its per-item result in FReadyToInstall, so the flags can be collected only
    // after ShowPkgInstSummary has run.
    for (const TCatalogItem* item : pkg->AllItems()) ready.push_back(item->FReadyToInstall);
    EXPECT_EQ(ready, c.ready);
    if (withLanguage) {
      for (const std::string& line : c.mustShow) {
        EXPECT_TRUE(Has(s.Lines, line)) << line << " missing from:\n" << Joined(s.Lines);
      }
    } else {
      // Without texts every line shows its number; the verdict line is there all the same.
      EXPECT_TRUE(Has(s.Lines, c.blocked ? "1140" : c.canInstall ? "1142" : "1141"))
          << Joined(s.Lines);
    }
  }
}

// The rows sit in a function-local static, so they are built when first asked for and do not
// depend on the order in which globals are initialised.
INSTANTIATE_TEST_SUITE_P(Table, PkgSummaryCases, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return TestName(info.param.name); });

// The report has its own order, programs, firmwares, displays, then scripts, whereas the package
// stores bioses first. Of the four items only XBoard fails, and the other three can still be
// installed.
TEST(PkgSummary, WholeReportInItsOrder) {
  TItemRecipe program = Item(ci_Program, "Control");
  program.Version = 300;
  // Only the code is out of range here: 50 lies below 60..70 while version 50 is within 1..99, so
  // a single reason line comes before "Does not fit".
  TItemRecipe bios = WithRange(Item(ci_Bios, "XBoard"), "LUMET", 60, 70, 1, 99);
  TItemRecipe display = Item(ci_Display, "NX48");
  display.LangId = "de";
  auto pkg = MakePackage(9, {bios, program, Item(ci_Script, "Scripts"), display}, "My package");
  const TPkgSummary s = ShowPkgInstSummary(*pkg, Printer(), Lang());
  const std::vector<std::string> expected = {
      "My package", "",
      "Printer Control Program", "",
      "Name: Control", "Version: 300", "Machine: LUMET", "Codes: 0..100", "Versions: 0..100", "",
      "Fits", "---------------------",
      "", "Firmwares", "",
      "Name: XBoard", "Version: 1", "Machine: LUMET", "Codes: 60..70", "Versions: 1..99", "",
      "Code 50 not in 60..70", "Does not fit", "---------------------",
      "", "Display", "",
      "Display: NX48", "Display version: 1", "Language: de", "Machine: LUMET", "Codes: 0..100",
      "Versions: 0..100", "", "Fits", "---------------------",
      "", "Scripts", "",
      "Name: Scripts", "Version: 1", "Machine: LUMET", "Codes: 0..100", "Versions: 0..100", "",
      "Fits", "---------------------",
      "", "Can install", "3 items"};
  // Comparing one joined text instead of two vectors lets Google Test print a line-by-line
  // difference when they disagree.
  EXPECT_EQ(Joined(s.Lines), Joined(expected));
}

TEST(PkgSummary, OnlyFirmwareItemsAreResetBeforeTheCheck) {
  auto pkg = MakePackage(5, {WithRange(Item(ci_Bios), "OTHER", 0, 100, 0, 100),
                             WithRange(Item(ci_Program), "OTHER", 0, 100, 0, 100)});
  // Both flags are set by hand, as if an earlier check had passed, although neither item fits the
  // machine LUMET.
  for (TCatalogItem* item : pkg->AllItems()) item->FReadyToInstall = true;
  const TPkgSummary s = ShowPkgInstSummary(*pkg, Printer(), Lang());
  // The count covers what this check accepted, not the flags: it is 0 while the program's flag is
  // still true.
  EXPECT_EQ(s.Count, 0);
  EXPECT_FALSE(pkg->FCatalog->FCatBioses->Item(0)->FReadyToInstall);
  // Kept as the check has always behaved: a program item keeps what an earlier check set.
  EXPECT_TRUE(pkg->FCatalog->FCatPrograms->Item(0)->FReadyToInstall);
}

// The texts here disagree with their arguments in number or type: 1131 has five placeholders for
// one name, and 1143 wants a string where the item count is a number.
TEST(PkgSummary, LanguageTextsAreDataAndCannotBreakTheFormatter) {
  TLangStrings hostile;
  hostile.LoadFromString("1131:%s%s%s%n%x\n1119:%999999d\n1143:%s\n");
  auto pkg = MakePackage(5, {Item(ci_Program, "P")});
  const TPkgSummary s = ShowPkgInstSummary(*pkg, Printer(), hostile);
  // The verdict comes from the items and not from the texts, so it holds whatever the language
  // file contains.
  EXPECT_TRUE(s.CanInstall);
  // A text that does not fit its arguments is shown as written, followed by them.
  EXPECT_TRUE(Has(s.Lines, "%s%s%s%n%x P")) << Joined(s.Lines);
  // The count of 1 does not match %s, so it is appended after a space and the placeholder stays as
  // it was.
  EXPECT_TRUE(Has(s.Lines, "%s 1")) << Joined(s.Lines);
}

}  // namespace
}  // namespace lumet::test
