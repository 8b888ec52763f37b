/*
 * Keeps lists of object pointers, frees them according to ownership, and writes and reads them as
 * one record. Additions pass through the InsertItem hook and frees through FreeItem, so subclasses
 * can change either step; FHasList tells an empty list from none at all. FCapacity is a number
 * kept for the record and is separate from the vector's real room. The sorted variant finds
 * positions by binary search, which holds only while the items stand in Compare order.
 */
#include "engine/collection.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "engine/object_stream.h"
#include "engine/stream_errors.h"

namespace lumet {

LUMET_DEFINE_CLASS(TCollection, TStreamableObject, 150)

TCollection::TCollection(int limit) { CreateList(limit); }

// Virtual calls made from here reach TCollection's own FreeItem, so a subclass that overrides it
// must release its items in its own destructor.
TCollection::~TCollection() { ReleaseList(); }

// Drops the pointers without freeing them, so a caller with items must release them first, as Load
// does through ClearData.
void TCollection::CreateList(int32_t limit) {
  FList.clear();
  FCapacity = limit > 0 ? limit : 0;
  FHasList = true;
  Delta = 10;
}

void TCollection::ReleaseList() {
  FreeAll();
  FList.clear();
  FList.shrink_to_fit();
  FCapacity = 0;
  FHasList = false;
}

void TCollection::CheckList() const {
  if (!FHasList) throw EListError("Flist=nil; errore in TCollection");
}

void TCollection::CheckIndex(int index, int count) const {
  if (index < 0 || index >= count) {
    throw EListError("List index (" + std::to_string(index) + ") out of bounds");
  }
}

void TCollection::Grow() {
  if (static_cast<int64_t>(FList.size()) < FCapacity) return;
  // Starting from 0 the capacity runs 4, 8, 12, 28, 44, 60, 76, 95; the sum is made in 64 bits and
  // capped at the int32 maximum.
  int64_t step = FCapacity > 64 ? FCapacity / 4 : FCapacity > 8 ? 16 : 4;
  const int64_t grown = std::min<int64_t>(int64_t{FCapacity} + step,
                                          std::numeric_limits<int32_t>::max());
  FCapacity = static_cast<int32_t>(grown);
}

TExtendedObject* TCollection::Get(int index) const {
  CheckList();
  CheckIndex(index, Count());
  return FList[static_cast<size_t>(index)];
}

void TCollection::Put(int index, TExtendedObject* item) {
  CheckList();
  CheckIndex(index, Count());
  if (item == nullptr) {
    throw ECollectionError(
        std::string("Attempt to insert a nil pointer ") + ClassName() + " in collection",
        CE_NIL_ITEM);
  }
  // The old pointer is overwritten; fetch it with Get beforehand if it still has to be freed.
  FList[static_cast<size_t>(index)] = InsertItem(item);
}

int TCollection::Insert(TExtendedObject* item) {
  const int index = Count();
  AtInsert(index, item);
  return index;
}

void TCollection::AtInsert(int index, TExtendedObject* item) {
  if (item == nullptr) {
    throw ECollectionError(
        std::string("Attempt to insert a nil pointer ") + ClassName() + " in collection",
        CE_NIL_ITEM);
  }
  if (!FHasList) CreateList(0);
  // Count() + 1 lets index equal Count(), which appends. Checking before Grow keeps a bad index
  // from raising the stored capacity.
  CheckIndex(index, Count() + 1);
  Grow();
  TExtendedObject* entering = InsertItem(item);
  FList.insert(FList.begin() + index, entering);
}

int TCollection::IndexOf(const TExtendedObject* item) const {
  if (!FHasList) return -1;
  const auto it = std::find(FList.begin(), FList.end(), item);
  return it == FList.end() ? -1 : static_cast<int>(it - FList.begin());
}

void TCollection::Remove(TExtendedObject* item) {
  const int index = IndexOf(item);
  if (index < 0) return;  // not ours: nothing to free
  // Erased before it is freed, so the list does not hold a dangling pointer while the item's
  // destructor runs.
  FList.erase(FList.begin() + index);
  FreeItem(item);
}

TExtendedObject* TCollection::AtDelete(int index) {
  CheckList();
  CheckIndex(index, Count());
  TExtendedObject* item = FList[static_cast<size_t>(index)];
  FList.erase(FList.begin() + index);
  return item;
}

void TCollection::DeleteAll() { FList.clear(); }

void TCollection::FreeItem(TExtendedObject* item) {
  if (FOwnsItems) delete item;
}

void TCollection::AtFree(int index) { FreeItem(AtDelete(index)); }

void TCollection::FreeAll() {
  std::vector<TExtendedObject*> items;
  // Swapping first means that an item destructor which looks at this collection finds it empty.
  // The list itself and its capacity remain.
  items.swap(FList);
  for (TExtendedObject* item : items) {
    if (item != nullptr) FreeItem(item);
  }
}

void TCollection::Pack() { FList.erase(std::remove(FList.begin(), FList.end(), nullptr), FList.end()); }

void TCollection::ClearData() {
  ReleaseList();
  TStreamableObject::ClearData();
}

const TClassInfo& TCollection::ItemClass() const { return TStreamableObject::StaticClass(); }

TExtendedObject* TCollection::GetItem(TObjectStream& stream) {
  return stream.Get(ItemClass()).release();
}

void TCollection::PutItem(TObjectStream& stream, const TExtendedObject* item) const {
  // A null item also fails this cast and is reported as "nil".
  const auto* streamable = dynamic_cast<const TStreamableObject*>(item);
  if (streamable == nullptr) {
    throw EObjectStream(std::string("Attempt to write unregistered class ") +
                            (item ? item->ClassName() : "nil") + " to stream",
                        OSE_WRITE_UNREGISTERED);
  }
  stream.Put(*streamable);
}

void TCollection::Load(TObjectStream& stream) {
  TStreamableObject::Load(stream);
  const int32_t count = stream.ReadLongInt();
  const int32_t capacity = stream.ReadLongInt();
  stream.ReadSmallInt();  // the stored delta; a new list starts at 10 again
  // Checked before ClearData, so a bad header such as count 5 with capacity 3 is rejected while
  // the present items are still in the list.
  if (count < 0 || capacity < count) {
    throw EObjectStream("Attempt to read a collection of " + std::to_string(count) +
                            " items with room for " + std::to_string(capacity) + " from stream",
                        OSE_BAD_COLLECTION);
  }
  ClearData();
  CreateList(capacity);
  // Every item takes at least its two-byte type code, so the bytes left bound the room worth
  // reserving whatever the record claims.
  const int64_t fillable = stream.Remaining() / 2;
  // With 1,000,000 items claimed and 200 bytes left, room for 100 is reserved.
  FList.reserve(static_cast<size_t>(std::min<int64_t>(count, fillable)));
  for (int32_t i = 0; i < count; ++i) {
    std::unique_ptr<TExtendedObject> item(GetItem(stream));
    // The qualified call bypasses the sorted Insert, which could refuse an item and whose flags
    // are not read until after the items. The unique_ptr keeps the item until it is in the list,
    // so a throw here does not leak it.
    TCollection::Insert(item.get());
    item.release();
  }
}

void TCollection::Store(TObjectStream& stream) const {
  TStreamableObject::Store(stream);
  const int32_t count = Count();
  stream.WriteLongInt(count);
  stream.WriteLongInt(FHasList ? std::max(FCapacity, count) : 0);
  Delta = 16;
  stream.WriteSmallInt(Delta);
  for (const TExtendedObject* item : FList) PutItem(stream, item);
}

LUMET_DEFINE_CLASS(TSortedCollection, TCollection, 250)

TSortedCollection::TSortedCollection(int limit) : TCollection(limit) {}

// With duplicates a hit keeps searching to the left: key 3 in 1, 3, 3, 5 hits index 1, then ends
// there as the first equal item. Without them, lo = mid ends the loop at the hit. A miss gives the
// insertion point: key 4 in 1, 3, 5 gives 2.
bool TSortedCollection::Search(const void* key, int& index) const {
  bool found = false;
  int lo = 0;
  int hi = Count() - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = Compare(KeyOf(FList[static_cast<size_t>(mid)]), key);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (!FDuplicates) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

int TSortedCollection::Insert(TExtendedObject* item) {
  if (FNotSorted) return TCollection::Insert(item);
  // Tested here as well as in AtInsert, because KeyOf receives the item first.
  if (item == nullptr) {
    throw ECollectionError(
        std::string("Attempt to insert a nil pointer ") + ClassName() + " in collection",
        CE_NIL_ITEM);
  }
  int index = 0;
  // Search must stand first: with FDuplicates in front, the short circuit would skip it and leave
  // index at 0.
  if (!Search(KeyOf(item), index) || FDuplicates) {
    AtInsert(index, item);
    return index;
  }
  return -1;
}

void TSortedCollection::Sort() {
  if (FNotSorted) return;
  // Nil entries must go before KeyOf and Compare see them.
  Pack();
  if (Count() < 2) return;
  std::vector<TExtendedObject*> items;
  items.swap(FList);
  FList.push_back(items[0]);
  // FList is the sorted part so far, which Search works on: 3, 1, 2 grows as 3, then 1, 3, then 1,
  // 2, 3. Equal items end up in reverse order, since a later one goes before those already placed.
  for (size_t i = 1; i < items.size(); ++i) {
    int index = 0;
    if (!Search(KeyOf(items[i]), index) || FDuplicates) {
      // Inserts directly rather than through AtInsert, so InsertItem is not applied twice and the
      // capacity stays as it was.
      FList.insert(FList.begin() + index, items[i]);
    } else {
      FreeItem(items[i]);
    }
  }
  Pack();
}

// The flags follow the items in the record, so this order must match Store. Nothing is sorted
// here: the items keep their stored order, and Search relies on it.
void TSortedCollection::Load(TObjectStream& stream) {
  TCollection::Load(stream);
  FDuplicates = stream.ReadBool();
  FNotSorted = stream.ReadBool();
}

void TSortedCollection::Store(TObjectStream& stream) const {
  TCollection::Store(stream);
  stream.WriteBool(FDuplicates);
  stream.WriteBool(FNotSorted);
}

}  // namespace lumet
