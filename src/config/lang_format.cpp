/*
 * Writes arguments into a text at its "%" directives, such as "%d", "%1:s" or "%-8.2f".
 * FormatLangText copies the plain text, lets ParseDirective break each directive into a TDirective
 * and Render write the argument, then pads the piece to its width. A malformed directive, a
 * missing argument or one of the wrong kind makes it return AsWritten instead. LangTextArgKinds
 * walks the same directives without arguments and reports the kinds a text expects, so the two
 * must number arguments alike.
 */
#include "config/lang_format.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "platform/text.h"

namespace lumet {

namespace {

enum class TArgKind { Integer, Real, Text };

// "%2:-8.3f" gives Index 2, Left true, Width 8, Precision 3 and Type 'f'. A Precision of -1 means
// none was written, which differs from 0: "%f" asks for two decimals, "%.0f" for none.
struct TDirective {
  bool Percent = false;  // "%%"
  int Index = -1;        // -1: the next argument
  bool Left = false;
  int Width = -1;
  int Precision = -1;
  char Type = 0;  // lower case
  size_t End = 0;  // just after the type letter
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits at `pos` as a number no larger than LANG_FORMAT_MAX_WIDTH; -1 when there are none,
// -2 when the number is too large.
int ReadNumber(std::string_view text, size_t& pos) {
  if (pos >= text.size() || !IsDigit(text[pos])) return -1;
  int value = 0;
  for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
    value = value * 10 + (text[pos] - '0');
    // Tested after each digit, so a long row of digits cannot overflow `value`. `pos` then stands
    // inside the number, and callers have to give up on -2.
    if (value > LANG_FORMAT_MAX_WIDTH) return -2;
  }
  return value;
}

// `kind` stays unset for an unknown letter. ParseDirective refuses such letters, which is why
// later callers can ignore the result.
bool KindOfType(char type, TArgKind& kind) {
  switch (type) {
    case 'd': case 'u': case 'x': kind = TArgKind::Integer; return true;
    case 'e': case 'f': case 'g': case 'n': kind = TArgKind::Real; return true;
    case 's': kind = TArgKind::Text; return true;
    default: return false;
  }
}

// The directive starting at text[pos] == '%'; false when it is unknown or malformed.
bool ParseDirective(std::string_view text, size_t pos, TDirective& d) {
  size_t i = pos + 1;
  if (i < text.size() && text[i] == '%') {
    d.Percent = true;
    d.End = i + 1;
    return true;
  }
  int first = ReadNumber(text, i);
  if (first == -2) return false;
  // The first number may be an index or a width, and only the ":" tells: "%1:s" takes argument 1,
  // "%12d" has width 12.
  if (first >= 0 && i < text.size() && text[i] == ':') {
    d.Index = first;
    ++i;
    first = -1;
  }
  // Skipped when a width has already been read, so "-" counts only before the width; "%5-d" is
  // refused because "-" is no type letter.
  if (first < 0) {
    if (i < text.size() && text[i] == '-') {
      d.Left = true;
      ++i;
    }
    first = ReadNumber(text, i);
    if (first == -2) return false;
  }
  d.Width = first;
  if (i < text.size() && text[i] == '.') {
    ++i;
    d.Precision = ReadNumber(text, i);
    // A point needs digits after it, so "%.f" is malformed.
    if (d.Precision < 0) return false;
  }
  if (i >= text.size()) return false;
  d.Type = LowerAscii(text[i]);
  TArgKind kind;
  if (!KindOfType(d.Type, kind)) return false;
  d.End = i + 1;
  return true;
}

std::string Digits(uint64_t value, int base) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  // The loop runs at least once, so 0 gives "0" and not an empty text.
  do {
    out.insert(out.begin(), HEX[value % static_cast<uint64_t>(base)]);
    value /= static_cast<uint64_t>(base);
  } while (value != 0);
  return out;
}

std::string RealText(double value, std::chars_format format, int precision) {
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, format, precision);
  // to_chars reports an error when the text does not fit the buffer; the number is then written as
  // empty text.
  if (res.ec != std::errc()) return {};
  std::string out(buf, res.ptr);
  for (char& c : out) {
    if (c == 'e') c = 'E';
  }
  return out;
}

// "1.5E+02" to "1.5E+002": the exponent with at least three digits.
std::string WidenExponent(std::string s) {
  const size_t e = s.find('E');
  if (e == std::string::npos || e + 2 > s.size()) return s;
  // The 2 skips "E" and the sign: in "1.5E+02" two digits remain, so one zero is inserted.
  const size_t digits = s.size() - (e + 2);
  if (digits < 3) s.insert(e + 2, 3 - digits, '0');
  return s;
}

// Thousands of the integer part separated by ",".
std::string GroupThousands(const std::string& fixed) {
  // The sign is kept out of the digit check below, which would otherwise return negative numbers
  // ungrouped.
  size_t start = (!fixed.empty() && fixed[0] == '-') ? 1 : 0;
  size_t end = fixed.find('.');
  if (end == std::string::npos) end = fixed.size();
  for (size_t i = start; i < end; ++i) {
    if (!IsDigit(fixed[i])) return fixed;  // inf, nan
  }
  std::string out = fixed.substr(0, start);
  for (size_t i = start; i < end; ++i) {
    // A comma goes where the digits still to come are a multiple of three: "1234567.50" gets one
    // before "2" and one before "5", giving "1,234,567.50".
    if (i > start && (end - i) % 3 == 0) out += ',';
    out += fixed[i];
  }
  return out + fixed.substr(end);
}

// The argument as the directive writes it; false when the kinds differ.
bool Render(const TDirective& d, const TLangArg& arg, std::string& out) {
  TArgKind kind;
  KindOfType(d.Type, kind);
  const auto& v = arg.Value();
  switch (kind) {
    case TArgKind::Integer: {
      const int64_t* p = std::get_if<int64_t>(&v);
      if (p == nullptr) return false;
      // Only "d" writes negative numbers; with "u" or "x" they lead to the fallback.
      if (d.Type != 'd' && *p < 0) return false;
      // Negated as unsigned, because the positive counterpart of the smallest int64_t does not fit
      // that type.
      const uint64_t magnitude =
          *p < 0 ? uint64_t{0} - static_cast<uint64_t>(*p) : static_cast<uint64_t>(*p);
      std::string digits = Digits(magnitude, d.Type == 'x' ? 16 : 10);
      // For integers the precision is a minimum number of digits. The sign is added afterwards, so
      // "%.3d" turns -7 into "-007".
      if (d.Precision > 0 && digits.size() < static_cast<size_t>(d.Precision)) {
        digits.insert(0, static_cast<size_t>(d.Precision) - digits.size(), '0');
      }
      out = (*p < 0 ? "-" : "") + digits;
      return true;
    }
    case TArgKind::Real: {
      const double* p = std::get_if<double>(&v);
      if (p == nullptr) return false;
      if (d.Type == 'f' || d.Type == 'n') {
        out = FormatFixed(*p, d.Precision < 0 ? 2 : d.Precision);
        if (d.Type == 'n') out = GroupThousands(out);
      } else if (d.Type == 'e') {
        // Here the precision counts significant digits, while to_chars counts those after the
        // point, hence the minus one: "%.3e" writes 1234.5 as "1.23E+003".
        const int significant = d.Precision <= 0 ? 15 : d.Precision;
        out = WidenExponent(RealText(*p, std::chars_format::scientific, significant - 1));
      } else {
        out = RealText(*p, std::chars_format::general, d.Precision <= 0 ? 15 : d.Precision);
      }
      return true;
    }
    case TArgKind::Text: {
      const std::string* p = std::get_if<std::string>(&v);
      if (p == nullptr) return false;
      // For text the precision is an upper limit: longer text is cut, shorter text stays as it is.
      out = d.Precision >= 0 ? std::string(FirstCodePoints(*p, static_cast<size_t>(d.Precision)))
                             : *p;
      return true;
    }
  }
  return false;
}

std::string PlainArg(const TLangArg& arg) {
  const auto& v = arg.Value();
  if (const int64_t* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (const double* r = std::get_if<double>(&v)) {
    char buf[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same double, so
    // 0.1 stays "0.1".
    const auto res = std::to_chars(buf, buf + sizeof buf, *r);
    return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string();
  }
  return std::get<std::string>(v);
}

// The fallback keeps the directives visible and appends every argument: "Page %q" with 3 and "A4"
// gives "Page %q 3 A4".
std::string AsWritten(std::string_view text, std::span<const TLangArg> args) {
  std::string out(text);
  for (const TLangArg& arg : args) {
    out += ' ';
    out += PlainArg(arg);
  }
  return out;
}

}  // namespace

std::string FormatLangText(std::string_view text, std::span<const TLangArg> args) {
  std::string out;
  size_t next = 0;
  size_t i = 0;
  while (i < text.size()) {
    const size_t pct = text.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, pct - i));
    TDirective d;
    // What `out` holds so far is dropped, so the result is never half formatted.
    if (!ParseDirective(text, pct, d)) return AsWritten(text, args);
    i = d.End;
    if (d.Percent) {
      out += '%';
      continue;
    }
    const size_t index = d.Index >= 0 ? static_cast<size_t>(d.Index) : next;
    if (index >= args.size()) return AsWritten(text, args);
    // An explicit index also moves the running count: "%1:s %s" takes arguments 1 and 2.
    next = index + 1;
    std::string piece;
    if (!Render(d, args[index], piece)) return AsWritten(text, args);
    const size_t chars = CodePointCount(piece);
    // Width only pads: "%5d" puts three spaces before 42, and a longer piece is not cut.
    if (d.Width > 0 && chars < static_cast<size_t>(d.Width)) {
      const std::string pad(static_cast<size_t>(d.Width) - chars, ' ');
      piece = d.Left ? piece + pad : pad + piece;
    }
    out += piece;
  }
  return out;
}

// One letter per argument, in argument order: "%1:s %0:d" gives "is", and "%2:s" gives "--s",
// where "-" marks an argument that no directive uses.
std::optional<std::string> LangTextArgKinds(std::string_view text) {
  std::string kinds;
  size_t next = 0;
  for (size_t pct = text.find('%'); pct != std::string_view::npos; ) {
    TDirective d;
    if (!ParseDirective(text, pct, d)) return std::nullopt;
    // Moved on before the `continue`, since the loop has no step of its own; starting at End keeps
    // the second sign of "%%" from opening a new directive.
    pct = text.find('%', d.End);
    if (d.Percent) continue;
    const size_t index = d.Index >= 0 ? static_cast<size_t>(d.Index) : next;
    next = index + 1;
    TArgKind kind;
    KindOfType(d.Type, kind);
    const char letter = kind == TArgKind::Integer ? 'i' : kind == TArgKind::Real ? 'r' : 's';
    if (kinds.size() <= index) kinds.resize(index + 1, '-');
    // One argument cannot be of two kinds, so "%0:d %0:s" gives no result.
    if (kinds[index] != '-' && kinds[index] != letter) return std::nullopt;
    kinds[index] = letter;
  }
  return kinds;
}

}  // namespace lumet
