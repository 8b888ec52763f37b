// Any payload through every reader of the host's reply and request layouts, then the readers'
// results written back: nothing may read or write outside the packet.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hostcmd/status_commands.h"
#include "jobs/jobs_id.h"
#include "jobs/jobs_wire.h"
#include "platform/clock.h"
#include "protocol/host_wire.h"
#include "protocol/pack_driver.h"

// Loads the input into one driver as packet data and lets each reader parse those same bytes as
// its own layout, moving the read index back to the start between most of them. What the readers
// return is kept and then written, one layout at a time, into a second driver that is cleared
// before each write. No result is compared, so a run can only fail by a fault inside the calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumet::ManualClock clock;
  lumet::TPackDriver drv(clock);
  drv.SetDataStr(std::string_view(reinterpret_cast<const char*>(data), size));
  // A payload the driver reports as overflowed ends the run before any reader sees it.
  if (drv.Overflowed()) return 0;

  drv.ResetReadIdx();
  const lumet::TPrinterIdentity identity = lumet::ReadIdentityReply(drv);
  drv.ResetReadIdx();
  (void)lumet::ReadIdentityRequest(drv);
  (void)lumet::ReadVersionReply(drv);
  drv.ResetReadIdx();
  // Filled by the status reader and handed to WriteStatusReply below together with the status
  // byte.
  lumet::TJobsIdMng jobs;
  const uint8_t status = lumet::ReadStatusReply(drv, jobs);
  (void)lumet::GetStatusLogSuffix(status);
  drv.ResetReadIdx();
  const lumet::TConfigData config = lumet::ReadConfigData(drv);
  drv.ResetReadIdx();
  const lumet::TWiFiRequest wifi = lumet::ReadWiFiRequest(drv);
  drv.ResetReadIdx();
  const lumet::TExtraParams extra = lumet::ReadExtraParams(drv);
  drv.ResetReadIdx();
  const auto texts = lumet::ReadTextsFromData(drv);
  drv.ResetReadIdx();
  const lumet::TImageTransferInit image = lumet::ReadImageTransferInit(drv);
  drv.ResetReadIdx();
  lumet::TFileTransferInit file;
  const bool haveFile = lumet::ReadFileTransferInit(drv, file);
  drv.ResetReadIdx();
  lumet::TTransferChunkView chunk;
  const bool haveChunk = lumet::ReadTransferChunk(drv, chunk);
  (void)lumet::ReadNameRequest(drv);

  lumet::TPackDriver out(clock);
  out.ResetData();
  lumet::WriteIdentityReply(out, identity);
  out.ResetData();
  lumet::WriteStatusReply(out, status, jobs);
  out.ResetData();
  lumet::WriteConfigData(out, config);
  out.ResetData();
  lumet::WriteWiFiRequest(out, wifi);
  out.ResetData();
  lumet::WriteExtraParams(out, extra);
  out.ResetData();
  lumet::AddTextsInData(out, texts);
  out.ResetData();
  lumet::WriteImageTransferInit(out, image);
  out.ResetData();
  // The file and chunk readers can refuse the payload, so their results are written only when they
  // returned true.
  if (haveFile) lumet::WriteFileTransferInit(out, file);
  out.ResetData();
  if (haveChunk) lumet::WriteTransferChunk(out, chunk.ChunkNum, chunk.Data, chunk.Count);
  return 0;
}
