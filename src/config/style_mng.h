// The style files ("style.cfg", "style_black.cfg"): colours of the controls by their tag, and
// the styles the drawn controls look up by section name.
//
// A section is one style; its "index" (any case) names the tag of the controls it colours, and a
// section without one, or with 0, is left out. Every other key is an item type, exact case,
// optionally followed by "." and property names ("background_color.Color"); its value is a
// colour ("cl" names and numbers, otherwise an HTML colour) or, for "si_FontHeight", a number.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/color.h"

namespace lumet {

class TIniFile;

enum TStyleItemType : int32_t {
  SI_NONE = 0,
  SI_BKCOLOR = 1,
  SI_BTNNORMALSTATECOLOR = 2,
  SI_BTNNORMALSTATEBORDERCOLOR = 3,
  SI_BTNNORMALSTATEFONTCOLOR = 4,
  SI_BTNNORMALSTATECURSCOLOR = 5,
  SI_BTNNORMALSTATECURSCOLORBORD = 6,
  SI_BTNCLICKEDSTATECOLOR = 7,
  SI_BTNCLICKEDSTATEBORDERCOLOR = 8,
  SI_BTNCLICKEDSTATEFONTCOLOR = 9,
  SI_BTNCLICKEDSTATECURSCOLOR = 10,
  SI_BTNCLICKEDSTATECURSCOLORBORD = 11,
  SI_BTNHOVERCOLOR = 12,
  SI_BTNHOVERSTARTCOLOR = 13,
  SI_BTNHOVERENDCOLOR = 14,
  SI_LABELFONTCOLOR = 15,
  SI_FONTHEIGHT = 16,
  SI_GRIDTITLEBK = 17,
  SI_GRIDTITFONTCOL = 18,
  SI_INKFILL = 19,
  SI_INKRED = 20,
};
inline constexpr int STYLE_ITEM_TYPE_COUNT = 21;

// The key name of a type ("" for SI_NONE), and the type of a key name (exact case; SI_NONE
// when it is none of them).
std::string_view StyleItemTypeName(TStyleItemType type);
TStyleItemType StyleItemTypeOf(std::string_view name);

// The section names the drawn controls look their colours up by.
inline constexpr const char* STYLE_BACKGROUND = "Background";
inline constexpr const char* STYLE_ONOFF_BUTTONS = "OnOffButtons";
inline constexpr const char* STYLE_RADIO_BUTTONS = "RadioButtons";
inline constexpr const char* STYLE_INK = "Ink";
inline constexpr const char* STYLE_MAIN_MENU_BUTTONS = "MainMenuButtons";
inline constexpr const char* STYLE_EDIT = "Edit";

class TStyleItem {
 public:
  TStyleItemType FStyleType = SI_NONE;
  std::vector<std::string> FPropNames;  // the key's parts after the type name
  int32_t FValue = 0;                   // a TColor, or the height of si_FontHeight
};

class TStyleInfo {
 public:
  std::string FSection;
  int32_t FIndex = 0;
  std::vector<TStyleItem> FStyleItems;  // file order

  // The first item of that type, or nullptr.
  const TStyleItem* FindItem(TStyleItemType type) const;
};

// Where a style file's faults are shown: in the program a message box captioned "Error".
using TErrorBox = std::function<void(const std::string& caption, const std::string& text)>;

class TStyleMng {
 public:
  TStyleMng() = default;

  // Appends the styles of the file. A missing file changes nothing and returns false; so does
  // one that cannot be read, which is shown through the error box too.
  bool LoadFromFile(const std::filesystem::path& fileName);
  // The same from a file's parsed text; `fileName` only names it in the error boxes.
  void LoadFromIni(const TIniFile& ini, const std::string& fileName);

  // The first style of that section name, exact case; nullptr when none.
  const TStyleInfo* GetStyleWithSectionName(std::string_view name) const;
  // The value of the first item of that type in that style; 0 when either is missing.
  int32_t GetStyleValue(std::string_view name, TStyleItemType type) const;

  const std::vector<TStyleInfo>& Styles() const { return FStyleInfos; }

  // Faults of the file being loaded; nothing is shown when it is not set.
  TErrorBox FOnError;

 private:
  void ShowError(const std::string& text) const;
  // The item's value; nullopt (after an error box) when the text cannot be read as one.
  std::optional<int32_t> ParseValue(TStyleItemType type, const std::string& value,
                                    const std::string& where) const;

  std::vector<TStyleInfo> FStyleInfos;  // file order
};

// The colour value of a style file: a text containing "cl" is a colour name or number (nullopt
// when it is neither); any other is an HTML colour, clDefault when it cannot be read.
std::optional<TColor> StyleColorValue(std::string_view value);

}  // namespace lumet
