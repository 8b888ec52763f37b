// Small persisted classes for the stream, registry and collection tests, and a registry that
// knows them besides the program's own classes.
#pragma once

#include <string>

#include "engine/collection.h"
#include "engine/engine_classes.h"
#include "engine/object_stream.h"
#include "engine/type_registry.h"

namespace lumet::test {

// A record with a number, a long string and a flag; counts live instances so tests can see
// what was freed.
class TTestItem : public TStreamableObject {
  LUMET_CLASS(TTestItem)
 public:
  TTestItem() { ++Live; }
  explicit TTestItem(int32_t value, std::string text = "", bool flag = false)
      : FValue(value), FText(std::move(text)), FFlag(flag) {
    ++Live;
  }
  // Virtual through the base, so an item freed through a base pointer or as a TTestSubItem is
  // counted down as well.
  ~TTestItem() override { --Live; }

  // Reads in the order Store writes. An item holding 7, no text and no flag is 07 00 00 00, then
  // the two-byte text length 00 00, then 00 for the flag.
  void Load(TObjectStream& s) override {
    TStreamableObject::Load(s);
    FValue = s.ReadLongInt();
    FText = s.ReadStrLong();
    FFlag = s.ReadBool();
  }
  void Store(TObjectStream& s) const override {
    TStreamableObject::Store(s);
    s.WriteLongInt(FValue);
    s.WriteStrLong(FText);
    s.WriteBool(FFlag);
  }

  int32_t FValue = 0;
  std::string FText;
  bool FFlag = false;
  // Shared by all tests in the program, so compare it with a value taken earlier in the same test.
  static inline int Live = 0;
};

// The static inside the function is built on first use, which also makes sure the parent's info
// exists before this one refers to it. RegisterNewObject takes the code 30001 from here.
inline const TClassInfo& TTestItem::StaticClass() {
  static const TClassInfo info("TTestItem", &TStreamableObject::StaticClass(), 30001,
                               TClassInfo::FactoryFor<TTestItem>());
  return info;
}

class TTestSubItem : public TTestItem {
  LUMET_CLASS(TTestSubItem)
 public:
  using TTestItem::TTestItem;
  // The parent's fields come first, so the extra word sits at the end of the record and a
  // TTestItem record is a prefix of this one.
  void Load(TObjectStream& s) override {
    TTestItem::Load(s);
    FExtra = s.ReadWord();
  }
  void Store(TObjectStream& s) const override {
    TTestItem::Store(s);
    s.WriteWord(FExtra);
  }
  uint16_t FExtra = 0;
};

// The link to TTestItem is what lets a read that expects a TTestItem accept this class.
inline const TClassInfo& TTestSubItem::StaticClass() {
  static const TClassInfo info("TTestSubItem", &TTestItem::StaticClass(), 30002,
                               TClassInfo::FactoryFor<TTestSubItem>());
  return info;
}

// Shares only the streamable base with TTestItem, so it serves as the wrong class in type checks.
class TTestOther : public TStreamableObject {
  LUMET_CLASS(TTestOther)
};

inline const TClassInfo& TTestOther::StaticClass() {
  static const TClassInfo info("TTestOther", &TStreamableObject::StaticClass(), 30003,
                               TClassInfo::FactoryFor<TTestOther>());
  return info;
}

// Ordered by FValue of TTestItem items.
class TTestSorted : public TSortedCollection {
  LUMET_CLASS(TTestSorted)
 public:
  TTestSorted() : TSortedCollection(10) {}
  // Receives the keys that KeyOf returns, not the items. It compares instead of subtracting
  // because the difference of two int32_t values can overflow, for example INT32_MIN minus 1.
  int Compare(const void* key1, const void* key2) const override {
    const int32_t a = *static_cast<const int32_t*>(key1);
    const int32_t b = *static_cast<const int32_t*>(key2);
    return a < b ? -1 : a > b ? 1 : 0;
  }
  // The pointer leads into the item itself, so it is valid only while the item lives. The cast is
  // unchecked: insert nothing but TTestItem and its descendants.
  const void* KeyOf(const TExtendedObject* item) const override {
    return &static_cast<const TTestItem*>(item)->FValue;
  }
  TTestItem* At(int i) const { return GetAs<TTestItem>(i); }
};

inline const TClassInfo& TTestSorted::StaticClass() {
  static const TClassInfo info("TTestSorted", &TSortedCollection::StaticClass(), 30004,
                               TClassInfo::FactoryFor<TTestSorted>());
  return info;
}

// A collection that accepts only TTestItem (and descendants) when it loads.
class TTestItemList : public TCollection {
  LUMET_CLASS(TTestItemList)
 protected:
  const TClassInfo& ItemClass() const override { return TTestItem::StaticClass(); }
};

inline const TClassInfo& TTestItemList::StaticClass() {
  static const TClassInfo info("TTestItemList", &TCollection::StaticClass(), 30005,
                               TClassInfo::FactoryFor<TTestItemList>());
  return info;
}

// The engine's classes and the ones above.
inline const TTypeRegistry& TestRegistry() {
  // Built once, on the first call, and const from then on. The codes 30001 to 30005 must stay
  // clear of the engine's, since registering a second class under a used code raises an error.
  static const TTypeRegistry registry = [] {
    TTypeRegistry r;
    RegisterEngineClasses(r);
    r.RegisterNewObject<TTestItem>();
    r.RegisterNewObject<TTestSubItem>();
    r.RegisterNewObject<TTestOther>();
    r.RegisterNewObject<TTestSorted>();
    r.RegisterNewObject<TTestItemList>();
    return r;
  }();
  return registry;
}

}  // namespace lumet::test
