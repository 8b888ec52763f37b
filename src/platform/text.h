// ASCII text rules shared by every layer: names compared without regard to case, numbers read
// strictly and numbers written the same whatever locale the program runs under.
//
// The system's names (keys, classes, parameters, sections) are ASCII; anything else in them is
// compared byte for byte. std::tolower and printf follow the C locale, so neither is used here:
// a program started under a Turkish or German locale must read and write the same texts.
#pragma once

#include <charconv>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace lumet {

// 'A'..'Z' to 'a'..'z'; every other byte, those of UTF-8 sequences included, as it is.
constexpr char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string LowerCaseAscii(std::string_view s);

// Equal but for the case of ASCII letters.
bool SameText(std::string_view a, std::string_view b);
bool EndsWithText(std::string_view s, std::string_view suffix);

// For unordered containers keyed without regard to case: texts SameText calls equal hash alike.
struct TTextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept;
};
struct TTextEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return SameText(a, b); }
};

// The value of one hexadecimal digit ('0'..'9', 'a'..'f', 'A'..'F'), or -1 for any other byte.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Blanks: space, tab, and the line and page controls CR, LF, FF and VT.
constexpr bool IsBlankAscii(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
// Without the blanks at both ends, or at the end only.
std::string_view TrimBlanks(std::string_view s);
std::string_view TrimTrailingBlanks(std::string_view s);

// The text without the bytes up to and including the blank at either end: blanks, tabs, CR, LF
// and the other control characters go, the bytes of UTF-8 sequences stay.
std::string_view TrimControls(std::string_view s);

// The lines of a text: CR, LF or CR LF end a line, and a last line without an end counts. The
// views point into `text`.
std::vector<std::string_view> SplitLines(std::string_view text);

// The first `count` code points of a UTF-8 text (all of it when shorter); a cut never splits a
// sequence. A byte that is no continuation byte starts a code point.
std::string_view FirstCodePoints(std::string_view s, size_t count);
size_t CodePointCount(std::string_view s);

// Every two-character sequence backslash "n" replaced by CR LF: the one escape the language
// files and the balloon texts know.
std::string ExpandLineBreakEscapes(std::string_view text);

// A decimal integer within [min, max], written as digits only: no blanks, no '+', nothing after
// the digits, and a '-' only when the range reaches below zero. Leading zeros are taken. Nothing
// when the text is anything else or the value lies outside the range (or outside T).
//   ParseDecimal<uint16_t>(text, 1, 65535)
template <class T>
std::optional<T> ParseDecimal(std::string_view text,
                              std::type_identity_t<T> min = std::numeric_limits<T>::min(),
                              std::type_identity_t<T> max = std::numeric_limits<T>::max()) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  if (text.empty()) return std::nullopt;
  if constexpr (std::is_signed_v<T>) {
    if (text.front() == '-' && min >= 0) return std::nullopt;
  }
  // from_chars already refuses '+' and blanks; a '-' reaches it only for signed types.
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value, 10);
  if (ec != std::errc() || stop != end || value < min || value > max) return std::nullopt;
  return value;
}

// `value` with `decimals` digits after a '.', rounded as printf's "%.*f" rounds in the C locale
// (so the same text that call gives there), whatever the program's locale.
std::string FormatFixed(double value, int decimals);

}  // namespace lumet
