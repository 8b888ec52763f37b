/*
 * Checks where collections place items, who frees them, how capacity grows and which errors they
 * raise. Each test builds its own collection, fills it with heap items and compares stored
 * pointers, so the order among equal keys shows. TTestItem::Live counts living items across tests,
 * so ownership checks compare it with a value read at the start of the test or loop pass. A
 * collection that owns its items frees them when its scope ends, so those checks stand after the
 * closing brace.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/collection.h"
#include "engine/object_stream.h"
#include "stream_test_classes.h"
#include "test_support.h"

namespace lumet::test {
namespace {

// The pointers are borrowed from the collection and must not be used after it frees its items.
std::vector<TTestItem*> Items(const TCollection& c) {
  std::vector<TTestItem*> out;
  for (int i = 0; i < c.Count(); ++i) out.push_back(c.GetAs<TTestItem>(i));
  return out;
}

TEST(CollectionSorted, KeysFiveThreeFiveWithDuplicates) {
  TTestSorted c;
  auto* first5 = new TTestItem(5);
  auto* three = new TTestItem(3);
  auto* second5 = new TTestItem(5);
  EXPECT_EQ(c.Insert(first5), 0);
  // 3 goes in front of first5, giving 3, 5. The next 5 then lands at index 1 and pushes first5 to
  // index 2.
  EXPECT_EQ(c.Insert(three), 0);
  EXPECT_EQ(c.Insert(second5), 1);  // before the equal one already there
  EXPECT_EQ(Items(c), (std::vector<TTestItem*>{three, second5, first5}));

  int index = -1;
  // Search takes the address of a key, not of an item, so the key of first5 finds second5, which
  // stands earlier. On a miss, index is the insertion point: 1 for key 4, 3 (the count) for key 6,
  // 0 for key 1.
  EXPECT_TRUE(c.Search(&first5->FValue, index));
  EXPECT_EQ(index, 1);  // the first equal item
  const int32_t four = 4, six = 6, one = 1;
  EXPECT_FALSE(c.Search(&four, index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(c.Search(&six, index));
  EXPECT_EQ(index, 3);
  EXPECT_FALSE(c.Search(&one, index));
  EXPECT_EQ(index, 0);
}

TEST(CollectionSorted, KeysFiveThreeFiveWithoutDuplicatesHandsTheRefusedItemBack) {
  const int live = TTestItem::Live;
  {
    TTestSorted c;
    c.FDuplicates = false;
    auto* first5 = new TTestItem(5);
    auto* three = new TTestItem(3);
    // A refused item stays with the caller, so a unique_ptr holds it and only get() is passed.
    auto second5 = std::make_unique<TTestItem>(5);
    EXPECT_EQ(c.Insert(first5), 0);
    EXPECT_EQ(c.Insert(three), 0);
    EXPECT_EQ(c.Insert(second5.get()), -1);  // not taken, still ours (freed by unique_ptr)
    EXPECT_EQ(Items(c), (std::vector<TTestItem*>{three, first5}));
    int index = -1;
    EXPECT_TRUE(c.Search(&first5->FValue, index));
    EXPECT_EQ(index, 1);
    // IndexOf goes by object, not by key: an item with key 5 is in the list, but it is first5.
    EXPECT_EQ(c.IndexOf(second5.get()), -1);
  }
  EXPECT_EQ(TTestItem::Live, live);
}

TEST(CollectionSorted, SortKeepsTheInsertionOrderRule) {
  for (const bool duplicates : {true, false}) {
    SCOPED_TRACE(duplicates ? "duplicates" : "no duplicates");
    const int live = TTestItem::Live;
    TTestSorted c;
    // Must be set before the inserts, or each item would go straight to its sorted place.
    c.FNotSorted = true;  // appends as they come
    auto* a5 = new TTestItem(5);
    auto* b3 = new TTestItem(3);
    auto* c5 = new TTestItem(5);
    auto* d1 = new TTestItem(1);
    for (auto* item : {a5, b3, c5, d1}) c.Insert(item);
    EXPECT_EQ(Items(c), (std::vector<TTestItem*>{a5, b3, c5, d1}));
    c.Sort();  // does nothing while FNotSorted
    EXPECT_EQ(Items(c), (std::vector<TTestItem*>{a5, b3, c5, d1}));

    c.FNotSorted = false;
    c.FDuplicates = duplicates;
    // Sorting has to give the same order as sorted inserts would. The later c5 therefore ends up
    // before a5, which a stable sort would not do.
    c.Sort();
    if (duplicates) {
      EXPECT_EQ(Items(c), (std::vector<TTestItem*>{d1, b3, c5, a5}));
      EXPECT_EQ(TTestItem::Live, live + 4);
    } else {
      // The later item with an existing key is freed.
      EXPECT_EQ(Items(c), (std::vector<TTestItem*>{d1, b3, a5}));
      // c5 is the freed one, so its pointer must not be followed from here on.
      EXPECT_EQ(TTestItem::Live, live + 3);
    }
  }
}

TEST(CollectionSorted, FlagsFollowTheCollectionRecord) {
  const TTypeRegistry& r = test::TestRegistry();
  TTestSorted c;
  c.FDuplicates = false;
  // Inserted as b, a, so the expected record with "a" first also shows that items are stored in
  // sorted order.
  c.Insert(new TTestItem(2, "b"));
  c.Insert(new TTestItem(1, "a"));
  TObjectStream s(r);
  s.Put(c);
  const std::string expected =
      "34 75 02 00 00 00 0A 00 00 00 10 00 "        // 30004, count 2, capacity 10, 16
      "31 75 01 00 00 00 01 00 61 00 "              // item 1 "a"
      "31 75 02 00 00 00 01 00 62 00 "              // item 2 "b"
      "00 00";                                      // no duplicates, sorted
  EXPECT_EQ(test::ToHex(s.Bytes()), test::ToHex(test::FromHex(expected)));
  s.SetPosition(0);
  auto back = s.Get<TTestSorted>();
  EXPECT_FALSE(back->FDuplicates);
  EXPECT_FALSE(back->FNotSorted);
  ASSERT_EQ(back->Count(), 2);
  EXPECT_EQ(back->At(0)->FText, "a");
  EXPECT_EQ(back->At(1)->FText, "b");
}

TEST(Collection, ItemAccessAndFaultTexts) {
  TCollection c(3);
  auto* a = new TTestItem(1);
  auto* b = new TTestItem(2);
  EXPECT_EQ(c.Insert(a), 0);
  EXPECT_EQ(c.Insert(b), 1);
  EXPECT_EQ(c.Get(1), b);
  EXPECT_EQ(c.IndexOf(b), 1);
  EXPECT_EQ(c.IndexOf(nullptr), -1);

  try {
    c.Insert(nullptr);
    ADD_FAILURE() << "nil accepted";
  } catch (const ECollectionError& e) {
    EXPECT_STREQ(e.what(), "Attempt to insert a nil pointer TCollection in collection");
    EXPECT_EQ(e.FErrorCode, CE_NIL_ITEM);
  }
  TTestSorted sorted;
  try {
    sorted.Insert(nullptr);
    ADD_FAILURE() << "nil accepted";
  } catch (const ECollectionError& e) {
    EXPECT_STREQ(e.what(), "Attempt to insert a nil pointer TTestSorted in collection");
  }
  // Index 0 is valid, so only the nil item can be the cause. Bad indexes raise EListError instead.
  EXPECT_THROW(c.AtInsert(0, nullptr), ECollectionError);
  EXPECT_THROW(c.Put(0, nullptr), ECollectionError);
  // With two items the valid indexes are 0 and 1, so 2 is the first one past the end.
  EXPECT_THROW(c.Get(2), EListError);
  EXPECT_THROW(c.Get(-1), EListError);
  auto stray = std::make_unique<TTestItem>(0);
  EXPECT_THROW(c.AtInsert(4, stray.get()), EListError);  // not taken: still ours
  EXPECT_EQ(c.Count(), 2);

  c.ClearData();  // no list any more
  EXPECT_EQ(c.Count(), 0);
  EXPECT_EQ(c.IndexOf(a), -1);
  // The unary plus turns both lambdas into plain function pointers, giving the list one element
  // type. Put gets a nil item and still reports the absent list, so that check comes first.
  for (auto access : {+[](TCollection& x) { x.Get(0); },
                      +[](TCollection& x) { x.Put(0, nullptr); }}) {
    try {
      access(c);
      ADD_FAILURE() << "access without a list";
    } catch (const EListError& e) {
      EXPECT_STREQ(e.what(), "Flist=nil; errore in TCollection");
    }
  }
  EXPECT_EQ(c.Insert(new TTestItem(3)), 0);  // Insert makes a new list
  EXPECT_EQ(c.Count(), 1);
}

TEST(Collection, OwnershipOfItems) {
  const int live = TTestItem::Live;
  {
    TCollection owning(4);
    auto* a = new TTestItem(1);
    auto* b = new TTestItem(2);
    auto* c = new TTestItem(3);
    auto* d = new TTestItem(4);
    for (auto* item : {a, b, c, d}) owning.Insert(item);
    owning.Remove(b);  // freed
    EXPECT_EQ(TTestItem::Live, live + 3);
    owning.AtFree(0);  // a freed
    EXPECT_EQ(TTestItem::Live, live + 2);
    // AtDelete unlinks without freeing and hands the item to the caller. After b and a are gone,
    // index 0 is c.
    std::unique_ptr<TExtendedObject> taken(owning.AtDelete(0));  // c back to us
    EXPECT_EQ(taken.get(), c);
    EXPECT_EQ(owning.Count(), 1);
    TTestItem outsider(9);
    // The outsider lives on the stack, so freeing it here would be an error.
    owning.Remove(&outsider);  // not in the list: left alone
    EXPECT_EQ(owning.Count(), 1);
    // d goes with the collection.
  }
  EXPECT_EQ(TTestItem::Live, live);

  TTestItem x(1), y(2);
  {
    TCollection view(2);
    // Needed before any free call, because x and y are stack objects that must not be deleted.
    view.SetOwnsItems(false);
    view.Insert(&x);
    view.Insert(&y);
    view.AtFree(0);  // a view frees nothing
    view.FreeAll();
    EXPECT_EQ(view.Count(), 0);
    // Leaves one item inside so that the destructor of a non-owning collection is covered too.
    view.Insert(&x);
  }
  EXPECT_EQ(TTestItem::Live, live + 2);

  {
    TCollection owning(2);
    auto* z = new TTestItem(3);
    owning.Insert(z);
    owning.DeleteAll();  // emptied without freeing
    EXPECT_EQ(TTestItem::Live, live + 3);
    delete z;
  }
  EXPECT_EQ(TTestItem::Live, live + 2);
}

TEST(Collection, CapacityGrowsByTheDocumentedRule) {
  // The rows fit steps of 4 up to 8, 16 up to 64, and a quarter of the size beyond: 100 grows by
  // 25 to 125, and 65 by 65 / 4 = 16 to 81.
  const struct {
    int limit;
    int grown;
  } cases[] = {{0, 4}, {3, 7}, {8, 12}, {9, 25}, {64, 80}, {65, 81}, {100, 125}};
  for (const auto& c : cases) {
    TCollection list(c.limit);
    // Filling to exactly the limit must not grow the list; only the next insert does.
    for (int i = 0; i < c.limit; ++i) list.Insert(new TTestItem(i));
    EXPECT_EQ(list.Capacity(), c.limit);
    list.Insert(new TTestItem(-1));
    EXPECT_EQ(list.Capacity(), c.grown) << "limit " << c.limit;
  }
  TCollection none(5);
  none.ClearData();
  none.Insert(new TTestItem(0));  // a new list starts empty and grows
  EXPECT_EQ(none.Capacity(), 4);
}

TEST(Collection, PackRemovesOnlyNilEntries) {
  // A subclass may put nil entries where its hook turns an item away.
  class TDropOdd : public TCollection {
   protected:
    // The hook owns the item it turns away, so it deletes it before returning nil.
    TExtendedObject* InsertItem(TExtendedObject* item) override {
      if (static_cast<TTestItem*>(item)->FValue % 2 == 0) return item;
      delete item;
      return nullptr;
    }
  };
  TDropOdd c;
  for (int i = 0; i < 5; ++i) c.Insert(new TTestItem(i));
  // Values 1 and 3 became nil entries, which still count. Pack closes the gaps and leaves 0, 2, 4,
  // so index 2 holds 4.
  EXPECT_EQ(c.Count(), 5);
  c.Pack();
  ASSERT_EQ(c.Count(), 3);
  EXPECT_EQ(c.GetAs<TTestItem>(2)->FValue, 4);
}

}  // namespace
}  // namespace lumet::test
