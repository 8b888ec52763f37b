// Job identifiers made by the command line. The printer's job list starts as [2, 1, 0], so
// those three never name a job; and a new job must not take the identifier of one the printer
// still lists, or following it would read the older job's state.
#pragma once

#include <cstdint>
#include <functional>

#include "jobs/jobs_id.h"

namespace lumet {

constexpr uint32_t FIRST_JOB_ID = 3;

// A 32-bit identifier from `random` that is at least FIRST_JOB_ID and not in `listed`.
uint32_t MakeJobId(const std::function<uint32_t()>& random, const TJobsIdMng& listed);

}  // namespace lumet
