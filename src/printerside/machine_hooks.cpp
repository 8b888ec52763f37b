#include "printerside/machine_hooks.h"

namespace lumet {

void TKorvelMachineHooks::GetMachineData(std::string& id, int32_t& code, int32_t& version) {
  id = "Virtual";
  code = 3;
  version = 1;
}

}  // namespace lumet
