#include "cli/print_settings.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "config/prn_conf.h"
#include "platform/registry.h"
#include "platform/registry_store.h"
#include "platform/text.h"

namespace lumet {
namespace {

// The configuration is taken through a private registry rather than a table of fields of our
// own, so every name, type and conversion is the one the stored configurations use.
constexpr const char* kScratchSerial = "CommandLine";

std::string KeyPath() { return std::string(LUMET_REG_KEY) + "\\" + kScratchSerial; }

// Writes `conf` into `store` under the scratch serial, as the registry would keep it.
void SaveInto(RegistryStore& store, TPrnConf& conf) {
  ScopedProgramRegistry scoped(RegRoot::CurrentUser, store);
  const std::string serNoComm = conf.FSerNoComm, serNoPrn = conf.FSerNoPrn;
  conf.FSerNoComm = kScratchSerial;
  conf.FSerNoPrn = kScratchSerial;
  conf.SaveToRegistry();
  conf.FSerNoComm = serNoComm;
  conf.FSerNoPrn = serNoPrn;
}

std::optional<RegValue> ParseValue(RegType type, const std::string& text) {
  switch (type) {
    case RegType::String:
      return RegValue::String(text);
    case RegType::ExpandString:
      return RegValue::ExpandString(text);
    case RegType::DWord: {
      if (text == "true" || text == "True" || text == "yes") return RegValue::DWord(1);
      if (text == "false" || text == "False" || text == "no") return RegValue::DWord(0);
      const auto v = ParseDecimal<int32_t>(text);
      if (!v) return std::nullopt;
      return RegValue::DWord(static_cast<uint32_t>(*v));
    }
    case RegType::Binary: {
      double v = 0;
      const char* end = text.data() + text.size();
      auto [p, ec] = std::from_chars(text.data(), end, v);
      if (text.empty() || ec != std::errc() || p != end || !std::isfinite(v)) return std::nullopt;
      std::vector<uint8_t> bytes(sizeof v);
      std::memcpy(bytes.data(), &v, sizeof v);  // little-endian host, as the registry stores it
      return RegValue::Binary(std::move(bytes));
    }
  }
  return std::nullopt;
}

const char* TypeText(RegType type) {
  switch (type) {
    case RegType::DWord: return "a whole number or true/false";
    case RegType::Binary: return "a number";
    default: return "a text";
  }
}

// The same value as the field holds it: a float field keeps fewer digits than the double the
// registry writes.
bool SameValue(const RegValue& written, const RegValue& read) {
  if (written.Type == RegType::Binary && read.Type == RegType::Binary &&
      written.Bytes.size() == sizeof(double) && read.Bytes.size() == sizeof(double)) {
    double a = 0, b = 0;
    std::memcpy(&a, written.Bytes.data(), sizeof a);
    std::memcpy(&b, read.Bytes.data(), sizeof b);
    return static_cast<float>(a) == static_cast<float>(b);
  }
  return written == read;
}

}  // namespace

bool ApplyPrintSetting(TPrnConf& conf, const std::string& name, const std::string& value,
                       std::string& error) {
  const std::string folded = RegFoldCase(name);
  if (folded == RegFoldCase("SerNoComm") || folded == RegFoldCase("SerNoPrn")) {
    error = name + " identifies the printer; it is not a print setting";
    return false;
  }
  MemoryRegistryStore store;
  SaveInto(store, conf);
  const std::optional<RegValue> old = store.GetValue(KeyPath(), name);
  if (!old) {
    error = "unknown setting \"" + name + "\"";
    return false;
  }
  const std::optional<RegValue> parsed = ParseValue(old->Type, value);
  if (!parsed) {
    error = name + " takes " + TypeText(old->Type) + ", not \"" + value + "\"";
    return false;
  }
  store.SetValue(KeyPath(), name, *parsed);

  // Read back into a scratch configuration first: a field the registry writes but never reads
  // would otherwise be dropped without a word.
  TRegistry reg(store);
  if (!reg.OpenKey("\\" + KeyPath(), false)) {
    error = "settings could not be prepared";
    return false;
  }
  TPrnConf scratch;
  scratch.LoadFromRegistry(reg);
  MemoryRegistryStore check;
  SaveInto(check, scratch);
  const std::optional<RegValue> back = check.GetValue(KeyPath(), name);
  if (!back || !SameValue(*parsed, *back)) {
    error = name + " cannot be set for a print";
    return false;
  }

  // Every field the registry carries comes back from it; the rest are kept as they were.
  const std::string serNoComm = conf.FSerNoComm, serNoPrn = conf.FSerNoPrn;
  const std::string pngFileName = conf.FPngFileName, profileName = conf.FProfileName;
  const std::string storePrintName = conf.FStorePrintName;
  const bool resetRetAdj = conf.FResetRetAdj, storePrint = conf.FStorePrint;
  const bool uvOverride = conf.FUVLamp_Override;
  conf.LoadFromRegistry(reg);
  conf.FSerNoComm = serNoComm;
  conf.FSerNoPrn = serNoPrn;
  conf.FPngFileName = pngFileName;
  conf.FProfileName = profileName;
  conf.FStorePrintName = storePrintName;
  conf.FResetRetAdj = resetRetAdj;
  conf.FStorePrint = storePrint;
  conf.FUVLamp_Override = uvOverride;
  return true;
}

}  // namespace lumet
