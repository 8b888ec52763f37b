#include <gtest/gtest.h>

#include <string>

#include "config/color.h"
#include "config/style_mng.h"

namespace lumet::test {
namespace {

constexpr TColor kDef = 0x123456;  // a fallback no vector below can produce by accident

struct HtmlCase {
  std::string Text;
  TColor Expected;
  int Length;
};

TEST(HtmlColor, ReadsTheVectorsAndFallsBackOnTheRest) {
  const HtmlCase cases[] = {
      {"#F0A", RGBToColor(255, 0, 170), 3},
      {"12ab56", RGBToColor(18, 171, 86), 6},
      {"#12AB56", RGBToColor(18, 171, 86), 6},
      {"12ab5", kDef, 5},                          // five digits
      {"GG0000", kDef, 6},                         // word characters, not hexadecimal
      {"00FF00 rest", RGBToColor(0, 255, 0), 6},   // cut at the blank
      {"#00ff00;x", RGBToColor(0, 255, 0), 6},
      {"", kDef, 0},
      {"#", kDef, 0},
      {"1234567", kDef, 7},
      {"-00FF00", kDef, 0},
  };
  for (const HtmlCase& c : cases) {
    int length = -1;
    EXPECT_EQ(SHTMLColorToColor(c.Text, length, kDef), c.Expected) << '"' << c.Text << '"';
    EXPECT_EQ(length, c.Length) << '"' << c.Text << '"';
  }
}

TEST(HtmlColor, RedIsTheLowByte) {
  int length = 0;
  const TColor c = SHTMLColorToColor("#102030", length, kDef);
  EXPECT_EQ(c, 0x302010);
  EXPECT_EQ(Red(c), 0x10);
  EXPECT_EQ(Green(c), 0x20);
  EXPECT_EQ(Blue(c), 0x30);
}

TEST(HtmlColor, StyleValuesWithClAreNamesOrNumbers) {
  struct ValueCase {
    std::string Text;
    std::optional<TColor> Expected;
  };
  const ValueCase cases[] = {
      {"clRed", 0x0000FF},
      {"clBlue", 0xFF0000},
      {"clred", 0x0000FF},                 // names in any case
      {"clBtnFace", static_cast<TColor>(0x8000000F)},
      {"clDefault", 536870912},
      {"clNoSuchColour", std::nullopt},    // reported by the loader
      {"#F0A", RGBToColor(255, 0, 170)},   // no "cl": an HTML colour
      {"CLRED", clDefault},                // "CL" is not "cl": read as HTML, unreadable
      {"red", clDefault},
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(StyleColorValue(c.Text), c.Expected) << '"' << c.Text << '"';
  }
  // Numbers as the colour names' reader takes them.
  EXPECT_EQ(StringToColor("255"), 255);
  EXPECT_EQ(StringToColor("$FF0000"), 0xFF0000);
  EXPECT_EQ(StringToColor("0x00FF00"), 0x00FF00);
  EXPECT_EQ(StringToColor("$"), std::nullopt);
  EXPECT_EQ(StringToColor(""), std::nullopt);
}

}  // namespace
}  // namespace lumet::test
