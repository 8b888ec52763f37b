// The engine's classes alone: what the engine's tests read and write through.
#pragma once

#include "engine/engine_classes.h"
#include "engine/type_registry.h"

namespace lumet::test {

inline const TTypeRegistry& EngineRegistry() {
  static const TTypeRegistry registry = ComposeRegistry({RegisterEngineClasses});
  return registry;
}

}  // namespace lumet::test
