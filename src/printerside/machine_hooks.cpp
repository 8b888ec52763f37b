/*
 * Answers as a virtual machine, and passes a script to FOnRunScript only when the listing holds
 * its name; a missing listing counts as not found.
 */
#include "printerside/machine_hooks.h"

namespace lumet {

void TKorvelMachineHooks::GetMachineData(std::string& id, int32_t& code, int32_t& version) {
  id = "Virtual";
  code = 3;
  version = 1;
}

void TListedScriptHooks::LoadAndRunScript(const std::string& name) {
  const TScriptFileEntry* entry = FScripts != nullptr ? FScripts->Find(name) : nullptr;
  if (entry == nullptr) {
    if (FOnLog) FOnLog("Script not found: " + name);
    return;
  }
  if (FOnRunScript) FOnRunScript(*entry);
}

}  // namespace lumet
