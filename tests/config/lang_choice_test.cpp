/*
 * Follows a user language from the files in a folder to the strings in use and the value saved in
 * the registry. The tests write small language files, let TLanguages list them and then select one
 * by user identifier, by the remembered value at start-up or by an explicit call. They separate a
 * choice that only applies a language from one that also saves it, and check the order in which
 * balloon texts and listeners are updated. A registry store in memory stands behind the program's
 * registry, so saved values can be read back directly.
 */
#include "config/languages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/prn_conf.h"
#include "platform/registry.h"
#include "platform/registry_store.h"
#include "test_support.h"

namespace lumet::test {
namespace {

// A language file with its short identifier, name and LANGID list, and one marker string.
std::string LangFile(const std::string& id2, const std::string& name, const std::string& ids) {
  // String 1 repeats the language name, so GetString(1) tells which file is loaded. Strings 1300
  // and 1305 are the only balloon texts given; the numbers between them are left out on purpose
  // for the balloon test.
  return "LANGID2: " + id2 + "\nNAME: " + name + "\nLANGID: " + ids + "\n1: " + name +
         "\n1300: " + id2 + " busy\n1305: " + id2 + " done\n";
}

// "LastLangUsed" as the store holds it.
std::string SavedLastLang(RegistryStore& store) {
  TRegistry reg(store);
  // The marker keeps a value that was never written apart from one saved as an empty string. The
  // key is opened without creating it, so looking does not change the store.
  if (!reg.OpenKey(LUMET_REG_KEY, false) || !reg.ValueExists("LastLangUsed")) return "<none>";
  return reg.ReadString("LastLangUsed");
}

class LangChoice : public ::testing::Test {
 protected:
  // The path is relative to the temporary folder and may name subfolders, which are created first.
  void Write(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories((dir_ / rel).parent_path());
    WriteFile(dir_ / rel, text);
  }
  // The qualifier is needed because this member hides the free function of the same name.
  std::string SavedLastLang() { return test::SavedLastLang(store_); }

  TempDir dir_;
  // Must be declared before scoped_, which refers to it: members are built in this order and
  // destroyed in reverse, so the store outlives its user.
  MemoryRegistryStore store_;
  ScopedProgramRegistry scoped_{RegRoot::CurrentUser, store_};
  std::vector<std::string> log_;
};

TEST_F(LangChoice, ListHoldsTheUtf8FilesOfTheFolderSortedByName) {
  Write("locale/zz.UTF8", LangFile("ZZ", "Zulu", "1077"));
  Write("locale/deutsch.utf8", LangFile("DE", "Deutsch", "1031, 2055"));
  Write("locale/broken.utf8x", LangFile("XX", "Not a language", ""));
  Write("locale/sub/italiano.utf8", LangFile("IT", "Italiano", "1040"));
  std::filesystem::create_directories(dir_ / "locale/folder.utf8");
  TLanguages langs;
  langs.InitLanguages(dir_ / "locale");
  // Of the five entries only two count. The extension matches in any case but must be exact, so
  // ".utf8x" is left out; subfolders are not searched, and a folder is not taken for a file even
  // when its name ends in ".utf8".
  ASSERT_EQ(langs.Languages().size(), 2u);
  const TLangInfo& de = langs.Languages()[0];
  EXPECT_EQ(de.FLangID2, "DE");
  EXPECT_EQ(de.FLangName, "Deutsch");
  EXPECT_EQ(de.FLangIds, (std::vector<uint16_t>{1031, 2055}));
  EXPECT_EQ(de.FFileName, dir_ / "locale/deutsch.utf8");
  EXPECT_EQ(langs.Languages()[1].FLangID2, "ZZ");
  // Compares addresses: the lookup returns a pointer into the list itself, not to a copy.
  EXPECT_EQ(langs.GetLangInfo("DE"), &de);
  EXPECT_EQ(langs.GetLangInfo("de"), nullptr);  // exactly
}

TEST_F(LangChoice, AMissingFolderGivesNoLanguagesAndSaysSo) {
  TLanguages langs;
  langs.FOnLog = [this](const std::string& line) { log_.push_back(line); };
  langs.InitLanguages(dir_ / "nowhere");
  EXPECT_TRUE(langs.Languages().empty());
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find("nowhere"), std::string::npos) << log_[0];
  // With nothing to choose from, selection yields null and the string table stays usable,
  // answering with the number asked for.
  EXPECT_EQ(langs.ChooseFileLang(1033), nullptr);
  EXPECT_EQ(langs.Selected(), nullptr);
  EXPECT_EQ(langs.Strings().GetString(1), "1");
}

TEST_F(LangChoice, ChooseFileLangPicksByUserIdThenByTheFileNameOnly) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // path, file
    uint16_t userId;
    const char* want;  // LANGID2 chosen, "" for none
  };
  // The Engel rows put the fallback's name test to work: a search of the whole path for the start
  // of "English" would wrongly accept deutsch.utf8. Identifier 1049 is listed by none of the files
  // there, so the identifier match cannot decide.
  const Case cases[] = {
      {"the identifier is found in a later item of a list",
       {{"locale/english.utf8", LangFile("EN", "English", "1033")},
        {"locale/italiano.utf8", LangFile("IT", "Italiano", "1040, 2064")}},
       2064, "IT"},
      {"the first listing the identifier wins",
       {{"locale/a.utf8", LangFile("A", "A", "1040")}, {"locale/b.utf8", LangFile("B", "B", "1040")}},
       1040, "A"},
      {"no match: the English file, though an earlier file sits in a folder called Engel",
       {{"Engel/locale/deutsch.utf8", LangFile("DE", "Deutsch", "1031")},
        {"Engel/locale/english.utf8", LangFile("EN", "English", "1033")}},
       1049, "EN"},
      {"no match and no English file: none",
       {{"Engel/locale/deutsch.utf8", LangFile("DE", "Deutsch", "1031")}}, 1049, ""},
      {"the name is compared in any case",
       {{"locale/a.utf8", LangFile("A", "A", "7")}, {"locale/EnGlish.utf8", LangFile("EN", "E", "")}},
       0, "EN"},
  };
  for (const Case& c : cases) {
    // Files left over from an earlier case would otherwise be listed again and could win the
    // choice.
    std::filesystem::remove_all(dir_ / "locale");
    std::filesystem::remove_all(dir_ / "Engel");
    for (const auto& [path, text] : c.files) Write(path, text);
    // The folder comes from the first file, so all files of one case have to share the same parent
    // folder.
    const std::filesystem::path folder =
        dir_ / std::filesystem::path(c.files.front().first).parent_path();
    TLanguages langs;
    langs.InitLanguages(folder);
    const TLangInfo* chosen = langs.ChooseFileLang(c.userId);
    if (*c.want == '\0') {
      EXPECT_EQ(chosen, nullptr) << c.name;
      // The checks below dereference the chosen entry, so a case that expects none stops here.
      continue;
    }
    ASSERT_NE(chosen, nullptr) << c.name;
    EXPECT_EQ(chosen->FLangID2, c.want) << c.name;
    ASSERT_NE(langs.Selected(), nullptr) << c.name;
    EXPECT_EQ(langs.Selected()->FLangID2, c.want) << c.name;
    EXPECT_EQ(langs.Strings().FLangID2, c.want) << c.name;  // applied
    EXPECT_EQ(langs.LangFileName(), chosen->FFileName) << c.name;
  }
  // Choosing neither remembers nor saves.
  EXPECT_EQ(SavedLastLang(), "<none>");
}

TEST_F(LangChoice, StartUpTakesTheRememberedLanguageFirst) {
  Write("locale/english.utf8", LangFile("EN", "English", "1033"));
  Write("locale/italiano.utf8", LangFile("IT", "Italiano", "1040, 2064"));
  struct Case {
    const char* lastLang;
    uint16_t userId;
    const char* want;
    const char* saved;
  };
  const Case cases[] = {
      {"EN", 2064, "EN", "EN"},         // the remembered one beats the user's language
      {"IT", 1033, "IT", "IT"},
      {"FR", 2064, "IT", "<none>"},     // unknown: chosen automatically, not saved
      {"", 2064, "IT", "<none>"},
  };
  for (const Case& c : cases) {
    // A new store for each case, or the "EN" saved by the first row would still be found in the
    // rows that expect nothing saved.
    MemoryRegistryStore store;
    ScopedProgramRegistry scoped(RegRoot::CurrentUser, store);
    TLanguages langs;
    langs.InitLanguages(dir_ / "locale");
    TProgramRegValues reg;
    // Stands for the value read at start-up. A language known by this identifier is selected and
    // saved; an unknown or empty one leads to the choice by userId, which leaves the store
    // untouched.
    reg.FLastLangUsed = c.lastLang;
    langs.ChooseStartLanguage(reg, c.userId);
    ASSERT_NE(langs.Selected(), nullptr) << c.lastLang;
    EXPECT_EQ(langs.Selected()->FLangID2, c.want) << c.lastLang;
    EXPECT_EQ(test::SavedLastLang(store), c.saved) << c.lastLang;
  }
}

TEST_F(LangChoice, SetLanguageFillsTheBalloonsFirstThenEachListenerOnceAndSaves) {
  Write("locale/english.utf8", LangFile("EN", "English", "1033"));
  Write("locale/italiano.utf8", LangFile("IT", "Italiano", "1040"));
  TLanguages langs;
  langs.InitLanguages(dir_ / "locale");
  // Starts with two entries and must grow to six, for strings 1300 to 1305. Index 0 takes 1300 and
  // index 5 takes 1305; the four numbers the file lacks appear as their own digits.
  std::vector<std::string> balloons{"Operation in progress", "Operation finished"};
  std::vector<std::string> calls;
  langs.SetBalloonTable(&balloons);
  langs.AddListener([&](const TLangStrings& s) {
    // at(5) would throw if the table still had its two old entries, so this listener proves that
    // the balloons are filled before anyone is notified.
    calls.push_back("store dialog: " + s.GetString(1) + " / balloon 6: " + balloons.at(5));
  });
  const int removed = langs.AddListener([&](const TLangStrings&) { calls.push_back("gone"); });
  langs.AddListener([&](const TLangStrings& s) { calls.push_back("config window: " + s.GetString(1)); });
  // Removed by the identifier AddListener returned, before the language is set, so "gone" must not
  // turn up among the calls.
  langs.RemoveListener(removed);

  TProgramRegValues reg;
  ASSERT_TRUE(langs.SetLanguage(*langs.GetLangInfo("IT"), reg).Ok());
  EXPECT_EQ(balloons, (std::vector<std::string>{"IT busy", "1301", "1302", "1303", "1304",
                                                "IT done"}));
  EXPECT_EQ(calls, (std::vector<std::string>{"store dialog: Italiano / balloon 6: IT done",
                                             "config window: Italiano"}));
  EXPECT_EQ(reg.FLastLangUsed, "IT");
  EXPECT_EQ(SavedLastLang(), "IT");
  EXPECT_EQ(langs.Selected()->FLangID2, "IT");
  EXPECT_EQ(langs.LangFileName(), dir_ / "locale/italiano.utf8");
}

TEST_F(LangChoice, ALanguageWhoseFileVanishedChangesNothing) {
  Write("locale/english.utf8", LangFile("EN", "English", "1033"));
  Write("locale/italiano.utf8", LangFile("IT", "Italiano", "1040"));
  TLanguages langs;
  langs.FOnLog = [this](const std::string& line) { log_.push_back(line); };
  langs.InitLanguages(dir_ / "locale");
  TProgramRegValues reg;
  // A successful selection first gives the failed one below something to preserve: selection,
  // strings and saved value.
  ASSERT_TRUE(langs.SetLanguage(*langs.GetLangInfo("EN"), reg).Ok());
  int listened = 0;
  // Added after the first switch, so the counter sees only the attempt that fails.
  langs.AddListener([&](const TLangStrings&) { ++listened; });
  // The file goes after the folder was listed, so GetLangInfo still finds the entry and the
  // failure arises only when the file is loaded.
  std::filesystem::remove(dir_ / "locale/italiano.utf8");

  const TLangLoadResult r = langs.SetLanguage(*langs.GetLangInfo("IT"), reg);
  EXPECT_FALSE(r.Ok());
  EXPECT_NE(r.Message().find("italiano.utf8"), std::string::npos) << r.Message();
  EXPECT_EQ(log_.size(), 1u);
  EXPECT_EQ(listened, 0);
  EXPECT_EQ(langs.Selected()->FLangID2, "EN");
  EXPECT_EQ(langs.Strings().GetString(1), "English");
  EXPECT_EQ(SavedLastLang(), "EN");
}

}  // namespace
}  // namespace lumet::test
