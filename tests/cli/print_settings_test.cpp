/*
 * Checks how ApplyPrintSetting turns a name and a value, both text, into a change of one TPrnConf
 * field. Accepted settings are applied one after another to a single configuration, which shows
 * that they neither disturb each other nor touch other fields. Refused ones each meet a fresh
 * configuration, which must keep its defaults while the error text says why.
 */
#include <gtest/gtest.h>

#include "cli/print_settings.h"
#include "config/prn_conf.h"

namespace lumet::test {
namespace {

TEST(PrintSettings, FieldsChangeByTheirRegistryNames) {
  TPrnConf c;
  c.FResetRetAdj = true;  // not a registry field: must survive
  c.FCartSerial = 321;
  std::string error;
  const struct {
    const char* name;
    const char* value;
  } rows[] = {{"NumCopies", "3"}, {"OffsX", "1.5"}, {"offsy", "-2.25"}, {"Bidirectional", "false"},
              {"Interlaced", "1"}, {"PrnName", "Bench A"}, {"UV_LampLeds", "300"}};
  // The names are matched without regard to case, as "offsy" shows, and a boolean can be given as
  // "false" or as "1".
  for (const auto& r : rows) EXPECT_TRUE(ApplyPrintSetting(c, r.name, r.value, error)) << error;
  EXPECT_EQ(c.FNumCopies, 3);
  EXPECT_FLOAT_EQ(c.FOffsX, 1.5f);
  EXPECT_FLOAT_EQ(c.FOffsY, -2.25f);
  EXPECT_FALSE(c.FBidirectional);
  EXPECT_TRUE(c.FInterlaced);
  EXPECT_EQ(c.FPrnName, "Bench A");
  EXPECT_EQ(c.FUV_LampLeds, 300);
  EXPECT_TRUE(c.FResetRetAdj);
  EXPECT_EQ(c.FCartSerial, 321);
  // Untouched fields keep their creation defaults.
  EXPECT_FLOAT_EQ(c.FTowersHeight, 71.0f);
  EXPECT_EQ(c.FPrnType, dpi_600_Shingling);
}

TEST(PrintSettings, RefusedSettingsLeaveTheConfigurationAlone) {
  const struct {
    const char* name;
    const char* value;
    const char* error;
  } rows[] = {{"Colour", "red", "unknown setting"},
              {"OffsX", "left", "takes a number"},
              {"OffsX", "nan", "takes a number"},
              {"NumCopies", "2.5", "whole number"},
              {"StorePrint", "1", "cannot be set"},  // written to the registry, never read back
              {"SerNoComm", "X", "identifies the printer"}};
  for (const auto& r : rows) {
    // A new object for each row, so the values checked below are the creation defaults and no
    // earlier row can hide a change.
    TPrnConf c;
    std::string error;
    EXPECT_FALSE(ApplyPrintSetting(c, r.name, r.value, error)) << r.name;
    EXPECT_NE(error.find(r.error), std::string::npos) << r.name << ": " << error;
    EXPECT_FLOAT_EQ(c.FOffsX, 0.0f);
    EXPECT_EQ(c.FNumCopies, 1);
    EXPECT_FALSE(c.FStorePrint);
  }
}

}  // namespace
}  // namespace lumet::test
