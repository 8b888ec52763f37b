// The user's cartridge override table "cinfo.cfg": per cartridge number a display name and the
// firing and curing values to use for that cartridge; and the cartridge's display name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/ini_file.h"

namespace lumet {

// The firing pulse widths the head accepts through the cartridge settings, in µs. Anything
// outside is brought to the nearest end before it becomes a THFirePulse index, so that a
// stray value can neither select the 4.0 µs setting nor give a negative index.
constexpr double CART_PULSE_MIN_US = 1.5;
constexpr double CART_PULSE_MAX_US = 2.7;

// THFirePulse ordinal of a pulse width: the width clamped to 1.5 … 2.7 µs, times 10, rounded
// to the nearest integer (ties to even), minus 15. 1.5 µs gives 0, 1.7 µs 2, 2.7 µs 12.
// A width that is not a number gives 0.
int32_t PulseWidthToIdx(double pulseUs);

// Logging sink of the configuration objects: one line of text, without time stamp.
using TConfigLog = std::function<void(const std::string& line)>;

// One section of "cinfo.cfg".
class TCartOverrideInfo {
 public:
  uint32_t CartNumber = 0;
  std::string Name = "unknown";
  double Voltage = 0.0;
  double Pulse = 1.5;
  bool Warm = false;
  double CartTemp = 0.0;
  std::string ColFill;
  bool UseUV = false;
  double PowUV = 1.0;
  double UVOffs = 5.0;
  int32_t CType = 1;

  // Reads the ten keys of the section with their defaults (CartNumber is left to the caller).
  void LoadFromFileIni(const TIniFile& ini, const std::string& section);
  int32_t GetPulseIdx() const { return PulseWidthToIdx(Pulse); }
};

class TCarOvrMng {
 public:
  TCarOvrMng() = default;

  // When the file does not exist nothing changes. Otherwise the table is emptied and refilled
  // with one entry per section in file order. A section whose name is not a cartridge number
  // (a decimal integer 0 … 2147483647) is skipped and logged; the others still load.
  // Returns false when the file was missing or could not be read.
  bool LoadFromFile(const std::filesystem::path& fileName);
  // Same, from text already read.
  void LoadFromIni(const TIniFile& ini);

  // The first entry for the number; none for a negative number.
  const TCartOverrideInfo* GetCartridge(int32_t number) const;

  int Count() const { return static_cast<int>(FItems.size()); }
  const TCartOverrideInfo& Item(int index) const { return *FItems.at(static_cast<size_t>(index)); }

  TConfigLog FOnLog;

 private:
  void Log(const std::string& line) const;

  std::vector<std::unique_ptr<TCartOverrideInfo>> FItems;
};

// The current language's numbered texts, as far as the cartridge names need them. The language
// files implement it; tests use a map.
class TLangStringSource {
 public:
  virtual ~TLangStringSource() = default;
  // Every identifier in [first, last] that has a text, in ascending order, each once with the
  // text GetString would give for it.
  virtual std::vector<std::pair<int32_t, std::string>> StringsInRange(int32_t first,
                                                                      int32_t last) const = 0;
};

// Identifiers of the language strings that name cartridges ("number!name").
constexpr int32_t CART_NAME_FIRST_ID = 10080;
constexpr int32_t CART_NAME_LAST_ID = 100110;

// The display name of a cartridge: the first language string in the cartridge-name range whose
// part before the first "!" is a decimal integer >= 0 equal to the number gives its second part;
// otherwise the "name" of the override entry for the number; otherwise empty.
std::string GetCartridgeName(uint32_t cartNumber, const TLangStringSource* strings,
                             const TCarOvrMng* overrides);

}  // namespace lumet
