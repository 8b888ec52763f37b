/*
 * Redraws until an identifier is usable, so `random` must not keep repeating a refused one.
 */
#include "cli/job_id.h"

namespace lumet {

uint32_t MakeJobId(const std::function<uint32_t()>& random, const TJobsIdMng& listed) {
  for (;;) {
    const uint32_t id = random();
    if (id < FIRST_JOB_ID || listed.GetUniqueID(id) != nullptr) continue;
    return id;
  }
}

}  // namespace lumet
