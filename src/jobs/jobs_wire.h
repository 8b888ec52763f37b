// The job list as the status reply carries it: the printer writes its list into the reply, and
// a host overwrites its own copy from the reply by position.
#pragma once

#include <cstdint>

#include "jobs/jobs_id.h"
#include "protocol/host_wire.h"

namespace lumet {

// The status byte and the list's entries, newest first; entries the list lacks go out as 0.
void WriteStatusReply(TPackDriver& driver, uint8_t status, const TJobsIdMng& jobs);
// Reads the status byte and overwrites entry i of `jobs` with the i-th entry of the reply
// (a missing identifier or state reads as 0). Returns the status byte.
uint8_t ReadStatusReply(TPackDriver& driver, TJobsIdMng& jobs);

}  // namespace lumet
