/*
 * Copies job entries between the list and the status reply by index; state bytes are cast without
 * a range check, so unknown ones survive.
 */
#include "jobs/jobs_wire.h"

namespace lumet {

// Both loops index reply.Jobs up to MAXJOBSID, so unequal sizes would overrun it or skip entries.
static_assert(MAXJOBSID == static_cast<int>(STATUS_JOB_ENTRIES),
              "both ends hold as many jobs as the status reply carries");

void WriteStatusReply(TPackDriver& driver, uint8_t status, const TJobsIdMng& jobs) {
  TStatusReply reply;
  reply.Status = status;
  for (int i = 0; i < MAXJOBSID; ++i) {
    const TJobIdItem item = i < jobs.Count() ? jobs.Item(i) : TJobIdItem{};
    reply.Jobs[static_cast<size_t>(i)] = {item.FUniqueID, item.FStatus};
  }
  WriteStatusReply(driver, reply);
}

uint8_t ReadStatusReply(TPackDriver& driver, TJobsIdMng& jobs) {
  const TStatusReply reply = ReadStatusReply(driver);
  for (int i = 0; i < MAXJOBSID; ++i) {
    const TStatusJobEntry& job = reply.Jobs[static_cast<size_t>(i)];
    jobs.SetItem(i, job.Id, static_cast<TJobIdStatus>(job.State));
  }
  return reply.Status;
}

}  // namespace lumet
