/*
 * Reads per-cartridge overrides from an ini file, one numbered section each, and keeps them in a
 * list searched by cartridge number. The name lookup tries the language strings first and falls
 * back to that list. Pulse widths are converted to an index separately.
 */
#include "config/cart_override.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "platform/rounding.h"

namespace lumet {

int32_t PulseWidthToIdx(double pulseUs) {
  // NaN would pass through the clamp, and converting it to an integer is undefined, so it maps to
  // index 0 here.
  if (std::isnan(pulseUs)) return 0;
  const double p = std::clamp(pulseUs, CART_PULSE_MIN_US, CART_PULSE_MAX_US);
  // Steps are 0.1 µs counted from 1.5: 1.5 gives 0, 2.04 rounds to 20 and gives 5, and 2.7 gives
  // 12.
  return static_cast<int32_t>(RoundHalfEven(p * 10.0)) - 15;
}

void TCartOverrideInfo::LoadFromFileIni(const TIniFile& ini, const std::string& section) {
  Name = ini.ReadString(section, "name", "unknown");
  Voltage = ini.ReadFloat(section, "volt", 0.0);
  Pulse = ini.ReadFloat(section, "pulse", 1.5);
  Warm = ini.ReadBool(section, "warm", false);
  CartTemp = ini.ReadFloat(section, "temp", 0.0);
  ColFill = ini.ReadString(section, "colfill", "");
  UseUV = ini.ReadBool(section, "useuv", false);
  PowUV = ini.ReadFloat(section, "powuv", 1.0);
  UVOffs = ini.ReadFloat(section, "uvoffs", 5.0);
  CType = ini.ReadInteger(section, "type", 1);
}

bool TCarOvrMng::LoadFromFile(const std::filesystem::path& fileName) {
  // With the error code the check does not throw; a failed check counts as a missing file and
  // returns without a log line. Either failure leaves the loaded items as they were.
  std::error_code ec;
  if (!std::filesystem::exists(fileName, ec)) return false;
  TIniFile ini;
  if (!ini.LoadFromFile(fileName)) {
    Log("Cartridge overrides: cannot read " + fileName.string());
    return false;
  }
  LoadFromIni(ini);
  return true;
}

void TCarOvrMng::LoadFromIni(const TIniFile& ini) {
  // A load replaces the list instead of adding to it, so pointers from GetCartridge do not survive
  // it.
  FItems.clear();
  for (const std::string& section : ini.ReadSections()) {
    int32_t number = 0;
    if (!ParseIniInteger(section, number) || number < 0) {
      // One mistyped section must not cost the user every other override.
      Log("Cartridge overrides: section [" + section + "] is not a cartridge number, skipped");
      continue;
    }
    auto info = std::make_unique<TCartOverrideInfo>();
    info->CartNumber = static_cast<uint32_t>(number);
    info->LoadFromFileIni(ini, section);
    FItems.push_back(std::move(info));
  }
}

const TCartOverrideInfo* TCarOvrMng::GetCartridge(int32_t number) const {
  if (number < 0) return nullptr;
  // If two sections parse to the same number, the earlier one wins.
  for (const auto& item : FItems) {
    if (item->CartNumber == static_cast<uint32_t>(number)) return item.get();
  }
  return nullptr;
}

void TCarOvrMng::Log(const std::string& line) const {
  if (FOnLog) FOnLog(line);
}

std::string GetCartridgeName(uint32_t cartNumber, const TLangStringSource* strings,
                             const TCarOvrMng* overrides) {
  if (strings != nullptr) {
    for (const auto& [id, text] : strings->StringsInRange(CART_NAME_FIRST_ID, CART_NAME_LAST_ID)) {
      // An entry looks like "45!Black!": the number precedes the first mark and the name runs to
      // the second, or to the end of the text if there is none. Entries without a mark or a valid
      // number are passed over.
      const size_t bang = text.find('!');
      if (bang == std::string::npos) continue;
      int32_t number = 0;
      if (!ParseIniInteger(text.substr(0, bang), number) || number < 0) continue;
      if (static_cast<uint32_t>(number) != cartNumber) continue;
      const size_t end = text.find('!', bang + 1);
      return text.substr(bang + 1, end == std::string::npos ? std::string::npos : end - bang - 1);
    }
  }
  // GetCartridge takes a signed number, so anything above INT32_MAX is kept from turning negative
  // in the cast and yields an empty name.
  if (overrides != nullptr && cartNumber <= static_cast<uint32_t>(INT32_MAX)) {
    if (const TCartOverrideInfo* info = overrides->GetCartridge(static_cast<int32_t>(cartNumber))) {
      return info->Name;
    }
  }
  return {};
}

}  // namespace lumet
