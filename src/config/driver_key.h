// The printer driver's key: korvel keeps it pointing at itself and at its spool folder, the
// driver sets the conversion values, and spoolconv reads them once per job.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry_store.h"

namespace lumet {

// Below the machine-wide root (RegRoot::LocalMachine).
inline constexpr const char* DRIVER_KEY_PATH = "SOFTWARE\\Ondrix\\odx_drv";

// The values as spoolconv uses them, the placeholder rules already applied.
struct TDriverKey {
  std::string ColorFormat;
  std::string BwFormat;
  std::string ColorExt;
  std::string BwExt;
  bool Multipage = false;
  bool LoadExtApp = false;
  std::string Color;
  std::string ExtApp;           // empty also when the value begins with "extap"
  std::string ExtAppParam;      // empty also when the value is "extapp_param"
  bool ExtAppParamFile = false;
  std::string WmFormName;       // empty also when the value is "WM_FORM_NAME"
  uint32_t CurrentJobId = 1;    // 0, absent or not a number: 1
  bool IsLogFile = false;
  std::string LogFile;
};

// Every value is read as a string, whole; a value of another type reads as absent, and an
// absent value as an empty string. A missing key gives every value its absent form. Throws
// ERegistryException when the store cannot be read at all (a damaged file).
TDriverKey ReadDriverKey(RegistryStore& store);

// The key's boolean rule: true when the text begins with "true", "TRUE" or "True".
bool DriverKeyBool(const std::string& text);

}  // namespace lumet
