/*
 * Covers the path from style text to control settings. LoadText parses ini text and loads it into
 * a TStyleMng, whose complaints go to a BoxRecorder. The StyleFile tests look at the sections,
 * items and values that result, including what becomes of faulty keys. The StyleApply tests then
 * ask StyleSettingsFor which settings a kind of control with a given tag receives, in which order,
 * and how the property names in a key limit them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "config/ini_file.h"
#include "config/style_apply.h"
#include "config/style_mng.h"
#include "test_support.h"

namespace lumet::test {
namespace {

// Records the error boxes a load shows.
struct BoxRecorder {
  std::vector<std::pair<std::string, std::string>> Boxes;
  // The returned function holds a pointer to this recorder, so the recorder must stay in place and
  // outlive any manager that may still report through it.
  TErrorBox Sink() {
    return [this](const std::string& caption, const std::string& text) {
      Boxes.emplace_back(caption, text);
    };
  }
};

TStyleMng LoadText(const std::string& text, BoxRecorder& boxes,
                   const std::string& name = "style.cfg") {
  // The ini object is gone when the manager is returned, so the loaded styles must not depend on
  // it.
  TIniFile ini;
  ini.LoadFromString(text);
  TStyleMng mng;
  mng.FOnError = boxes.Sink();
  mng.LoadFromIni(ini, name);
  return mng;
}

// A section counts only with an index other than 0. A missing index, 0 and the word "seven" all
// drop the section without an error box, while INDEX=7 is accepted because the key is matched
// regardless of case.
TEST(StyleFile, SectionsWithoutANonZeroIndexAreLeftOut) {
  BoxRecorder boxes;
  const TStyleMng mng = LoadText(
      "[NoIndex]\nLabel_font_color=#FF0000\n"
      "[Zero]\nindex=0\nLabel_font_color=#00FF00\n"
      "[Word]\nindex=seven\nLabel_font_color=#00FF00\n"
      "[Labels]\nINDEX=7\nLabel_font_color=#0000FF\n",
      boxes);
  ASSERT_EQ(mng.Styles().size(), 1u);
  EXPECT_EQ(mng.Styles()[0].FSection, "Labels");
  EXPECT_EQ(mng.Styles()[0].FIndex, 7);
  EXPECT_EQ(mng.GetStyleValue("NoIndex", SI_LABELFONTCOLOR), 0);
  EXPECT_TRUE(boxes.Boxes.empty());
  // Nothing of the left-out sections reaches a control of their (or any) tag.
  EXPECT_TRUE(StyleSettingsFor(mng, TControlKind::Label, 0, nullptr).empty());
  EXPECT_EQ(StyleSettingsFor(mng, TControlKind::Label, 7, nullptr),
            (std::vector<TStyleSetting>{{TStyleTarget::LabelFont, RGBToColor(0, 0, 255)}}));
}

TEST(StyleFile, ItemsKeepTypePropertiesAndValueInFileOrder) {
  BoxRecorder boxes;
  const TStyleMng mng = LoadText(
      "[Panels]\nindex=1\nbackground_color.Color=#102030\nsi_FontHeight=-12\n"
      "background_color=clWhite\nfill_color=#00FF00\n",
      boxes);
  ASSERT_EQ(mng.Styles().size(), 1u);
  const auto& items = mng.Styles()[0].FStyleItems;
  // The index key makes no item, and the second background_color is kept next to the first. A key
  // is split at its dots into the type and the property names. TColor has red in the lowest byte,
  // so #102030 becomes 0x302010.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].FStyleType, SI_BKCOLOR);
  EXPECT_EQ(items[0].FPropNames, std::vector<std::string>{"Color"});
  EXPECT_EQ(items[0].FValue, 0x302010);
  EXPECT_EQ(items[1].FStyleType, SI_FONTHEIGHT);
  EXPECT_EQ(items[1].FValue, -12);
  EXPECT_TRUE(items[2].FPropNames.empty());
  EXPECT_EQ(items[2].FValue, 0xFFFFFF);
  EXPECT_EQ(items[3].FValue, 0x00FF00);
  // The first item of a type answers.
  EXPECT_EQ(mng.GetStyleValue("Panels", SI_BKCOLOR), 0x302010);
  EXPECT_TRUE(boxes.Boxes.empty());
}

TEST(StyleFile, LookUpsMatchExactCaseAndGiveZeroWhenMissing) {
  BoxRecorder boxes;
  const TStyleMng mng = LoadText(
      "[Ink]\nindex=203\nfill_color=#00A000\n[ink]\nindex=204\nfill_color=#A00000\n", boxes);
  // The reader merges sections whose names differ only in case: one style.
  ASSERT_NE(mng.GetStyleWithSectionName("Ink"), nullptr);
  // The merged style keeps the spelling of the first section, and its fill_color is the one that
  // answers. A returned 0 can also mean black, so only GetStyleWithSectionName tells a missing
  // section from a black value.
  EXPECT_EQ(mng.GetStyleWithSectionName("ink"), nullptr);
  EXPECT_EQ(mng.GetStyleWithSectionName("INK"), nullptr);
  EXPECT_EQ(mng.GetStyleValue("Ink", SI_INKFILL), RGBToColor(0, 0xA0, 0));
  EXPECT_EQ(mng.GetStyleValue("Ink", SI_INKRED), 0);
  EXPECT_EQ(mng.GetStyleValue("Missing", SI_INKFILL), 0);
}

TEST(StyleFile, AMissingFileLeavesTheManagerEmptyAndSilent) {
  TempDir dir;
  BoxRecorder boxes;
  TStyleMng mng;
  mng.FOnError = boxes.Sink();
  EXPECT_FALSE(mng.LoadFromFile(dir / "style.cfg"));
  EXPECT_TRUE(mng.Styles().empty());
  EXPECT_EQ(mng.GetStyleValue("Background", SI_BKCOLOR), 0);
  EXPECT_TRUE(boxes.Boxes.empty());
}

TEST(StyleFile, FaultyKeysShowTheirBoxAndLoadingGoesOn) {
  TempDir dir;
  const auto path = dir / "style.cfg";
  WriteFile(path,
            "[Panels]\r\nindex=1\r\nBackground_Color=#FFFFFF\r\nLabel_font_color=\r\n"
            "fill_color=clNoSuch\r\nsi_FontHeight=12px\r\nred_color=#FF0000\r\n");
  BoxRecorder boxes;
  TStyleMng mng;
  mng.FOnError = boxes.Sink();
  ASSERT_TRUE(mng.LoadFromFile(path));
  const std::string head = "File " + path.string() + "\r\nSector:Panels\r\n";
  // Four faults give four boxes, in file order. Type names are case-sensitive, which makes
  // Background_Color unknown, and 12px is refused as a whole instead of being read as 12.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Error", head + "Unknow type:Background_Color"},
      {"Error", head + "Key:Label_font_color\r\nValue not specified!"},
      {"Error", head + "Key:fill_color\r\nValue is not a colour name or number: clNoSuch"},
      {"Error", head + "Key:si_FontHeight\r\nValue is not a whole number: 12px"},
  };
  EXPECT_EQ(boxes.Boxes, expected);
  // The unknown type is skipped; the others stay with 0, and the next key still loads.
  ASSERT_EQ(mng.Styles().size(), 1u);
  const auto& items = mng.Styles()[0].FStyleItems;
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].FStyleType, SI_LABELFONTCOLOR);
  EXPECT_EQ(items[0].FValue, 0);
  EXPECT_EQ(items[1].FValue, 0);
  EXPECT_EQ(items[2].FValue, 0);
  EXPECT_EQ(mng.GetStyleValue("Panels", SI_INKRED), 0x0000FF);
}

TEST(StyleFile, EveryTypeNameReadsBackToItsType) {
  // Starts at 1 because 0 is not the number of a named item type.
  for (int i = 1; i < STYLE_ITEM_TYPE_COUNT; ++i) {
    const auto type = static_cast<TStyleItemType>(i);
    EXPECT_EQ(StyleItemTypeOf(StyleItemTypeName(type)), type) << i;
  }
  EXPECT_EQ(StyleItemTypeOf(""), SI_NONE);
  EXPECT_EQ(StyleItemTypeOf("label_font_color"), SI_NONE);
  EXPECT_EQ(StyleItemTypeName(SI_LABELFONTCOLOR), "Label_font_color");
  EXPECT_EQ(StyleItemTypeName(SI_INKRED), "red_color");
}

// What each kind of control takes from one style holding one item of every type.
TEST(StyleApply, EachKindTakesItsOwnItems) {
  std::string text = "[All]\nindex=5\n";
  for (int i = 1; i < STYLE_ITEM_TYPE_COUNT; ++i) {
    // The item's value is its type number: red = i.
    char buf[16];
    // The type number goes into the red byte, the lowest of a TColor, so type 15 is written as
    // #0F0000 and read back as 15. The font height is a plain number, hence the other format.
    std::snprintf(buf, sizeof buf, i == SI_FONTHEIGHT ? "%d" : "#%02X0000", i);
    text += std::string(StyleItemTypeName(static_cast<TStyleItemType>(i))) + "=" + buf + "\n";
  }
  BoxRecorder boxes;
  const TStyleMng mng = LoadText(text, boxes);
  ASSERT_TRUE(boxes.Boxes.empty());
  using T = TStyleTarget;
  // Says that the control has no property at all. The background colour still applies to the kinds
  // that take it, since its key lists no property that would have to exist.
  const auto none = [](std::string_view) { return false; };
  struct KindCase {
    TControlKind Kind;
    std::vector<TStyleSetting> Expected;
  };
  // The second number of a pair is the type the setting came from, and the order is that of the
  // file. One item may feed two settings: for a rounded button, type 3 gives the normal and the
  // hover border, and type 12 gives the hover colour and ButtonHoverFontAsNormal.
  const KindCase cases[] = {
      {TControlKind::RoundedButton,
       {{T::ButtonNormalColor, 2}, {T::ButtonNormalBorder, 3}, {T::ButtonHoverBorder, 3},
        {T::ButtonNormalFont, 4}, {T::ButtonPressedColor, 7}, {T::ButtonPressedBorder, 8},
        {T::ButtonPressedFont, 9}, {T::ButtonHoverColor, 12}, {T::ButtonHoverFontAsNormal, 12},
        {T::ButtonHoverStartColor, 13}, {T::ButtonHoverEndColor, 14}}},
      {TControlKind::Label, {{T::LabelFont, 15}}},
      {TControlKind::Grid, {{T::GridTitleColor, 17}, {T::GridTitleFont, 18}}},
      {TControlKind::DrawnSwitch,
       {{T::Color, 1}, {T::SwitchBodyOff, 2}, {T::SwitchOutlineOff, 3}, {T::SwitchKnobOff, 5},
        {T::SwitchKnobOutlineOff, 6}, {T::SwitchBodyOn, 7}, {T::SwitchOutlineOn, 8},
        {T::SwitchKnobOn, 10}, {T::SwitchKnobOutlineOn, 11}}},
      {TControlKind::Other, {{T::Color, 1}}},
  };
  for (const KindCase& c : cases) {
    EXPECT_EQ(StyleSettingsFor(mng, c.Kind, 5, none), c.Expected) << static_cast<int>(c.Kind);
    EXPECT_TRUE(StyleSettingsFor(mng, c.Kind, 0, none).empty());
    EXPECT_TRUE(StyleSettingsFor(mng, c.Kind, 6, none).empty());
  }
}

TEST(StyleApply, ColourNeedsEveryListedPropertyAndStylesOfOneTagAllApply) {
  BoxRecorder boxes;
  // With only Color present, the first item applies. The second passes Color and fails at Font,
  // and the third fails at Font without asking for Color, which makes four questions in all.
  const TStyleMng mng = LoadText(
      "[A]\nindex=1\nbackground_color.Color=#110000\nbackground_color.Color.Font=#220000\n"
      "[B]\nindex=1\nbackground_color.Font.Color=#330000\n",
      boxes);
  std::vector<std::string> asked;
  const auto onlyColor = [&asked](std::string_view name) {
    asked.emplace_back(name);
    return name == "Color";
  };
  EXPECT_EQ(StyleSettingsFor(mng, TControlKind::Other, 1, onlyColor),
            (std::vector<TStyleSetting>{{TStyleTarget::Color, 0x11}}));
  // Checked in order, the first missing name stops the item.
  EXPECT_EQ(asked, (std::vector<std::string>{"Color", "Color", "Font", "Font"}));
  const auto all = [](std::string_view) { return true; };
  // Matching settings are listed one after another without merging, so a caller that applies them
  // in order ends with the last one, 0x33.
  EXPECT_EQ(StyleSettingsFor(mng, TControlKind::Other, 1, all),
            (std::vector<TStyleSetting>{{TStyleTarget::Color, 0x11},
                                        {TStyleTarget::Color, 0x22},
                                        {TStyleTarget::Color, 0x33}}));
}

}  // namespace
}  // namespace lumet::test
