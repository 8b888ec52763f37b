/*
 * Reads the printer driver's values from the registry store into one TDriverKey. ReadText fetches
 * each value as a string, which ReadDriverKey stores as text or turns into a flag or number.
 * Absent and wrongly typed values both arrive as empty strings, so they end as false, empty text
 * or job 1.
 */
#include "config/driver_key.h"

#include <optional>
#include <string_view>

#include "platform/text.h"

namespace lumet {

namespace {

std::string ReadText(RegistryStore& store, std::string_view name) {
  const std::optional<RegValue> v = store.GetValue(DRIVER_KEY_PATH, name);
  if (!v || v->Type != RegType::String) return {};
  return v->Text;
}

}  // namespace

bool DriverKeyBool(const std::string& text) {
  // A shorter text is compared as it is, so "tru" is false, while "trueish" is true.
  const std::string_view head = std::string_view(text).substr(0, 4);
  return head == "true" || head == "TRUE" || head == "True";
}

TDriverKey ReadDriverKey(RegistryStore& store) {
  TDriverKey k;
  k.ColorFormat = ReadText(store, "color_format");
  k.BwFormat = ReadText(store, "bw_format");
  k.ColorExt = ReadText(store, "color_ext");
  k.BwExt = ReadText(store, "bw_ext");
  k.Multipage = DriverKeyBool(ReadText(store, "multipage"));
  k.LoadExtApp = DriverKeyBool(ReadText(store, "load_extapp"));
  k.Color = ReadText(store, "color");
  k.ExtApp = ReadText(store, "extapp");
  // Searching backwards from position 0 tests the beginning only: "extapp" is cleared, "my extap"
  // stays.
  if (k.ExtApp.rfind("extap", 0) == 0) k.ExtApp.clear();
  k.ExtAppParam = ReadText(store, "extapp_param");
  if (k.ExtAppParam == "extapp_param") k.ExtAppParam.clear();
  k.ExtAppParamFile = DriverKeyBool(ReadText(store, "extapp_param_file"));
  k.WmFormName = ReadText(store, "WM_FORM_NAME");
  if (k.WmFormName == "WM_FORM_NAME") k.WmFormName.clear();
  // The record carries the identifier as 32 bits; a text that does not fit is no number.
  const std::optional<int32_t> id = ParseDecimal<int32_t>(ReadText(store, "current_jobid"));
  // A negative identifier keeps its bits: -1 becomes 4294967295.
  k.CurrentJobId = (id && *id != 0) ? static_cast<uint32_t>(*id) : 1;
  k.IsLogFile = DriverKeyBool(ReadText(store, "is_log_file"));
  k.LogFile = ReadText(store, "log_file");
  return k;
}

}  // namespace lumet
