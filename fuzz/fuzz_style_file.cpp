// Arbitrary text as a style file and as the interface configuration: every style is looked up
// by name and applied to every kind of control of its tag, and every value read as an HTML
// colour too.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "config/color.h"
#include "config/ini_file.h"
#include "config/interface_config.h"
#include "config/style_apply.h"
#include "config/style_mng.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  lumet::TIniFile ini;
  ini.LoadFromString(text);
  size_t sink = 0;
  lumet::TStyleMng mng;
  mng.FOnError = [&sink](const std::string& caption, const std::string& box) {
    sink += caption.size() + box.size();
  };
  mng.LoadFromIni(ini, "style.cfg");
  const auto half = [](std::string_view name) { return name.size() % 2 == 0; };
  for (const lumet::TStyleInfo& style : mng.Styles()) {
    if (style.FIndex == 0) __builtin_trap();
    for (auto kind : {lumet::TControlKind::RoundedButton, lumet::TControlKind::Label,
                      lumet::TControlKind::Grid, lumet::TControlKind::DrawnSwitch,
                      lumet::TControlKind::Other}) {
      sink += lumet::StyleSettingsFor(mng, kind, style.FIndex, half).size();
    }
    sink += static_cast<size_t>(mng.GetStyleValue(style.FSection, lumet::SI_BKCOLOR));
  }
  for (const auto& section : ini.Sections()) {
    for (const auto& key : section.Keys) {
      int length = -1;
      sink += static_cast<size_t>(lumet::SHTMLColorToColor(key.Value, length, lumet::clDefault));
      if (length < 0 || static_cast<size_t>(length) > key.Value.size()) __builtin_trap();
    }
  }
  const lumet::TInterfaceConfig config = lumet::InterfaceConfigFromIni(ini);
  const std::filesystem::path logo = config.LogoPath("/intf");
  if (!logo.empty() && logo.parent_path() != "/intf") __builtin_trap();
  return static_cast<int>(sink & 0);
}
