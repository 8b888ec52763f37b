/*
 * Keeps the two-way table between class descriptions and 16-bit codes as a plain list searched
 * from the front. Registration refuses bad entries by throwing before anything is added, so
 * lookups can rely on a code naming one class. Registration order matters where a class has
 * several codes, because FindCode returns the earliest.
 */
#include "engine/type_registry.h"

#include <string>

#include "engine/stream_errors.h"

namespace lumet {

TTypeRegistry::TTypeRegistry() { FEntries.reserve(MAXTYPETOREGISTER); }

void TTypeRegistry::RegisterObject(const TClassInfo* aClass, uint16_t code) {
  // Tested before everything else because the later messages read the class name.
  if (aClass == nullptr) {
    throw EObjectStream(
        "Attempt to register a NIL class with registration code " + std::to_string(code),
        OSE_REGISTER_NIL);
  }
  if (code == 0) {
    throw EObjectStream(
        std::string("Attempt to register ") + aClass->Name + " with registration code 0",
        OSE_REGISTER_ZERO);
  }
  if (!aClass->IsStreamable()) {
    throw EObjectStream(std::string("Attempt to register non streamable class ") + aClass->Name +
                            " with registration code " + std::to_string(code),
                        OSE_REGISTER_NOT_STREAMABLE);
  }
  // This search comes before the size test, so repeating an existing pair is accepted even when
  // the table is full. With class A under code 7, adding A under 7 returns quietly, while B under
  // 7 throws.
  for (const TEntry& e : FEntries) {
    if (e.Code != code) continue;
    if (e.Class == aClass) return;
    throw EObjectStream(std::string("Attempt to register ") + aClass->Name + " and " +
                            e.Class->Name + " under the same registration code " +
                            std::to_string(code),
                        OSE_REGISTER_DUPLICATE);
  }
  if (FEntries.size() >= static_cast<size_t>(MAXTYPETOREGISTER)) {
    // The text names 200 though the table holds 300; files and logs know it this way.
    throw EObjectStream("Attempt to register over 200 types", OSE_REGISTER_FULL);
  }
  FEntries.push_back({code, aClass});
}

void TTypeRegistry::RegisterNewObject(const TClassInfo* aClass) {
  // A null class gets code 0 here but is still reported as null, since that test runs first.
  RegisterObject(aClass, aClass != nullptr ? aClass->Code : 0);
}

const TClassInfo* TTypeRegistry::FindClass(uint16_t code) const {
  for (const TEntry& e : FEntries) {
    if (e.Code == code) return e.Class;
  }
  return nullptr;
}

bool TTypeRegistry::FindCode(const TClassInfo& aClass, uint16_t& code) const {
  // Classes are compared by address, and code is left unchanged when none matches.
  for (const TEntry& e : FEntries) {
    if (e.Class == &aClass) {
      code = e.Code;
      return true;
    }
  }
  return false;
}

TTypeRegistry ComposeRegistry(std::initializer_list<TRegisterFamily> families) {
  TTypeRegistry r;
  for (TRegisterFamily family : families) family(r);
  return r;
}

}  // namespace lumet
