// Canonical texts of stored values: one text per value, and reading it gives the same value
// back, bit for bit. The script text form writes every stored item this way, and a parameter
// gives its stored value this way (TBaseModPar::GetParamValueText), so a script survives its
// text form byte for byte.
//
// These are not the editor's texts: nothing is trimmed, a float the shortest decimal form does
// not give back exactly (a NaN with a payload) is written as bits:HHHHHHHH, and an enumeration
// value outside its members is written and read as a number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumet {

// What the kinds are called in messages: bad value "5ms" for Delay (32-bit signed number).
inline constexpr const char* TEXTKINDNAME = "text";
inline constexpr const char* BOOLKINDNAME = "True or False";
inline constexpr const char* LONGINTKINDNAME = "32-bit signed number";
inline constexpr const char* SINGLEKINDNAME = "number";

// "True" / "False"; read back in any case, and as "1" / "0".
const char* BoolText(bool value);
bool ParseBoolText(std::string_view text, bool& value);

// The shortest decimal text that reads back as the same float, else "bits:" and the eight
// upper-case hexadecimal digits of its IEEE bits (taken in either case when read).
std::string FloatText(float value);
bool ParseFloatText(std::string_view text, float& value);

// A decimal 32-bit signed number, read strictly (platform/text.h: ParseDecimal).
std::string LongIntText(int32_t value);
bool ParseLongIntText(std::string_view text, int32_t& value);

// An enumeration value: its member's name (`names` in value order), or the number when the
// value is no member. A name is read in any case; FindMemberName takes names only.
std::string EnumText(const std::vector<std::string>& names, int32_t value);
bool FindMemberName(const std::vector<std::string>& names, std::string_view text, int32_t& value);
bool ParseEnumText(const std::vector<std::string>& names, std::string_view text, int32_t& value);

}  // namespace lumet
