// Arbitrary bytes as what a notification receiver reads from a connection: the reader never
// reads past the bytes, takes exactly one frame of 2092 bytes, rejects every other cbData, and a
// record it takes re-encodes to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "spoolconv/notify_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  lumet::TNotifyRecord record;
  size_t used = 0;
  const lumet::TFrameStatus status = lumet::ReadNotifyFrame(bytes, record, used);
  if (status != lumet::TFrameStatus::Record) {
    if (used != 0) __builtin_trap();
    return 0;
  }
  if (used != lumet::NOTIFY_FRAME_HEADER + lumet::NOTIFY_RECORD_SIZE || used > size) {
    __builtin_trap();
  }
  if (record.Text.size() > lumet::NOTIFY_TEXT_UNITS) __builtin_trap();
  if (record.Text.find(u'\0') != std::u16string::npos) __builtin_trap();
  // Through UTF-8 and back: lone surrogates become U+FFFD, everything else survives.
  const std::string utf8 = lumet::Utf16ToUtf8(record.Text);
  const std::u16string again = lumet::Utf8ToUtf16(utf8);
  if (lumet::Utf16ToUtf8(again) != utf8) __builtin_trap();
  return 0;
}
