// Colours as the style files write them: TColor holds red in its low byte, then green, then
// blue; the values with a high byte set are not RGB (the system colours, clNone, clDefault).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumet {

using TColor = int32_t;

inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;  // 536870912: "whatever the control draws"
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWhite = 0xFFFFFF;

constexpr TColor RGBToColor(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<TColor>(r | (g << 8) | (b << 16));
}
constexpr uint8_t Red(TColor c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t Green(TColor c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t Blue(TColor c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }
// A plain red-green-blue value (high byte 0), as opposed to a system or special colour.
constexpr bool IsRGBColor(TColor c) { return (static_cast<uint32_t>(c) >> 24) == 0; }

// A digit, an ASCII letter or "_".
bool IsCharWord(char c);
// A digit, A to F or a to f.
bool IsCharHex(char c);

// An HTML colour: an optional leading "#", then the text up to its first character that is not
// a word character, which must be 6 or 3 hexadecimal digits ("F0A" reads as "FF00AA").
// `length` is the length of that cut text; anything else gives `def`.
TColor SHTMLColorToColor(std::string_view text, int& length, TColor def);

// A colour name of the table ("clRed", "clBtnFace", ... in any case) or a number (decimal, or
// hexadecimal after "$" or "0x"); nothing for any other text.
std::optional<TColor> StringToColor(std::string_view text);

}  // namespace lumet
