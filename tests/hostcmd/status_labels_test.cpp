/*
 * Checks two formatters of status text against fixed tables: the firmware label made from three
 * 16-bit numbers, and the log suffix picked by a status byte.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostcmd/status_commands.h"
#include "hostcmd/status_links.h"

namespace lumet::test {
namespace {

TEST(HostStatusIdentityPayload, FirmwareLabel) {
  struct Case {
    uint16_t vers, code, mvers;
    const char* label;
  };
  // The first number counts hundredths and its remainder keeps two digits, so 215 gives 2.15 and 1
  // gives 0.01. The other two numbers are printed unpadded.
  const Case cases[] = {{1, 3, 1, "0.01.3.1"},
                        {0, 0, 0, "0.00.0.0"},
                        {215, 3, 12, "2.15.3.12"},
                        {1000, 1, 2, "10.00.1.2"},
                        {65535, 65535, 7, "655.35.65535.7"}};
  for (const Case& c : cases) EXPECT_EQ(FirmwareLabel(c.vers, c.code, c.mvers), c.label);
}

TEST(HostStatusIdentityPayload, StatusSuffixOnlyForKnownValues) {
  // The index is the status value. An unknown value gives an empty string, without even the equals
  // sign.
  const std::vector<std::string> expected = {
      "=ready",          "=printing",        "=busy",    "=proc image", "=install script",
      "=update display", "=update firmware", "=restart", "",            ""};
  for (size_t s = 0; s < expected.size(); ++s) {
    EXPECT_EQ(GetStatusLogSuffix(static_cast<uint8_t>(s)), expected[s]) << s;
  }
  EXPECT_EQ(GetStatusLogSuffix(10), "");
  EXPECT_EQ(GetStatusLogSuffix(255), "");
}

}  // namespace
}  // namespace lumet::test
