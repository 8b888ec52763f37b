/*
 * Checks that a balloon table and a string link, both attached to the language store before a
 * language is chosen, show the new texts after each SetLanguage call. Balloon number n stands for
 * string 1299 + n, so "6" reads 1305 and gives "Updated".
 */
#include <gtest/gtest.h>

#include <string>

#include "config/languages.h"
#include "config/prn_conf.h"
#include "hostcmd/host_lang_strings.h"
#include "hostcmd/status_links.h"
#include "platform/registry_store.h"
#include "test_support.h"

namespace lumet::test {
namespace {

TEST(LangChoice, BalloonTableAndDisplayTextsFollowTheLanguage) {
  TempDir dir;
  WriteFile(dir / "english.utf8",
            "LANGID2: EN\n1300: Busy\n1301: Done\n1302: c\n1303: d\n1304: e\n1305: Updated\n"
            "10001: Ready\n");
  WriteFile(dir / "other.utf8", "LANGID2: XX\n10001: Pronto\n");
  MemoryRegistryStore store;
  ScopedProgramRegistry scoped(RegRoot::CurrentUser, store);
  TLanguages langs;
  langs.InitLanguages(dir.path());
  TBalloonMess balloons;
  langs.SetBalloonTable(&balloons.FBalloonMess);
  const TLangStringsLink link(langs.Strings());
  TProgramRegValues reg;

  ASSERT_TRUE(langs.SetLanguage(*langs.GetLangInfo("EN"), reg).Ok());
  EXPECT_EQ(balloons.GetBalloonMess("6"), "Updated");
  EXPECT_EQ(balloons.GetBalloonMess(" 1 "), "Busy");
  // The English file ends at 1305, balloon 6, so 7 is no table entry and comes back as typed.
  EXPECT_EQ(balloons.GetBalloonMess("7"), "7");
  EXPECT_EQ(link.GetString(10001), "Ready");

  ASSERT_TRUE(langs.SetLanguage(*langs.GetLangInfo("XX"), reg).Ok());
  EXPECT_EQ(link.GetString(10001), "Pronto");  // the link follows the change
  // The second language has no 1305, so the string's number stands in; the English text must not
  // linger.
  EXPECT_EQ(balloons.GetBalloonMess("6"), "1305");
}

}  // namespace
}  // namespace lumet::test
