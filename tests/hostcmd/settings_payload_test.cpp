/*
 * Tests how a printer configuration becomes the config data payload and is read back.
 * ConfigDataFromPrnConf first narrows the values to their wire types, then WriteConfigData packs
 * them into a driver. ResetReadIdx must come before ReadConfigData, so that reading starts at the
 * first field.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/prn_conf.h"
#include "host_fixture.h"
#include "host_pack_oracle.h"
#include "hostcmd/prn_conf_payload.h"
#include "platform/clock.h"
#include "prn_conf_fixture.h"
#include "test_support.h"

namespace lumet::test {
namespace {

TEST(HostSettingsCmdsPayload, ConfigDataMatchesTheIndependentPacker) {
  TPrnConf conf;
  FillDistinctPrnConf(conf);
  ManualClock clock;
  TPackDriver d(clock);
  WriteConfigData(d, ConfigDataFromPrnConf(conf));
  // Field 13 is the configuration's UVLamp_Override as it stands here.
  const std::string expected = PythonPack(DistinctSettingsFields(conf.FUVLamp_Override));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(ToHex(d.GetDataStr()), expected);
  // 84 bytes are fixed, the name's length byte included; only the name itself varies.
  EXPECT_EQ(d.FDataLen, 84 + conf.FStorePrintName.size());
}

TEST(HostSettingsCmdsPayload, ConfigDataReadsBackAndOlderHostsEndAfterField30) {
  TPrnConf conf;
  FillDistinctPrnConf(conf);
  ManualClock clock;
  TPackDriver d(clock);
  const TConfigData sent = ConfigDataFromPrnConf(conf);
  WriteConfigData(d, sent);
  d.ResetReadIdx();
  const TConfigData got = ReadConfigData(d);
  EXPECT_EQ(got.CamHeightOffs, sent.CamHeightOffs);
  EXPECT_EQ(got.UV_LampLeds, sent.UV_LampLeds);
  EXPECT_EQ(got.CartImpulse, sent.CartImpulse);
  EXPECT_EQ(got.TowersHeight, sent.TowersHeight);
  EXPECT_EQ(got.StorePrint, true);
  EXPECT_EQ(got.StorePrintName, sent.StorePrintName);

  // Cut after the reset flag: the store fields take their defaults.
  d.FDataLen = static_cast<uint16_t>(d.FDataLen - 2 - sent.StorePrintName.size());
  d.ResetReadIdx();
  const TConfigData old = ReadConfigData(d);
  EXPECT_EQ(old.ResetRetAdj, sent.ResetRetAdj);
  EXPECT_FALSE(old.StorePrint);
  EXPECT_EQ(old.StorePrintName, "");
}

TEST(HostSettingsCmdsPayload, CountsBeyondAWordAreHeldAtItsEnds) {
  TPrnConf conf;
  conf.FNumCopies = 70000;
  conf.FOverwrite = -3;
  conf.FCartImpulse = 300;
  const TConfigData d = ConfigDataFromPrnConf(conf);
  // Clamped, not wrapped: plain narrowing would turn 70000 into 4464 and the -3 below into 65533.
  EXPECT_EQ(d.NumCopies, 65535);
  EXPECT_EQ(d.Overwrite, 0);
  EXPECT_EQ(d.CartImpulse, 255);
}

TEST(HostSettingsCmdsPayload, StoreNameIsCutAtACharacterBoundary) {
  TPrnConf conf;
  conf.FStorePrintName = std::string(254, 'a') + "\xC3\xA9";  // 256 bytes, last char 2 bytes
  ManualClock clock;
  TPackDriver d(clock);
  WriteConfigData(d, ConfigDataFromPrnConf(conf));
  EXPECT_FALSE(d.Overflowed());
  // A cut at 255 bytes would keep half of the two-byte character, so the whole character goes and
  // 254 bytes remain.
  EXPECT_EQ(d.FDataLen, 84 + 254);
  d.ResetReadIdx();
  EXPECT_EQ(ReadConfigData(d).StorePrintName, std::string(254, 'a'));
}

}  // namespace
}  // namespace lumet::test
