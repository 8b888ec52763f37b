// The converter's notification as it travels over the local socket: the frame of a WM_COPYDATA
// message (dwData, cbData) and its 2084-byte record (job identifier, UTF-16LE text), and the
// UTF-8 / UTF-16 conversions the record and the log need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumet {

constexpr uint32_t NOTIFY_DW_DATA = 0;
constexpr uint32_t NOTIFY_RECORD_SIZE = 2084;                     // cbData
constexpr size_t NOTIFY_FRAME_HEADER = 8;                         // dwData, cbData
constexpr size_t NOTIFY_TEXT_UNITS = (NOTIFY_RECORD_SIZE - 4) / 2;  // 1040, the zero included
constexpr size_t NOTIFY_MAX_TEXT_UNITS = NOTIFY_TEXT_UNITS - 1;    // 1039
constexpr size_t NOTIFY_ANSWER_SIZE = 4;

// UTF-8 to UTF-16LE bytes. A byte that does not belong to a well-formed sequence (overlong
// forms, surrogates and values past U+10FFFF included) becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16LeBytes(std::u16string_view text);
// UTF-16 to UTF-8; a surrogate without its partner becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// The first `units` code units of `text`, one fewer when the cut would split a surrogate pair.
std::u16string_view CutUtf16(std::u16string_view text, size_t units);

// The record of one notification: the identifier, then the text cut to 1039 units, its zero
// and zeros up to the end.
std::string BuildNotifyRecord(uint32_t jobId, std::string_view utf8Text);
// The whole frame: dwData, cbData (little-endian) and the record.
std::string BuildNotifyFrame(uint32_t jobId, std::string_view utf8Text);

struct TNotifyRecord {
  uint32_t DwData = 0;
  uint32_t JobId = 0;
  std::u16string Text;  // up to the first zero unit
};

enum class TFrameStatus {
  NeedMore,  // the bytes so far are the start of a frame
  Record,    // one whole frame was read
  Rejected,  // cbData is not 2084: not a notification, the connection is dropped
};

// Reads the frame at the start of `bytes`. On Record, `used` is the frame's length and `record`
// holds it. Never reads past `bytes`.
TFrameStatus ReadNotifyFrame(std::string_view bytes, TNotifyRecord& record, size_t& used);

}  // namespace lumet
