/*
 * Enters the engine's persisted classes in the registry passed in: collections, then parameters
 * and scripts, then the flow commands of both families, with TCollection entered a second time
 * under an explicit code.
 */
#include "engine/engine_classes.h"

#include "engine/collection.h"
#include "engine/comm_script.h"
#include "engine/command.h"
#include "engine/flow_control.h"
#include "engine/mod_param.h"
#include "engine/sub_script.h"
#include "engine/type_registry.h"

namespace lumet {

void RegisterEngineClasses(TTypeRegistry& r) {
  r.RegisterNewObject<TCollection>();
  r.RegisterObject<TCollection>(80);

  // Parameters, commands, scripts.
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
  // The shared bases TCom_Do_Until, TCom_Prn_Do_Until and TCom_IF_Value_Direct are defined with
  // code 0 and have no entry in this list; a new flow command with a code of its own needs one.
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
}

}  // namespace lumet
