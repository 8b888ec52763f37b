// The table of persisted classes: which class a 16-bit type code names when reading, and which
// code a class is written under. Each family of classes fills a registry through its own
// Register...Classes function; a program composes the families it is made of, and tests make
// registries of just the families they exercise.
//
// Rules:
//   - the same class under the same code again is accepted and adds nothing;
//   - a class may have several codes (old files keep reading); it is written under its first;
//   - a code never names two classes;
//   - at most MAXTYPETOREGISTER entries.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "engine/streamable.h"

namespace lumet {

constexpr int MAXTYPETOREGISTER = 300;

class TTypeRegistry {
 public:
  struct TEntry {
    uint16_t Code;
    const TClassInfo* Class;
  };

  TTypeRegistry();

  // Throws EObjectStream with the registration messages.
  void RegisterObject(const TClassInfo* aClass, uint16_t code);
  // Under the class's own code (GetRegistrationCode).
  void RegisterNewObject(const TClassInfo* aClass);
  template <class C>
  void RegisterNewObject() {
    RegisterNewObject(&C::StaticClass());
  }
  template <class C>
  void RegisterObject(uint16_t code) {
    RegisterObject(&C::StaticClass(), code);
  }

  int Count() const { return static_cast<int>(FEntries.size()); }
  const std::vector<TEntry>& Entries() const { return FEntries; }

  // The class of the first entry with this code, or nullptr.
  const TClassInfo* FindClass(uint16_t code) const;
  // The code of the first entry whose class is exactly aClass (a subclass does not match its
  // parent's entry); false when there is none.
  bool FindCode(const TClassInfo& aClass, uint16_t& code) const;

 private:
  std::vector<TEntry> FEntries;
};

// A family's registration function (RegisterEngineClasses, RegisterHostClasses, ...).
using TRegisterFamily = void (*)(TTypeRegistry& registry);

// A registry of the given families, registered in the order given.
TTypeRegistry ComposeRegistry(std::initializer_list<TRegisterFamily> families);

}  // namespace lumet
