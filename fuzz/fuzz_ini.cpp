// Arbitrary text through the INI reader and the cartridge override table built on it: every
// section and key is read back with each typed read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/cart_override.h"
#include "config/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lumet::TIniFile ini;
  ini.LoadFromString(std::string_view(reinterpret_cast<const char*>(data), size));
  size_t sink = 0;
  for (const auto& section : ini.ReadSections()) {
    for (const auto& key : ini.ReadSection(section)) {
      sink += ini.ReadString(section, key, "d").size();
      sink += static_cast<size_t>(ini.ReadInteger(section, key, 0));
      sink += ini.ReadFloat(section, key, 0.0) > 0.0;
      sink += ini.ReadBool(section, key, true);
    }
  }
  lumet::TCarOvrMng mng;
  mng.LoadFromIni(ini);
  for (int i = 0; i < mng.Count(); ++i) {
    const auto& item = mng.Item(i);
    sink += static_cast<size_t>(item.GetPulseIdx());
    if (mng.GetCartridge(static_cast<int32_t>(item.CartNumber)) == nullptr) __builtin_trap();
  }
  return static_cast<int>(sink & 0);
}
