#include "config/cart_adopt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "config/prn_conf.h"
#include "config/sd_values.h"

namespace lumet::test {
namespace {

// A reply from a printer with a valid, accepted cartridge.
void Cartridge(TSDValuesMng& m, uint32_t serial, float volts, float pulse, int32_t warmTemp) {
  m.Valid = true;
  m.Enabled = true;
  m.CartSerial = serial;
  m.GetValue("HP_SMART_CARD_INK_FIRING_VOLTAGE")->ValueFloat = volts;
  m.GetValue("HP_SMART_CARD_INK_PULSE_WIDTH")->ValueFloat = pulse;
  m.GetValue("HP_SMART_CARD_INK_PULSE_WARMING_TEMP")->ValueInt = warmTemp;
  m.GetExtraValue("NumPrint")->ValueInt = 321;
}

// The user's own settings, which adoption replaces.
void UserSettings(TPrnConf& c) {
  c.FCartOverride = true;
  c.FCartVolts = 11.5f;
  c.FCartImpulse = 5;
  c.FWarmCartridge = true;
  c.FCartridgeTemnp = 55.0f;
  c.FCartSerial = 17;
}

TEST(CartOverrideAdopt, NewCartridgeReplacesTheFiringSettings) {
  const struct {
    float pulse;
    int32_t warmTemp;
    int32_t impulse;
    bool warm;
    float temp;
  } cases[] = {
      {1.7f, 30, 2, true, 30.0f},   // 30 is above 29: warming on at 30
      {1.9f, 29, 4, false, 0.0f},   // exactly 29: warming off, temperature 0
      {2.25f, 45, 7, true, 45.0f},  // tie goes to even
      {2.75f, 0, 12, false, 0.0f},  // beyond 2.7 µs: 2.7 µs, not the 4.0 µs setting
      {0.0f, -5, 0, false, 0.0f},   // an empty card value: 1.5 µs, never a negative index
  };
  for (const auto& c : cases) {
    TSDValuesMng m;
    Cartridge(m, 4242, 9.25f, c.pulse, c.warmTemp);
    TPrnConf conf;
    UserSettings(conf);
    const TCartAdoptResult r = AdoptCartridge(m, conf);
    EXPECT_TRUE(r.Adopted) << c.pulse;
    EXPECT_EQ(r.PrintsText, "Total prints of this cartridge:321");
    EXPECT_FALSE(conf.FCartOverride);
    EXPECT_EQ(conf.FCartVolts, 9.25f);
    EXPECT_EQ(conf.FCartImpulse, c.impulse) << c.pulse;
    EXPECT_EQ(conf.FWarmCartridge, c.warm) << c.warmTemp;
    EXPECT_EQ(conf.FCartridgeTemnp, c.temp) << c.warmTemp;
    EXPECT_EQ(conf.FCartSerial, 4242);
  }
}

TEST(CartOverrideAdopt, SerialAbove65535IsAdoptedOnceNotAtEveryReply) {
  TSDValuesMng m;
  Cartridge(m, 70000, 9.0f, 1.8f, 40);
  TPrnConf conf;
  ASSERT_TRUE(AdoptCartridge(m, conf).Adopted);
  EXPECT_EQ(conf.FCartSerial, 70000 & 0xFFFF);
  // The user then overrides the cartridge; the next reply of the same cartridge keeps that.
  UserSettings(conf);
  conf.FCartSerial = 70000 & 0xFFFF;
  EXPECT_FALSE(AdoptCartridge(m, conf).Adopted);
  EXPECT_TRUE(conf.FCartOverride);
  EXPECT_EQ(conf.FCartVolts, 11.5f);
  EXPECT_EQ(conf.FCartImpulse, 5);
  // Another cartridge is adopted.
  m.CartSerial = 70001;
  EXPECT_TRUE(AdoptCartridge(m, conf).Adopted);
  EXPECT_EQ(conf.FCartSerial, 70001 & 0xFFFF);
}

TEST(CartOverrideAdopt, NothingChangesUnlessValidAndEnabled) {
  for (const auto& [valid, enabled] :
       {std::pair{false, true}, std::pair{true, false}, std::pair{false, false}}) {
    TSDValuesMng m;
    Cartridge(m, 4242, 9.0f, 1.8f, 40);
    m.Valid = valid;
    m.Enabled = enabled;
    TPrnConf conf;
    UserSettings(conf);
    EXPECT_FALSE(AdoptCartridge(m, conf).Adopted);
    EXPECT_TRUE(conf.FCartOverride);
    EXPECT_EQ(conf.FCartSerial, 17);
  }
}

TEST(CartOverrideAdopt, MissingValuesLeaveTheirSettingsAlone) {
  TSDValuesMng m;
  Cartridge(m, 4242, 9.0f, 1.8f, 40);
  for (const char* name : {"HP_SMART_CARD_INK_FIRING_VOLTAGE", "HP_SMART_CARD_INK_PULSE_WIDTH",
                           "HP_SMART_CARD_INK_PULSE_WARMING_TEMP"}) {
    m.Values->Remove(m.GetValue(name));
  }
  m.ExtraValues->Remove(m.GetExtraValue("NumPrint"));
  TPrnConf conf;
  UserSettings(conf);
  const TCartAdoptResult r = AdoptCartridge(m, conf);
  EXPECT_TRUE(r.Adopted);
  EXPECT_EQ(r.PrintsText, "");
  EXPECT_FALSE(conf.FCartOverride);
  EXPECT_EQ(conf.FCartVolts, 11.5f);
  EXPECT_EQ(conf.FCartImpulse, 5);
  EXPECT_TRUE(conf.FWarmCartridge);
  EXPECT_EQ(conf.FCartridgeTemnp, 55.0f);
  EXPECT_EQ(conf.FCartSerial, 4242);

  // A value that is not a number counts as missing.
  TSDValuesMng n;
  Cartridge(n, 5, std::nanf(""), std::numeric_limits<float>::infinity(), 40);
  UserSettings(conf);
  EXPECT_TRUE(AdoptCartridge(n, conf).Adopted);
  EXPECT_EQ(conf.FCartVolts, 11.5f);
  EXPECT_EQ(conf.FCartImpulse, 5);
}

}  // namespace
}  // namespace lumet::test
