// The table of persisted classes: which class a 16-bit type code names when reading, which
// code a class is written under, and the record layout each command class shows in the script
// text form. Each family of classes fills a registry through its own Register...Classes
// function; a program composes the families it is made of, and tests make registries of just
// the families they exercise.
//
// Rules:
//   - the same class under the same code again is accepted and adds nothing;
//   - a class may have several codes (old files keep reading); it is written under its first;
//   - a code never names two classes;
//   - at most MAXTYPETOREGISTER entries.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/record_layout.h"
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

  // The items `aClass` stores after the command record, for the script text form. The class
  // must be registered already (EObjectStream otherwise), so a layout never describes a class
  // the registry cannot read; a second layout for the same class replaces the first.
  void SetRecordLayout(const TClassInfo& aClass, std::vector<TRecordItem> items);
  template <class C>
  void SetRecordLayout(std::vector<TRecordItem> items) {
    SetRecordLayout(C::StaticClass(), std::move(items));
  }
  // The layout of `aClass`: its own, else the nearest ancestor's (a subclass that adds nothing
  // shares its parent's record); empty for a command class without one, as TBaseCommand and
  // the family bases store nothing beyond the command record; nullptr for a class that is not
  // a command.
  const std::vector<TRecordItem>* FindRecordLayout(const TClassInfo& aClass) const;
  // The classes that have a layout of their own, in the order the layouts were set.
  std::vector<const TClassInfo*> LayoutClasses() const;

  int Count() const { return static_cast<int>(FEntries.size()); }
  const std::vector<TEntry>& Entries() const { return FEntries; }

  // The class of the first entry with this code, or nullptr.
  const TClassInfo* FindClass(uint16_t code) const;
  // The code of the first entry whose class is exactly aClass (a subclass does not match its
  // parent's entry); false when there is none.
  bool FindCode(const TClassInfo& aClass, uint16_t& code) const;

 private:
  struct TLayout {
    const TClassInfo* Class;
    std::vector<TRecordItem> Items;
  };
  std::vector<TEntry> FEntries;
  std::vector<TLayout> FLayouts;
};

}  // namespace lumet
