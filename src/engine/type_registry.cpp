#include "engine/type_registry.h"

#include <string>

#include "config/prn_conf.h"
#include "config/sd_values.h"
#include "engine/collection.h"
#include "engine/comm_script.h"
#include "engine/command.h"
#include "engine/flow_control.h"
#include "engine/mod_param.h"
#include "engine/stream_errors.h"
#include "engine/sub_script.h"
#include "hostcmd/status_commands.h"
#include "hostcmd/transfer_commands.h"

// Each subsystem includes the headers of its persisted classes here and registers them in its
// own section of RegisterAllStreamables below.

namespace lumet {

TTypeRegistry::TTypeRegistry() { FEntries.reserve(MAXTYPETOREGISTER); }

void TTypeRegistry::RegisterObject(const TClassInfo* aClass, uint16_t code) {
  if (aClass == nullptr) {
    throw EObjectStream(
        "Attempt to register a NIL class with registration code " + std::to_string(code),
        OSE_REGISTER_NIL);
  }
  if (code == 0) {
    throw EObjectStream(
        std::string("Attempt to register ") + aClass->Name + " with registration code 0",
        OSE_REGISTER_ZERO);
  }
  if (!aClass->IsStreamable()) {
    throw EObjectStream(std::string("Attempt to register non streamable class ") + aClass->Name +
                            " with registration code " + std::to_string(code),
                        OSE_REGISTER_NOT_STREAMABLE);
  }
  for (const TEntry& e : FEntries) {
    if (e.Code != code) continue;
    if (e.Class == aClass) return;
    throw EObjectStream(std::string("Attempt to register ") + aClass->Name + " and " +
                            e.Class->Name + " under the same registration code " +
                            std::to_string(code),
                        OSE_REGISTER_DUPLICATE);
  }
  if (FEntries.size() >= static_cast<size_t>(MAXTYPETOREGISTER)) {
    // The text names 200 though the table holds 300; files and logs know it this way.
    throw EObjectStream("Attempt to register over 200 types", OSE_REGISTER_FULL);
  }
  FEntries.push_back({code, aClass});
}

void TTypeRegistry::RegisterNewObject(const TClassInfo* aClass) {
  RegisterObject(aClass, aClass != nullptr ? aClass->Code : 0);
}

const TClassInfo* TTypeRegistry::FindClass(uint16_t code) const {
  for (const TEntry& e : FEntries) {
    if (e.Code == code) return e.Class;
  }
  return nullptr;
}

bool TTypeRegistry::FindCode(const TClassInfo& aClass, uint16_t& code) const {
  for (const TEntry& e : FEntries) {
    if (e.Class == &aClass) {
      code = e.Code;
      return true;
    }
  }
  return false;
}

void RegisterAllStreamables(TTypeRegistry& r) {
  // Collections first: 150 is the code collections are written under, so it must come before
  // 80, which older files carry and which still reads as a collection.
  r.RegisterNewObject<TCollection>();
  r.RegisterObject<TCollection>(80);

  // Command engine: parameters, commands, scripts.
  r.RegisterNewObject<TBaseModPar>();
  r.RegisterNewObject<TModParamFloat>();
  r.RegisterNewObject<TModParamInt>();
  r.RegisterNewObject<TModParamString>();
  r.RegisterNewObject<TModParamBool>();
  r.RegisterNewObject<TModParamHFirePulse>();
  r.RegisterNewObject<TModParamCompareFloat>();
  r.RegisterNewObject<TCommScript>();
  r.RegisterNewObject<TBaseCommand>();

  // Sub-scripts and flow control; the host and machine variants under their own codes.
  r.RegisterNewObject<TCom_Script>();
  r.RegisterNewObject<TCom_Do>();
  r.RegisterNewObject<TCom_Repeat>();
  r.RegisterNewObject<TCom_RepeatEnd>();
  r.RegisterNewObject<TCom_IF_End>();
  r.RegisterNewObject<TCom_Remark>();
  r.RegisterNewObject<TCom_Delay>();
  r.RegisterNewObject<TCom_ExecScript>();
  r.RegisterNewObject<TCom_Prn_Do>();
  r.RegisterNewObject<TCom_Prn_Remark>();
  r.RegisterNewObject<TCom_Prn_Delay>();

  // Host commands.
  r.RegisterNewObject<TCom_Prn_InitTransfer>();
  r.RegisterNewObject<TCom_Prn_TransferChunk>();
  r.RegisterNewObject<TCom_Do_Until_SendImgData>();
  r.RegisterNewObject<TCom_Do_Until_Printer_Ready>();
  r.RegisterNewObject<TCom_Prn_ElaborateImage>();
  r.RegisterNewObject<TCom_Prn_InitTransFile>();
  r.RegisterNewObject<TCom_Prn_TransferFileChunk>();
  r.RegisterNewObject<TCom_Do_Until_EndSendFileData>();
  r.RegisterNewObject<TCom_Prn_TransferFileEnd>();
  r.RegisterNewObject<TCom_Prn_InstallUpdate>();
  r.RegisterNewObject<TCom_Prn_StartPrint>();
  r.RegisterNewObject<TCom_Prn_GetID>();
  r.RegisterNewObject<TCom_Prn_GetVers>();
  r.RegisterNewObject<TCom_Prn_SendConfigData>();
  r.RegisterNewObject<TCom_Prn_ExecScript>();
  r.RegisterNewObject<TCom_Prn_GetStatus>();
  r.RegisterNewObject<TCom_GetDirsFilesInit>();
  r.RegisterNewObject<TCom_Balloon>();
  r.RegisterNewObject<TCom_Prn_WIFIConnect>();
  r.RegisterNewObject<TCom_Prn_SetExtraParams>();
  r.RegisterNewObject<TCom_Prn_GetCartInfo>();
  r.RegisterNewObject<TCom_DisplTrans>();
  r.RegisterNewObject<TCom_Get_Printer_Status>();
  r.RegisterNewObject<TCom_Exit_If_Not_Ready>();
  r.RegisterNewObject<TCom_SendCartInfos>();

  // Machine commands.

  // Print data.

  // Configuration.
  r.RegisterNewObject<TPrnConf>();
  r.RegisterNewObject<TSDValue>();

  // Updates.
}

TTypeRegistry& ProgramTypeRegistry() {
  static TTypeRegistry registry = [] {
    TTypeRegistry r;
    RegisterAllStreamables(r);
    return r;
  }();
  return registry;
}

}  // namespace lumet
