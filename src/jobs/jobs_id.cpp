/*
 * Keeps the job list newest first in a fixed array. Add puts a new entry in front by shifting the
 * others back, while SetItem writes by position without looking for duplicates, so GetUniqueID
 * returns the newest match.
 */
#include "jobs/jobs_id.h"

#include <iterator>

namespace lumet {

std::string JobStateText(uint8_t state) {
  static const char* const names[] = {"receiving", "printing", "printed", "aborted", "failed"};
  if (state < std::size(names)) return names[state];
  return "state " + std::to_string(state);
}

TJobsIdMng::TJobsIdMng() {
  Add(0);
  Add(1);
  Add(2);
}

void TJobsIdMng::Add(uint32_t uniqueID) {
  if (GetUniqueID(uniqueID) != nullptr) return;
  const int kept = FCount < MAXJOBSID ? FCount : MAXJOBSID - 1;
  // Runs from the back so that each entry is copied before it is overwritten: with [2, 1, 0] held,
  // adding 3 gives kept = 2 and leaves [3, 2, 1].
  for (int i = kept; i > 0; --i) FJobs[static_cast<size_t>(i)] = FJobs[static_cast<size_t>(i - 1)];
  FJobs[0] = TJobIdItem{uniqueID, JS_RECEIVING};
  FCount = kept + 1;
}

TJobIdItem* TJobsIdMng::GetUniqueID(uint32_t uniqueID) {
  for (int i = 0; i < FCount; ++i) {
    if (FJobs[static_cast<size_t>(i)].FUniqueID == uniqueID) return &FJobs[static_cast<size_t>(i)];
  }
  return nullptr;
}

const TJobIdItem* TJobsIdMng::GetUniqueID(uint32_t uniqueID) const {
  return const_cast<TJobsIdMng*>(this)->GetUniqueID(uniqueID);
}

void TJobsIdMng::SetItem(int index, uint32_t uniqueID, TJobIdStatus status) {
  if (index < 0 || index >= MAXJOBSID) return;
  FJobs[static_cast<size_t>(index)] = TJobIdItem{uniqueID, status};
  if (index >= FCount) FCount = index + 1;
}

}  // namespace lumet
