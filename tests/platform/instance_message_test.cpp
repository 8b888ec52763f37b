// The single-instance message: its byte layout by an independent writer, and bodies that do not
// hold whole arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/instance_message.h"
#include "test_support.h"

namespace lumet::test {
namespace {

TEST(SingleInstanceMessageTest, LayoutMatchesAnIndependentWriterAndDecodesBack) {
  const std::vector<std::string> args = {"--screenshot", "", std::string("a\0b", 3)};
  const std::string python = RunPython(R"(
import struct, sys
body = b''.join(struct.pack('<I', len(a)) + a for a in [b'--screenshot', b'', b'a\0b'])
sys.stdout.write((struct.pack('<I', len(body)) + body).hex())
)");
  const std::string message = EncodeInstanceMessage(args);
  std::string hex;
  for (const unsigned char c : message) {
    const char* digits = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  EXPECT_EQ(hex, python);
  EXPECT_EQ(InstanceMessageLength(message), message.size() - INSTANCE_COUNT_BYTES);
  EXPECT_EQ(DecodeInstanceBody(std::string_view(message).substr(INSTANCE_COUNT_BYTES)), args);
}

TEST(SingleInstanceMessageTest, BodiesWithoutWholeArgumentsAreRefused) {
  const std::string cases[] = {
      std::string("\x01\x00\x00", 3),               // a length cut short
      std::string("\x05\x00\x00\x00" "abcd", 8),     // an argument cut short
      std::string("\xff\xff\xff\xff" "abcd", 8),     // a length beyond everything
      std::string("\x00\x00\x00\x00" "x", 5),        // a stray byte after a whole argument
  };
  for (const std::string& body : cases) EXPECT_FALSE(DecodeInstanceBody(body)) << body.size();
}

}  // namespace
}  // namespace lumet::test
