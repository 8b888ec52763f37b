// The whole program's registry: every family composed in the order that keeps each class's
// stored code.
#include "app/program_classes.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/collection.h"
#include "engine/object_stream.h"
#include "engine/type_registry.h"
#include "test_support.h"
#include "update/bios.h"

namespace lumet::test {
namespace {

TEST(TypeRegistry, CollectionReadsUnderEightyAndIsWrittenUnderOneHundredFifty) {
  const TTypeRegistry& r = ProgramTypeRegistry();
  ASSERT_GE(r.Count(), 2);
  EXPECT_EQ(r.Entries()[0].Code, 150);
  EXPECT_EQ(r.Entries()[0].Class, &TCollection::StaticClass());
  EXPECT_EQ(r.FindClass(80), &TCollection::StaticClass());

  TObjectStream in(test::FromHex("50 00  00 00 00 00  07 00 00 00  10 00"), r);
  auto c = in.Get<TCollection>();
  EXPECT_EQ(c->ClassType().Name, std::string("TCollection"));
  EXPECT_EQ(c->Capacity(), 7);

  TObjectStream out(r);
  out.Put(*c);
  EXPECT_EQ(test::ToHex(out.Bytes()), "96 00 00 00 00 00 07 00 00 00 10 00");
}

TEST(TypeRegistry, ProgramRegistryHoldsOnlyCreatableStreamableClasses) {
  const TTypeRegistry& r = ProgramTypeRegistry();
  EXPECT_LE(r.Count(), MAXTYPETOREGISTER);
  for (const auto& e : r.Entries()) {
    SCOPED_TRACE(e.Class->Name);
    EXPECT_TRUE(e.Class->IsStreamable());
    // Every class is written under its own code, which must be one of its entries.
    uint16_t first = 0;
    ASSERT_TRUE(r.FindCode(*e.Class, first));
    EXPECT_EQ(r.FindClass(e.Class->Code), e.Class);
    // Whatever can be read can be made.
    EXPECT_NE(e.Class->Factory, nullptr);
  }
  EXPECT_EQ(r.FindClass(250), nullptr);  // sorted collections are never streamed
}

TEST(TypeRegistry, ProgramRegistryHoldsTheUpdateFamily) {
  EXPECT_EQ(ProgramTypeRegistry().FindClass(1029), &TBios::StaticClass());
}

}  // namespace
}  // namespace lumet::test
