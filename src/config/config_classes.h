// The configuration's persisted classes: the printer configuration and the cartridge values.
#pragma once

namespace lumet {

class TTypeRegistry;

void RegisterConfigClasses(TTypeRegistry& registry);

// The engine's classes and the configuration's: what the configuration's own files and copies
// hold. The configuration reads and writes through it, never through a whole program's.
const TTypeRegistry& ConfigTypeRegistry();

}  // namespace lumet
