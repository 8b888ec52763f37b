// The update family's persisted classes: the firmware image, update packages and history.
#pragma once

namespace lumet {

class TTypeRegistry;

void RegisterUpdateClasses(TTypeRegistry& registry);

}  // namespace lumet
