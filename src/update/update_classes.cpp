/*
 * Enters the update classes in a type registry, which ties classes to the codes that stand for
 * them in a stream.
 */
#include "update/update_classes.h"

#include "engine/type_registry.h"
#include "update/bios.h"
#include "update/update_history.h"
#include "update/update_pkg.h"

namespace lumet {

// Call it before a package or history is read or written with this registry. TCollection is not
// named here, though TPkgList needs its code as well.
void RegisterUpdateClasses(TTypeRegistry& r) {
  r.RegisterNewObject<TBios>();
  r.RegisterNewObject<TItemUpgrade>();
  r.RegisterNewObject<TItemBios>();
  r.RegisterNewObject<TCatalogItem>();
  r.RegisterNewObject<TCatalogItemBios>();
  r.RegisterNewObject<TBaseCatalog>();
  r.RegisterNewObject<TPkgMng>();
  r.RegisterNewObject<TPkgCatalog>();
  r.RegisterNewObject<TUpdRange>();
  r.RegisterNewObject<TCatalogItemDisplay>();
  r.RegisterNewObject<TItemDisplay>();
  r.RegisterNewObject<TCatalogItemProgram>();
  r.RegisterNewObject<TItemProgram>();
  r.RegisterNewObject<TCatalogItemScripts>();
  r.RegisterNewObject<TItemScript>();
  r.RegisterNewObject<TUpdateHistoryItem>();
  r.RegisterNewObject<TUpdateHistoryMng>();
}

}  // namespace lumet
