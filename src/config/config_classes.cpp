/*
 * Registers the configuration's persisted classes and composes them with the engine's into one
 * shared registry.
 */
#include "config/config_classes.h"

#include "config/prn_conf.h"
#include "config/sd_values.h"
#include "engine/engine_classes.h"
#include "engine/type_registry.h"

namespace lumet {

void RegisterConfigClasses(TTypeRegistry& r) {
  r.RegisterNewObject<TPrnConf>();
  r.RegisterNewObject<TSDValue>();
}

const TTypeRegistry& ConfigTypeRegistry() {
  // Built once, on the first call, even when several threads arrive together.
  static const TTypeRegistry registry =
      ComposeRegistry({RegisterEngineClasses, RegisterConfigClasses});
  return registry;
}

}  // namespace lumet
