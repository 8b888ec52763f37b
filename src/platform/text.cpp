/*
 * Compares, hashes, trims, splits and formats text byte by byte, without consulting the C locale.
 * Comparison and hashing fold case through the same LowerAscii, which lets them serve one
 * container together. The functions that trim, cut or split return views into the caller's text,
 * which must outlive them.
 */
#include "platform/text.h"

#include <cstdint>

namespace lumet {

std::string LowerCaseAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool EndsWithText(std::string_view s, std::string_view suffix) {
  // The size test comes first because the subtraction would wrap for a suffix longer than s.
  return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

size_t TTextHash::operator()(std::string_view s) const noexcept {
  // FNV-1a over the folded bytes.
  uint64_t h = 14695981039346656037ull;
  for (char c : s) {
    // Without the cast, a byte such as 0xC3 would sign-extend where char is signed and disturb the
    // upper bits of h too.
    h ^= static_cast<unsigned char>(LowerAscii(c));
    h *= 1099511628211ull;
  }
  return static_cast<size_t>(h);
}

std::string_view TrimTrailingBlanks(std::string_view s) {
  while (!s.empty() && IsBlankAscii(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlankAscii(s.front())) s.remove_prefix(1);
  return TrimTrailingBlanks(s);
}

std::string_view TrimControls(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // A break at the very end adds no empty line: "a\n" gives one line, "\n\n" two empty ones.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

namespace {
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

std::string_view FirstCodePoints(std::string_view s, size_t count) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (IsContinuationByte(s[i])) continue;
    // Testing before counting puts the cut at the start of the next code point, so the last one
    // kept has all its bytes: in "aéb" a count of 2 cuts at byte 3.
    if (n == count) return s.substr(0, i);
    ++n;
  }
  return s;
}

size_t CodePointCount(std::string_view s) {
  size_t n = 0;
  for (const char c : s) n += !IsContinuationByte(c);
  return n;
}

std::string ExpandLineBreakEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The backslash itself has no escape: of two backslashes and an n, the first is copied and the
    // rest becomes CR LF.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string FormatFixed(double value, int decimals) {
  if (decimals < 0) decimals = 6;  // printf's reading of a negative precision
  // The largest double has 309 digits before the point; a sign and the point come on top.
  std::string text(static_cast<size_t>(decimals) + 320, '\0');
  const auto res = std::to_chars(text.data(), text.data() + text.size(), value,
                                 std::chars_format::fixed, decimals);
  // to_chars writes no terminator, so the length comes from res.ptr.
  text.resize(res.ec == std::errc() ? static_cast<size_t>(res.ptr - text.data()) : 0);
  return text;
}

}  // namespace lumet
