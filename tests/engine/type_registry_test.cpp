/*
 * Checks how a registry ties classes to the two-byte codes that open each streamed object, and how
 * streams use it in both directions. Registration is tried with refused, repeated and surplus
 * entries; then objects are written and read through empty, partial and full registries. Expected
 * faults run through ObjectStreamFault, which turns the exception into a text and a code to
 * compare. The checks after a fault matter as much as the fault: a refused call must leave no
 * entry and no bytes behind.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/collection.h"
#include "engine/object_stream.h"
#include "engine/type_registry.h"
#include "stream_test_classes.h"
#include "test_support.h"

namespace lumet::test {
namespace {

// Runs f and returns the EObjectStream it raised (its text and code); fails when none came.
std::pair<std::string, int32_t> ObjectStreamFault(const std::function<void()>& f) {
  // Only EObjectStream is caught; an exception of another type goes on to the test framework and
  // fails the test there.
  try {
    f();
  } catch (const EObjectStream& e) {
    return {e.what(), e.FErrorCode};
  }
  ADD_FAILURE() << "no EObjectStream raised";
  return {"", 0};
}

TEST(TypeRegistry, RegistrationFaultsCarryTheirTexts) {
  TTypeRegistry r;
  // Takes code 500, so that the last two rows of the table have something to collide with.
  r.RegisterObject<TTestItem>(500);
  const struct {
    const TClassInfo* cls;
    uint16_t code;
    const char* text;
    int32_t error;
  } cases[] = {
      {nullptr, 77, "Attempt to register a NIL class with registration code 77", OSE_REGISTER_NIL},
      {&TTestItem::StaticClass(), 0, "Attempt to register TTestItem with registration code 0",
       OSE_REGISTER_ZERO},
      {&TObjectStream::StaticClass(), 12,
       "Attempt to register non streamable class TObjectStream with registration code 12",
       OSE_REGISTER_NOT_STREAMABLE},
      {&TExtendedObject::StaticClass(), 13,
       "Attempt to register non streamable class TExtendedObject with registration code 13",
       OSE_REGISTER_NOT_STREAMABLE},
      {&TTestOther::StaticClass(), 500,
       "Attempt to register TTestOther and TTestItem under the same registration code 500",
       OSE_REGISTER_DUPLICATE},
      // A subclass is another class: it cannot share its parent's code either.
      {&TTestSubItem::StaticClass(), 500,
       "Attempt to register TTestSubItem and TTestItem under the same registration code 500",
       OSE_REGISTER_DUPLICATE},
  };
  for (const auto& c : cases) {
    const auto [text, error] = ObjectStreamFault([&] { r.RegisterObject(c.cls, c.code); });
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(error, c.error) << c.text;
  }
  // Still the one entry from the start: none of the refused registrations was added.
  EXPECT_EQ(r.Count(), 1);
}

TEST(TypeRegistry, SameClassTwiceAddsNothingAndASecondCodeAddsAnEntry) {
  TTypeRegistry r;
  r.RegisterNewObject<TTestItem>();
  r.RegisterNewObject<TTestItem>();
  // 30001 is the class's own code, so this names the same pair as RegisterNewObject did and is
  // again a repeat.
  r.RegisterObject<TTestItem>(30001);
  EXPECT_EQ(r.Count(), 1);

  r.RegisterObject<TTestItem>(41);
  ASSERT_EQ(r.Count(), 2);
  EXPECT_EQ(r.FindClass(41), &TTestItem::StaticClass());
  EXPECT_EQ(r.FindClass(30001), &TTestItem::StaticClass());

  // Written under its first code; both codes read back as the class.
  TObjectStream s(r);
  s.Put(TTestItem(7));
  // 30001 is 0x7531, stored low byte first as 31 75. The code 41 was added later and does not
  // change how the class is written.
  EXPECT_EQ(test::ToHex(s.Bytes()).substr(0, 5), "31 75");  // 30001
  // 29 00 is code 41, followed by the value 7, an empty text and a cleared flag.
  TObjectStream old(test::FromHex("29 00  07 00 00 00  00 00  00"), r);  // code 41
  auto item = old.Get<TTestItem>();
  EXPECT_EQ(item->FValue, 7);
}

TEST(TypeRegistry, HoldsThreeHundredEntries) {
  TTypeRegistry r;
  // One class under 300 different codes is enough to fill the table, since entries are counted by
  // pair and not by class.
  for (int code = 1; code <= MAXTYPETOREGISTER; ++code) {
    r.RegisterObject<TTestItem>(static_cast<uint16_t>(code));
  }
  EXPECT_EQ(r.Count(), 300);
  // A repeat is still accepted when full: it adds nothing.
  r.RegisterObject<TTestItem>(300);
  const auto [text, error] = ObjectStreamFault([&] { r.RegisterObject<TTestOther>(301); });
  EXPECT_EQ(text, "Attempt to register over 200 types");
  EXPECT_EQ(error, OSE_REGISTER_FULL);
  EXPECT_EQ(r.Count(), 300);
  EXPECT_EQ(r.FindClass(301), nullptr);
}

TEST(TypeRegistry, EmptyRegistryRefusesToReadAndWrite) {
  const TTypeRegistry empty;
  TObjectStream w(empty);
  auto [wtext, werror] = ObjectStreamFault([&] { w.Put(TCollection(4)); });
  EXPECT_EQ(wtext, "Attempt to write to stream, but no registered classes");
  EXPECT_EQ(werror, OSE_WRITE_NO_TYPES);
  // The check comes before the first byte is written, so the stream stays empty.
  EXPECT_EQ(w.GetSize(), 0);

  // The bytes begin with code 150, yet the fault is OSE_READ_NO_TYPES and not
  // OSE_READ_UNREGISTERED: an empty registry is reported before the code is looked up.
  TObjectStream rd(test::FromHex("96 00 00 00 00 00 00 00 00 00 10 00"), empty);
  auto [rtext, rerror] =
      ObjectStreamFault([&] { rd.Get(TStreamableObject::StaticClass()); });
  EXPECT_EQ(rtext, "Attempt to read from stream, but no registered classes");
  EXPECT_EQ(rerror, OSE_READ_NO_TYPES);
}

TEST(TypeRegistry, UnregisteredClassesAndCodesFail) {
  TTypeRegistry r;
  r.RegisterNewObject<TTestItem>();

  // The parent's entry does not cover a subclass.
  TObjectStream w(r);
  auto [wtext, werror] = ObjectStreamFault([&] { w.Put(TTestSubItem(1)); });
  EXPECT_EQ(wtext, "Attempt to write unregistered class TTestSubItem to stream");
  EXPECT_EQ(werror, OSE_WRITE_UNREGISTERED);

  TObjectStream rd(test::FromHex("32 75 01 00 00 00 00 00 00 00 00"), r);  // 30002
  auto [rtext, rerror] = ObjectStreamFault([&] { rd.Get<TTestItem>(); });
  // The fault can give only the number 30002, because this registry has no class to name for it.
  EXPECT_EQ(rtext, "Attempt to read unregistered class 30002 from stream");
  EXPECT_EQ(rerror, OSE_READ_UNREGISTERED);
}

TEST(TypeRegistry, GetAcceptsTheExpectedClassAndItsDescendantsOnly) {
  const TTypeRegistry& r = test::TestRegistry();
  TObjectStream s(r);
  TTestSubItem sub(5);
  sub.FExtra = 9;
  s.Put(sub);
  // Taken while sub is alive, so sub is part of the count to return to.
  const int live = TTestItem::Live;

  // A base class as the expectation takes the subclass.
  s.SetPosition(0);
  std::unique_ptr<TTestItem> asBase = s.Get<TTestItem>();
  ASSERT_NE(dynamic_cast<TTestSubItem*>(asBase.get()), nullptr);
  EXPECT_EQ(static_cast<TTestSubItem*>(asBase.get())->FExtra, 9);
  // Frees the item that was read, or the final count would be one too high.
  asBase.reset();

  // A subclass as the expectation refuses its parent, and an unrelated class refuses both;
  // nothing is constructed on the way.
  TObjectStream parent(r);
  parent.Put(TTestItem(5));
  parent.SetPosition(0);
  auto [text, error] = ObjectStreamFault([&] { parent.Get<TTestSubItem>(); });
  EXPECT_EQ(text, "Attempt to read class TTestItem from stream where TTestSubItem is expected");
  EXPECT_EQ(error, OSE_READ_WRONG_TYPE);
  // Rewinds before each attempt, so that every read starts at the class code whatever the failed
  // one consumed.
  s.SetPosition(0);
  EXPECT_THROW(s.Get<TTestOther>(), EObjectStream);
  s.SetPosition(0);
  EXPECT_THROW(s.Get<TCollection>(), EObjectStream);
  EXPECT_EQ(TTestItem::Live, live);
}

}  // namespace
}  // namespace lumet::test
