/*
 * Turns colour text from the style files into TColor values. StringToColor tries the name table
 * first, then hexadecimal after "$" or "0x", then the INI reader's decimal integer;
 * SHTMLColorToColor reads the HTML spelling, where red comes first. Both rely on HexValue, which
 * gives a digit's value only for characters that IsCharHex has already accepted. No call leaves
 * state behind, so they may come in any order.
 */
#include "config/color.h"

#include "config/ini_file.h"
#include "platform/text.h"

namespace lumet {

namespace {

struct TColorName {
  std::string_view Name;
  TColor Value;
};

// The high bit marks a system colour and the low bits carry its index: clWindow is 0x80000005, a
// negative TColor for which IsRGBColor is false.
constexpr TColor SYS_COLOR_BASE = static_cast<TColor>(0x80000000u);

// Values read blue, green, red from the left, so clMaroon 0x000080 is red 128. Two names may share
// a value, as clGray and clDkGray do.
constexpr TColorName kColorNames[] = {
    {"clBlack", 0x000000},       {"clMaroon", 0x000080},
    {"clGreen", 0x008000},       {"clOlive", 0x008080},
    {"clNavy", 0x800000},        {"clPurple", 0x800080},
    {"clTeal", 0x808000},        {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},      {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},        {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},        {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},        {"clWhite", 0xFFFFFF},
    {"clLtGray", 0xC0C0C0},      {"clDkGray", 0x808080},
    {"clMoneyGreen", 0xC0DCC0},  {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},       {"clMedGray", 0xA4A0A0},
    {"clNone", clNone},          {"clDefault", clDefault},
    {"clScrollBar", SYS_COLOR_BASE + 0},
    {"clBackground", SYS_COLOR_BASE + 1},
    {"clActiveCaption", SYS_COLOR_BASE + 2},
    {"clInactiveCaption", SYS_COLOR_BASE + 3},
    {"clMenu", SYS_COLOR_BASE + 4},
    {"clWindow", SYS_COLOR_BASE + 5},
    {"clWindowFrame", SYS_COLOR_BASE + 6},
    {"clMenuText", SYS_COLOR_BASE + 7},
    {"clWindowText", SYS_COLOR_BASE + 8},
    {"clCaptionText", SYS_COLOR_BASE + 9},
    {"clActiveBorder", SYS_COLOR_BASE + 10},
    {"clInactiveBorder", SYS_COLOR_BASE + 11},
    {"clAppWorkspace", SYS_COLOR_BASE + 12},
    {"clHighlight", SYS_COLOR_BASE + 13},
    {"clHighlightText", SYS_COLOR_BASE + 14},
    {"clBtnFace", SYS_COLOR_BASE + 15},
    {"clBtnShadow", SYS_COLOR_BASE + 16},
    {"clGrayText", SYS_COLOR_BASE + 17},
    {"clBtnText", SYS_COLOR_BASE + 18},
    {"clInactiveCaptionText", SYS_COLOR_BASE + 19},
    {"clBtnHighlight", SYS_COLOR_BASE + 20},
    {"cl3DDkShadow", SYS_COLOR_BASE + 21},
    {"cl3DLight", SYS_COLOR_BASE + 22},
    {"clInfoText", SYS_COLOR_BASE + 23},
    {"clInfoBk", SYS_COLOR_BASE + 24},
    {"clHotLight", SYS_COLOR_BASE + 26},
    {"clForm", SYS_COLOR_BASE + 31},
};

// The value of a character IsCharHex accepts.
int HexValue(char c) { return (c <= '9') ? c - '0' : (LowerAscii(c) - 'a' + 10); }

// Up to 8 hexadecimal digits, the bits taken as they are (so "$80000005" is a system colour).
std::optional<TColor> ParseHexColor(std::string_view digits) {
  // Eight digits fill the 32 bits exactly; a ninth would push the first one out of `v` unnoticed.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : digits) {
    if (!IsCharHex(c)) return std::nullopt;
    // The digits form a TColor as it stands, so "$0000FF" is red, whereas the HTML text "#0000FF"
    // is blue.
    v = (v << 4) | static_cast<uint32_t>(HexValue(c));
  }
  return static_cast<TColor>(v);
}

}  // namespace

bool IsCharWord(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsCharHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

TColor SHTMLColorToColor(std::string_view text, int& length, TColor def) {
  length = 0;
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  size_t n = 0;
  while (n < text.size() && IsCharWord(text[n])) ++n;
  text = text.substr(0, n);
  // The count leaves out the "#" and is set even when the result is `def`: "#F0A;" gives 3.
  length = static_cast<int>(n);
  // The whole word is checked before HexValue sees any of it; "FF00GG" gives `def` with length 6.
  for (char c : text) {
    if (!IsCharHex(c)) return def;
  }
  if (n == 6) {
    return RGBToColor(static_cast<uint8_t>(HexValue(text[0]) * 16 + HexValue(text[1])),
                      static_cast<uint8_t>(HexValue(text[2]) * 16 + HexValue(text[3])),
                      static_cast<uint8_t>(HexValue(text[4]) * 16 + HexValue(text[5])));
  }
  // Times 17 doubles a digit: "A" is 10, and 170 is 0xAA.
  if (n == 3) {
    return RGBToColor(static_cast<uint8_t>(HexValue(text[0]) * 17),
                      static_cast<uint8_t>(HexValue(text[1]) * 17),
                      static_cast<uint8_t>(HexValue(text[2]) * 17));
  }
  return def;
}

std::optional<TColor> StringToColor(std::string_view text) {
  for (const TColorName& entry : kColorNames) {
    if (SameText(entry.Name, text)) return entry.Value;
  }
  // A leading "$" settles the matter: bad digits after it give nothing, without a decimal attempt.
  if (!text.empty() && text.front() == '$') return ParseHexColor(text.substr(1));
  if (text.size() > 2 && text[0] == '0' && LowerAscii(text[1]) == 'x') {
    return ParseHexColor(text.substr(2));
  }
  int32_t v = 0;
  // Negative decimals are accepted too, so "-2147483643" is the same colour as "$80000005".
  if (ParseIniInteger(text, v)) return v;
  return std::nullopt;
}

}  // namespace lumet
