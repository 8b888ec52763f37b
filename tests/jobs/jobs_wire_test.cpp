/*
 * Reads packed status replies into a job list and writes them back. A reply is one status byte,
 * which the reader returns, followed by an id and a status byte for each list position. Entries
 * are replaced by position, whatever ids the list held before.
 */
#include <gtest/gtest.h>

#include <string>

#include "host_pack_oracle.h"
#include "jobs/jobs_wire.h"
#include "platform/clock.h"
#include "test_support.h"
#include "wire.h"

namespace lumet::test {
namespace {

TEST(HostStatusIdentityPayload, StatusReplyOverwritesTheJobListByPosition) {
  ManualClock clock;
  TPackDriver d(clock);
  // 4000000000 is above the signed 32-bit maximum of 2147483647, so the id must stay unsigned on
  // its way through.
  SetReceived(d,
              HexBytes(PythonPack({"b:2", "d:4000000000", "b:1", "d:17", "b:2", "d:16", "b:4"})));
  TJobsIdMng jobs;
  EXPECT_EQ(ReadStatusReply(d, jobs), 2);
  EXPECT_EQ(jobs.Item(0).FUniqueID, 4000000000u);
  EXPECT_EQ(jobs.Item(0).FStatus, JS_PRINTING);
  EXPECT_EQ(jobs.Item(1).FUniqueID, 17u);
  EXPECT_EQ(jobs.Item(1).FStatus, JS_PRINTED);
  EXPECT_EQ(jobs.Item(2).FUniqueID, 16u);
  EXPECT_EQ(jobs.Item(2).FStatus, JS_FAIL);

  // The printer side writes what the host reads.
  TPackDriver w(clock);
  WriteStatusReply(w, 2, jobs);
  EXPECT_EQ(w.GetDataStr(), d.GetDataStr());
}

TEST(HostStatusIdentityPayload, StatusByteAloneClearsEveryEntry) {
  ManualClock clock;
  TPackDriver d(clock);
  SetReceived(d, HexBytes("01"));
  TJobsIdMng jobs;
  // A fresh list is already receiving, so one entry is changed first to make the reset visible.
  jobs.GetUniqueID(2)->FStatus = JS_PRINTED;
  EXPECT_EQ(ReadStatusReply(d, jobs), 1);
  for (int i = 0; i < jobs.Count(); ++i) {
    EXPECT_EQ(jobs.Item(i).FUniqueID, 0u);
    EXPECT_EQ(jobs.Item(i).FStatus, JS_RECEIVING);
  }
}

}  // namespace
}  // namespace lumet::test
