// The engine's own persisted classes: collections, parameters, scripts, the command base and
// the flow commands of both families.
#pragma once

namespace lumet {

class TTypeRegistry;

// Registers them. Collections come first: 150 is the code they are
// written under, so it must be entered before 80, which older files carry and which still
// reads as a collection.
void RegisterEngineClasses(TTypeRegistry& registry);

}  // namespace lumet
