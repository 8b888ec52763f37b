// The engine's classes alone: what the engine's tests read and write through.
#pragma once

#include "engine/engine_classes.h"
#include "engine/type_registry.h"

namespace lumet::test {

// A registry of the given families, composed as the program composes its own.
template <class... TRegister>
TTypeRegistry ComposeRegistry(TRegister... registerFamily) {
  TTypeRegistry r;
  (registerFamily(r), ...);
  return r;
}

inline const TTypeRegistry& EngineRegistry() {
  static const TTypeRegistry registry = ComposeRegistry(RegisterEngineClasses);
  return registry;
}

}  // namespace lumet::test
