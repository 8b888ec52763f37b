#include "update/update_classes.h"

#include "engine/type_registry.h"
#include "update/bios.h"

namespace lumet {

void RegisterUpdateClasses(TTypeRegistry& r) { r.RegisterNewObject<TBios>(); }

}  // namespace lumet
