/*
 * Turns a parsed ini file into a list of styles and answers lookups on it. LoadFromFile reads the
 * file and hands it to LoadFromIni, which splits each key into an item type and property names and
 * lets ParseValue convert the text. Faults in single entries go to ShowError and loading
 * continues, so one bad line does not cost the rest of the file. Loads accumulate in FStyleInfos,
 * and the lookups return the first match.
 */
#include "config/style_mng.h"

#include <system_error>

#include "config/ini_file.h"
#include "platform/text.h"

namespace lumet {

namespace {

// Indexed by TStyleItemType.
constexpr std::string_view kItemTypeNames[STYLE_ITEM_TYPE_COUNT] = {
    "",
    "background_color",
    "normal_state_color",
    "normal_state_color_border",
    "normal_state_font_color",
    "normal_state_curs_color",
    "normal_state_curs_color_border",
    "clicked_state_color",
    "clicked_state_color_border",
    "clicked_state_font_color",
    "clicked_state_curs_color",
    "clicked_state_curs_color_border",
    "hover_state_color",
    "hover_state_start_color",
    "hover_state_end_color",
    "Label_font_color",
    "si_FontHeight",
    "title_background_color",
    "title_font_color",
    "fill_color",
    "red_color",
};

constexpr const char* CRLF = "\r\n";

// Returns at least one part, even for an empty key, so LoadFromIni may call front() unchecked.
// "a.b" gives "a" and "b"; a trailing dot gives an empty last part.
std::vector<std::string> SplitAtDots(std::string_view key) {
  std::vector<std::string> parts;
  for (;;) {
    const size_t dot = key.find('.');
    parts.emplace_back(key.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    key.remove_prefix(dot + 1);
  }
}

}  // namespace

std::string_view StyleItemTypeName(TStyleItemType type) {
  const int i = static_cast<int>(type);
  return (i >= 0 && i < STYLE_ITEM_TYPE_COUNT) ? kItemTypeNames[i] : std::string_view();
}

TStyleItemType StyleItemTypeOf(std::string_view name) {
  for (int i = 1; i < STYLE_ITEM_TYPE_COUNT; ++i) {
    if (kItemTypeNames[i] == name) return static_cast<TStyleItemType>(i);
  }
  return SI_NONE;
}

// The test for "cl" is case-sensitive and matches anywhere in the text. The HTML branch falls back
// to clDefault, so ParseValue reports a bad colour only for texts that contain "cl".
std::optional<TColor> StyleColorValue(std::string_view value) {
  if (value.find("cl") != std::string_view::npos) return StringToColor(value);
  int length = 0;
  return SHTMLColorToColor(value, length, clDefault);
}

const TStyleItem* TStyleInfo::FindItem(TStyleItemType type) const {
  for (const TStyleItem& item : FStyleItems) {
    if (item.FStyleType == type) return &item;
  }
  return nullptr;
}

bool TStyleMng::LoadFromFile(const std::filesystem::path& fileName) {
  std::error_code ec;
  // With the error code overload a failed check does not throw; it counts as a missing file and
  // shows no error box.
  if (!std::filesystem::exists(fileName, ec)) return false;
  TIniFile ini;
  if (!ini.LoadFromFile(fileName)) {
    ShowError("File " + fileName.string() + CRLF +
              "cannot be read: check that it is a readable file, or reinstall the program");
    return false;
  }
  LoadFromIni(ini, fileName.string());
  return true;
}

void TStyleMng::LoadFromIni(const TIniFile& ini, const std::string& fileName) {
  for (const TIniFile::TIniSection& section : ini.Sections()) {
    const int32_t index = ini.ReadInteger(section.Name, "index", 0);
    if (index == 0) continue;
    TStyleInfo info;
    info.FSection = section.Name;
    info.FIndex = index;
    const std::string where = "File " + fileName + CRLF + "Sector:" + section.Name + CRLF;
    for (const TIniFile::TIniKey& key : section.Keys) {
      // ReadInteger has already consumed this key; without the skip it would be reported as an
      // unknown type.
      if (SameText(key.Name, "index")) continue;
      std::vector<std::string> parts = SplitAtDots(key.Name);
      const TStyleItemType type = StyleItemTypeOf(parts.front());
      if (type == SI_NONE) {
        ShowError(where + "Unknow type:" + parts.front());
        continue;
      }
      TStyleItem item;
      item.FStyleType = type;
      item.FPropNames.assign(parts.begin() + 1, parts.end());
      const std::string keyLine = where + "Key:" + key.Name + CRLF;
      if (key.Value.empty()) {
        ShowError(keyLine + "Value not specified!");
      } else if (std::optional<int32_t> v = ParseValue(type, key.Value, keyLine)) {
        item.FValue = *v;
      }
      // An item whose value was empty or unreadable is still added, with FValue left at 0; an
      // unknown type was dropped above.
      info.FStyleItems.push_back(std::move(item));
    }
    // Appending may move the stored styles, so pointers from GetStyleWithSectionName or FindItem
    // must not be held across a load. After two loads, a section name present in both files
    // resolves to the first file's style.
    FStyleInfos.push_back(std::move(info));
  }
}

std::optional<int32_t> TStyleMng::ParseValue(TStyleItemType type, const std::string& value,
                                             const std::string& where) const {
  if (type == SI_FONTHEIGHT) {
    int32_t height = 0;
    if (ParseIniInteger(value, height)) return height;
    ShowError(where + "Value is not a whole number: " + value);
    return std::nullopt;
  }
  if (std::optional<TColor> color = StyleColorValue(value)) return color;
  ShowError(where + "Value is not a colour name or number: " + value);
  return std::nullopt;
}

const TStyleInfo* TStyleMng::GetStyleWithSectionName(std::string_view name) const {
  for (const TStyleInfo& info : FStyleInfos) {
    if (info.FSection == name) return &info;
  }
  return nullptr;
}

// A result of 0 does not tell a missing style or item from a stored 0; use GetStyleWithSectionName
// and FindItem where that matters.
int32_t TStyleMng::GetStyleValue(std::string_view name, TStyleItemType type) const {
  const TStyleInfo* info = GetStyleWithSectionName(name);
  if (info == nullptr) return 0;
  const TStyleItem* item = info->FindItem(type);
  return item == nullptr ? 0 : item->FValue;
}

void TStyleMng::ShowError(const std::string& text) const {
  if (FOnError) FOnError("Error", text);
}

}  // namespace lumet
