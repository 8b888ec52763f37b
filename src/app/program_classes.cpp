#include "app/program_classes.h"

#include "config/config_classes.h"
#include "engine/engine_classes.h"
#include "engine/type_registry.h"
#include "hostcmd/host_catalogue.h"
#include "update/update_classes.h"

namespace lumet {

const TTypeRegistry& ProgramTypeRegistry() {
  // The families in the order their codes have always been entered: the order decides which
  // of a class's codes it is written under and where the table's limit is met.
  static const TTypeRegistry registry =
      ComposeRegistry({RegisterEngineClasses, RegisterHostClasses, RegisterConfigClasses,
                       RegisterUpdateClasses});
  return registry;
}

}  // namespace lumet
