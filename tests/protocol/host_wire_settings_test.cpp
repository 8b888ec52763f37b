/*
 * Checks the settings payloads: WiFi request, extra parameters and text lists. Each writer fills a
 * driver's payload, ResetReadIdx moves the read index back to 0, and the matching reader takes the
 * fields out of the same driver. The text tests separate two limits: a text too long for its
 * length byte is cut, while one that no longer fits in the payload is skipped and its index
 * returned.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_pack_oracle.h"
#include "platform/clock.h"
#include "protocol/host_wire.h"
#include "test_support.h"

namespace lumet::test {
namespace {

TEST(HostSettingsCmdsPayload, WiFiRequestMatchesTheIndependentPacker) {
  ManualClock clock;
  TPackDriver d(clock);
  ASSERT_TRUE(WriteWiFiRequest(d, {"Atelier 5G", "s3cr\xC3\xA9t!", true}));
  EXPECT_EQ(ToHex(d.GetDataStr()),
            PythonPack({"s:" + HexOf("Atelier 5G"), "s:" + HexOf("s3cr\xC3\xA9t!"), "o:1"}));
  d.ResetReadIdx();
  const TWiFiRequest r = ReadWiFiRequest(d);
  EXPECT_EQ(r.SSID, "Atelier 5G");
  EXPECT_EQ(r.Password, "s3cr\xC3\xA9t!");
  EXPECT_TRUE(r.AccessPoint);
}

TEST(HostSettingsCmdsPayload, WiFiFieldsThatCannotBeSentWholeAreRefused) {
  // 255 is the largest length that one length byte can state, so 256 is the first size refused.
  const std::string at(255, 'x'), over(256, 'x');
  struct Case {
    std::string ssid, password;
    bool ok;
  };
  const Case cases[] = {{at, at, true}, {over, "pw", false}, {"net", over, false}};
  for (const Case& c : cases) {
    ManualClock clock;
    TPackDriver d(clock);
    EXPECT_EQ(WriteWiFiRequest(d, {c.ssid, c.password, false}), c.ok);
    // Two length bytes, two texts of 255 and the bool make 513 bytes. A refusal leaves the payload
    // empty, even when the first field alone would have fitted.
    EXPECT_EQ(d.FDataLen, c.ok ? 2 + 2 * 255 + 1 : 0);
  }
}

TEST(HostSettingsCmdsPayload, ExtraParamsMatchTheIndependentPacker) {
  ManualClock clock;
  TPackDriver d(clock);
  WriteExtraParams(d, {-0.75f, 90, true});
  EXPECT_EQ(ToHex(d.GetDataStr()), PythonPack({"r:-0.75", "w:90", "o:1"}));
  d.ResetReadIdx();
  const TExtraParams p = ReadExtraParams(d);
  EXPECT_FLOAT_EQ(p.RetAdj, -0.75f);
  EXPECT_EQ(p.MinutesToSleep, 90);
  EXPECT_TRUE(p.SleepOnPowerBtn);
}

TEST(HostSettingsCmdsPayload, TextsSkipExactlyThoseThatDoNotFitAtTheirTurn) {
  // 16 texts of 250 bytes take 16 * 251 = 4016; then 150 does not fit (4016 + 150 > 4159),
  // 142 does (4016 + 142 = 4158, written as 143 -> 4159), 1 does not (4159 + 1), 0 does.
  std::vector<std::string> texts(16, std::string(250, 'a'));
  texts.push_back(std::string(150, 'b'));
  texts.push_back(std::string(142, 'c'));
  texts.push_back("d");
  texts.push_back("");
  ManualClock clock;
  TPackDriver d(clock);
  const std::vector<size_t> skipped = AddTextsInData(d, texts);
  // Positions in the input list: 16 is the text of 150, 18 is "d".
  EXPECT_EQ(skipped, (std::vector<size_t>{16, 18}));
  EXPECT_EQ(d.FDataLen, 4160);
  EXPECT_FALSE(d.Overflowed());
  d.ResetReadIdx();
  const std::vector<std::string> got = ReadTextsFromData(d);
  // 20 texts less 2 skipped; later texts move up, so the 142-byte one is read at 16.
  ASSERT_EQ(got.size(), 18u);
  EXPECT_EQ(got[16], std::string(142, 'c'));
  EXPECT_EQ(got[17], "");
}

TEST(HostSettingsCmdsPayload, LongTextsAreCutNotSkipped) {
  std::vector<std::string> texts = {std::string(300, 'x'), "next"};
  ManualClock clock;
  TPackDriver d(clock);
  // A cut text is not reported as skipped, so an empty result does not mean that every text went
  // out whole.
  EXPECT_TRUE(AddTextsInData(d, texts).empty());
  d.ResetReadIdx();
  const std::vector<std::string> got = ReadTextsFromData(d);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::string(255, 'x'));
  EXPECT_EQ(got[1], "next");
}

}  // namespace
}  // namespace lumet::test
