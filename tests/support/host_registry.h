// The classes a host module's scripts and settings hold: the engine's, the host commands and
// the configuration's, composed as the program composes them.
#pragma once

#include "config/config_classes.h"
#include "engine/engine_classes.h"
#include "engine/type_registry.h"
#include "engine_registry.h"
#include "hostcmd/host_catalogue.h"

namespace lumet::test {

inline const TTypeRegistry& HostRegistry() {
  static const TTypeRegistry registry =
      ComposeRegistry(RegisterEngineClasses, RegisterHostClasses, RegisterConfigClasses);
  return registry;
}

}  // namespace lumet::test
