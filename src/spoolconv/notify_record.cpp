/*
 * Builds and reads the notification frame: two little-endian 32-bit header values (NOTIFY_DW_DATA
 * and the record size), then a fixed-size record with the job id and zero-padded UTF-16LE text.
 * Building converts UTF-8 to UTF-16, cuts it to the limit and pads it. ReadNotifyFrame keeps no
 * state between calls: the caller collects bytes and learns from `used` how many a complete frame
 * took.
 */
#include "spoolconv/notify_record.h"

namespace lumet {

namespace {

constexpr char16_t REPLACEMENT = 0xFFFD;

void PutU32(std::string& out, uint32_t v) {
  // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The caller must have checked that four bytes exist from `at`.
uint32_t GetU32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// Bad input never fails: each byte that starts no valid sequence becomes U+FFFD and decoding
// resumes at the next byte. E2 82 41 gives two replacements and then 'A'.
std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<char16_t>(c);
      ++i;
      continue;
    }
    size_t len = 0;
    uint32_t cp = 0;
    uint32_t min = 0;
    // Stray continuation bytes, C0, C1 and anything above F4 match no branch and leave `len` at 0,
    // which marks them as bad.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, cp = c & 0x07, min = 0x10000;
    }
    bool ok = len != 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if (!IsContinuation(d)) ok = false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past Unicode's end: E0 80 80 decodes to 0,
    // below the 0x800 minimum for three bytes.
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out += REPLACEMENT;
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::string Utf16LeBytes(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char16_t u : text) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form.
      cp = REPLACEMENT;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::u16string_view CutUtf16(std::u16string_view text, size_t units) {
  if (text.size() <= units) return text;
  // Avoids cutting a surrogate pair in half: two letters and a pair, limited to 3 units, come back
  // as 2.
  if (units > 0 && text[units - 1] >= 0xD800 && text[units - 1] <= 0xDBFF) --units;
  return text.substr(0, units);
}

std::string BuildNotifyRecord(uint32_t jobId, std::string_view utf8Text) {
  std::string record;
  record.reserve(NOTIFY_RECORD_SIZE);
  PutU32(record, jobId);
  const std::u16string text = Utf8ToUtf16(utf8Text);
  record += Utf16LeBytes(CutUtf16(text, NOTIFY_MAX_TEXT_UNITS));
  // Pads the text with zeros, so the record has its fixed size even for an empty text.
  record.resize(NOTIFY_RECORD_SIZE, '\0');
  return record;
}

std::string BuildNotifyFrame(uint32_t jobId, std::string_view utf8Text) {
  std::string frame;
  frame.reserve(NOTIFY_FRAME_HEADER + NOTIFY_RECORD_SIZE);
  PutU32(frame, NOTIFY_DW_DATA);
  PutU32(frame, NOTIFY_RECORD_SIZE);
  frame += BuildNotifyRecord(jobId, utf8Text);
  return frame;
}

TFrameStatus ReadNotifyFrame(std::string_view bytes, TNotifyRecord& record, size_t& used) {
  used = 0;
  if (bytes.size() < NOTIFY_FRAME_HEADER) return TFrameStatus::NeedMore;
  // Checked before waiting for the body, so a wrong size is rejected as soon as the header is in.
  if (GetU32(bytes, 4) != NOTIFY_RECORD_SIZE) return TFrameStatus::Rejected;
  if (bytes.size() < NOTIFY_FRAME_HEADER + NOTIFY_RECORD_SIZE) return TFrameStatus::NeedMore;
  record.DwData = GetU32(bytes, 0);
  record.JobId = GetU32(bytes, NOTIFY_FRAME_HEADER);
  record.Text.clear();
  for (size_t u = 0; u < NOTIFY_TEXT_UNITS; ++u) {
    const size_t at = NOTIFY_FRAME_HEADER + 4 + 2 * u;
    // The casts to uint8_t keep bytes from 0x80 up from being sign-extended into the other half.
    const char16_t unit = static_cast<char16_t>(static_cast<uint8_t>(bytes[at]) |
                                                (static_cast<uint8_t>(bytes[at + 1]) << 8));
    if (unit == 0) break;
    record.Text += unit;
  }
  // Counts the whole frame even when the text ended early, so the next frame starts at the right
  // byte.
  used = NOTIFY_FRAME_HEADER + NOTIFY_RECORD_SIZE;
  return TFrameStatus::Record;
}

}  // namespace lumet
