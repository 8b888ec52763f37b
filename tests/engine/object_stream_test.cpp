#include <gtest/gtest.h>

#include "engine/collection.h"
#include "engine/object_stream.h"
#include "test_support.h"

namespace lumet {
namespace {

TEST(ObjStream, EmptyCollectionRoundTrip) {
  TCollection c(100);
  TObjectStream s;
  s.Put(c);
  EXPECT_EQ(test::ToHex(s.Bytes()), "96 00 00 00 00 00 64 00 00 00 10 00");
  s.SetPosition(0);
  auto back = s.Get<TCollection>();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Capacity(), 100);
}

}  // namespace
}  // namespace lumet
