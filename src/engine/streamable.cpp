/*
 * Tests ancestry by following parent links between the class descriptions, whose two roots are
 * defined here.
 */
#include "engine/streamable.h"

namespace lumet {

bool TClassInfo::InheritsFrom(const TClassInfo& ancestor) const {
  for (const TClassInfo* c = this; c != nullptr; c = c->Parent) {
    // Matches by address, since each class has one uncopyable description.
    if (c == &ancestor) return true;
  }
  return false;
}

bool TClassInfo::IsStreamable() const { return InheritsFrom(TStreamableObject::StaticClass()); }

const TClassInfo& TExtendedObject::StaticClass() {
  // The null parent ends every InheritsFrom walk.
  static const TClassInfo info("TExtendedObject", nullptr, 0, nullptr);
  return info;
}

LUMET_DEFINE_CLASS(TStreamableObject, TExtendedObject, 0)

}  // namespace lumet
