// Lists of objects that persist as one record: TCollection and the ordered TSortedCollection.
//
// Ownership: a collection owns its items (frees them in FreeItem, FreeAll, AtFree, Remove and
// its destructor) unless it was made non-owning (SetOwnsItems(false)), in which case it never
// frees anything. DeleteAll and AtDelete hand items back without freeing them. An item that a
// sorted collection refuses (a duplicate key where duplicates are not allowed) is not taken:
// Insert returns -1 and the item still belongs to the caller.
//
// Capacity: a value of its own, as created or as read from a stream, written back unchanged,
// so re-saving a loaded record reproduces its bytes. It only grows, when an insert finds the
// list full: by a quarter above 64, by 16 above 8, otherwise by 4. In memory, room is never
// reserved beyond what the items present (or the bytes left in a stream) can fill.
//
// Record: count (int32), capacity (int32, >= count), delta (int16, written as 16), then every
// item through Put. A record with a negative count, a capacity below the count or items of the
// wrong class fails the load.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/streamable.h"

namespace lumet {

class TCollection : public TStreamableObject {
  LUMET_CLASS(TCollection)
 public:
  explicit TCollection(int limit = 10);
  ~TCollection() override;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  // 10 after creation, 16 once stored; no other use.
  mutable int16_t Delta = 10;

  int Count() const { return FHasList ? static_cast<int>(FList.size()) : 0; }
  int Capacity() const { return FHasList ? FCapacity : 0; }
  bool HasList() const { return FHasList; }
  bool OwnsItems() const { return FOwnsItems; }
  void SetOwnsItems(bool owns) { FOwnsItems = owns; }

  // Item access (EListError without a list or for an index out of range).
  TExtendedObject* Get(int index) const;
  template <class T>
  T* GetAs(int index) const {
    return dynamic_cast<T*>(Get(index));
  }
  // Replaces the item at index (through InsertItem); the old one is not freed.
  void Put(int index, TExtendedObject* item);

  // Appends (creating the list if there is none) and returns the new index; -1 when the item
  // was refused (sorted collections), in which case the caller keeps it.
  virtual int Insert(TExtendedObject* item);
  void AtInsert(int index, TExtendedObject* item);
  virtual int IndexOf(const TExtendedObject* item) const;
  // Takes the item out and frees it.
  void Remove(TExtendedObject* item);
  // Takes the item at index out without freeing it and returns it.
  TExtendedObject* AtDelete(int index);
  // Empties the list without freeing the items.
  void DeleteAll();
  virtual void FreeItem(TExtendedObject* item);
  void AtFree(int index);
  void FreeAll();
  // Removes nil entries.
  void Pack();

  // FreeAll, then the list is gone (Count 0, item access fails) until the next Insert/Load.
  void ClearData() override;
  void Load(TObjectStream& stream) override;
  void Store(TObjectStream& stream) const override;

 protected:
  // The class every item read from a stream must have (or descend from).
  virtual const TClassInfo& ItemClass() const;
  virtual TExtendedObject* GetItem(TObjectStream& stream);
  virtual void PutItem(TObjectStream& stream, const TExtendedObject* item) const;
  // Hook applied to every item that enters; identity here.
  virtual TExtendedObject* InsertItem(TExtendedObject* item) { return item; }

  void CheckList() const;
  void CheckIndex(int index, int count) const;
  // Makes room for one more item by the growth rule above.
  void Grow();
  // The list with room for `limit` items (Delta := 10).
  void CreateList(int32_t limit);
  // Releases the items and the list; what ~TCollection and ClearData share.
  void ReleaseList();

  std::vector<TExtendedObject*> FList;
  int32_t FCapacity = 0;
  bool FHasList = false;
  bool FOwnsItems = true;
};

// Keys are whatever KeyOf returns for an item (the item itself by default) and Compare orders
// them (negative, 0, positive). With duplicates allowed, a new item goes before the equal ones
// already present.
class TSortedCollection : public TCollection {
  LUMET_CLASS(TSortedCollection)
 public:
  explicit TSortedCollection(int limit = 10);

  bool FDuplicates = true;
  bool FNotSorted = false;

  // Sorted insert; -1 (item not taken) for an existing key when duplicates are not allowed.
  int Insert(TExtendedObject* item) override;
  // Insertion sort in place; without duplicates the later items with an existing key are
  // freed (as FreeItem does). Nothing happens when FNotSorted.
  virtual void Sort();
  virtual int Compare(const void* key1, const void* key2) const = 0;
  virtual const void* KeyOf(const TExtendedObject* item) const { return item; }
  // Binary search: true when an equal key exists; index is where the key is or would go (the
  // first equal item with duplicates allowed).
  virtual bool Search(const void* key, int& index) const;

  void Load(TObjectStream& stream) override;
  void Store(TObjectStream& stream) const override;
};

}  // namespace lumet
