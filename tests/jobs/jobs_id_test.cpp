/*
 * Exercises a list that holds three job ids with a status each, newest first. Adding an unknown id
 * puts it in front and drops the last entry, while a known id changes nothing. Lookup goes by id
 * and hands out a pointer into the list, through which the tests also change a status; SetItem
 * goes by position instead.
 */
#include <gtest/gtest.h>

#include <vector>

#include "jobs/jobs_id.h"

namespace lumet::test {
namespace {

std::vector<uint32_t> Ids(const TJobsIdMng& m) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < m.Count(); ++i) ids.push_back(m.Item(i).FUniqueID);
  return ids;
}

TEST(JobsId, StartsWithTwoOneZeroAllReceiving) {
  TJobsIdMng m;
  EXPECT_EQ(Ids(m), (std::vector<uint32_t>{2, 1, 0}));
  for (int i = 0; i < m.Count(); ++i) EXPECT_EQ(m.Item(i).FStatus, JS_RECEIVING);
}

TEST(JobsId, NewestFirstAtMostThreeNoDuplicates) {
  struct Case {
    std::vector<uint32_t> added;
    std::vector<uint32_t> expected;
  };
  // The starting ids 2, 1 and 0 count as real entries, so adding 1 is a duplicate. The largest
  // 32-bit id is stored like any other.
  const Case cases[] = {
      {{}, {2, 1, 0}},
      {{7}, {7, 2, 1}},
      {{7, 8}, {8, 7, 2}},
      {{7, 8, 9, 10}, {10, 9, 8}},
      {{1}, {2, 1, 0}},           // known: nothing moves
      {{7, 7, 7}, {7, 2, 1}},     // added once
      {{7, 8, 7}, {8, 7, 2}},     // a known one keeps its place
      {{0xFFFFFFFFu}, {0xFFFFFFFFu, 2, 1}},
  };
  for (const Case& c : cases) {
    TJobsIdMng m;
    for (uint32_t id : c.added) m.Add(id);
    EXPECT_EQ(Ids(m), c.expected);
  }
}

TEST(JobsId, NewEntryIsReceivingAndOthersKeepTheirState) {
  TJobsIdMng m;
  m.GetUniqueID(2)->FStatus = JS_PRINTED;
  m.Add(42);
  EXPECT_EQ(m.Item(0).FStatus, JS_RECEIVING);
  EXPECT_EQ(m.GetUniqueID(2)->FStatus, JS_PRINTED);
  EXPECT_EQ(m.GetUniqueID(0), nullptr);  // dropped from the end
}

TEST(JobsId, GetUniqueIDFindsOrGivesNil) {
  TJobsIdMng m;
  m.Add(1234567);
  ASSERT_NE(m.GetUniqueID(1234567), nullptr);
  // Comparing addresses shows that the lookup returns the stored entry itself, not a copy.
  EXPECT_EQ(m.GetUniqueID(1234567), &m.Item(0));
  EXPECT_EQ(m.GetUniqueID(99), nullptr);
}

TEST(JobsId, SetItemOverwritesByPositionAndIgnoresOutsideIndices) {
  TJobsIdMng m;
  m.SetItem(1, 555, JS_FAIL);
  // Valid positions are 0 to 2, so 3 and -1 probe both sides.
  m.SetItem(3, 666, JS_PRINTED);
  m.SetItem(-1, 777, JS_PRINTED);
  EXPECT_EQ(Ids(m), (std::vector<uint32_t>{2, 555, 0}));
  EXPECT_EQ(m.Item(1).FStatus, JS_FAIL);
}

}  // namespace
}  // namespace lumet::test
