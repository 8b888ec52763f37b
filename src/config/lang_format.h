// The one formatter that applies a language text to arguments. Language texts are data anyone
// can edit, so none of them ever reaches the printf family: each directive is checked against
// its argument first, and a text that does not fit its arguments is shown as written.
//
// Directives: "%%" gives "%"; otherwise "%[index:][-][width][.precision]type", where the type
// (either case) is d, u or x for integers, e, f, g or n for reals, and s for strings.
//   - index picks the argument (from 0); a directive without one takes the argument after the
//     one the previous directive took;
//   - width pads with blanks on the left, or on the right after "-"; widths and precisions are
//     counted in code points and may not exceed LANG_FORMAT_MAX_WIDTH;
//   - d, u, x: precision is the least number of digits (zeros in front); u and x take values
//     >= 0 only; x writes capital hexadecimal digits;
//   - f, n: precision is the number of decimals (2 when absent), n groups thousands with ",";
//     e: precision is the number of significant digits (15 when absent), exponent "E+ddd";
//     g: the shortest form with at most precision significant digits (15 when absent);
//     reals use "." whatever the user's locale;
//   - s: precision is the most code points shown.
// When a directive is unknown or malformed, its argument is missing or of another kind, the
// result is the text as written, followed by every argument, each after a blank. Arguments no
// directive uses are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace lumet {

constexpr int LANG_FORMAT_MAX_WIDTH = 1000;

// One argument: an integer, a real or a text.
class TLangArg {
 public:
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
  TLangArg(T v) : FValue(static_cast<int64_t>(v)) {}  // NOLINT(google-explicit-constructor)
  TLangArg(double v) : FValue(v) {}                   // NOLINT(google-explicit-constructor)
  TLangArg(std::string v) : FValue(std::move(v)) {}   // NOLINT(google-explicit-constructor)
  TLangArg(std::string_view v) : FValue(std::string(v)) {}  // NOLINT
  TLangArg(const char* v) : FValue(std::string(v)) {}       // NOLINT

  const std::variant<int64_t, double, std::string>& Value() const { return FValue; }

 private:
  std::variant<int64_t, double, std::string> FValue;
};

// The text applied to the arguments, or the fallback described above.
std::string FormatLangText(std::string_view text, std::span<const TLangArg> args);
inline std::string FormatLangText(std::string_view text, std::initializer_list<TLangArg> args) {
  return FormatLangText(text, std::span<const TLangArg>(args.begin(), args.size()));
}

// The kind of each argument the text uses, by argument position: 'i' integer, 'r' real, 's'
// text, '-' for a position no directive uses. Nothing when a directive is unknown or malformed,
// or one argument is used as two kinds. "%1:s %0:d" gives "is"; a plain text gives "".
// For checks of language files against the arguments the program passes.
std::optional<std::string> LangTextArgKinds(std::string_view text);

}  // namespace lumet
