/*
 * Checks that a printer serial is accepted only as 1 to 32 ASCII letters and digits.
 */
#include <gtest/gtest.h>

#include "platform/serial_number.h"

namespace lumet::test {
namespace {

TEST(PrinterSerial, AcceptsOnlyShortAlphanumericNames) {
  const struct {
    // A view with an explicit length carries the NUL in "a\0b", which a C string would cut to a
    // valid "a".
    std::string_view serial;
    bool ok;
  } cases[] = {
      {"FT5XQ2AB", true},
      {"A", true},
      {"0123456789abcdefABCDEF0123456789", true},    // 32
      {"0123456789abcdefABCDEF01234567890", false},  // 33
      {"", false},
      {"..\\x", false},
      {"a/b", false},
      {"a b", false},
      {"ab\n", false},
      {std::string_view("a\0b", 3), false},
      {"caf\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidPrinterSerial(c.serial), c.ok) << c.serial;
  }
}

}  // namespace
}  // namespace lumet::test
