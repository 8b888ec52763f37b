// The printer-side service as korvel carries it: a dispatcher manager with one client and no
// transport, and what the dispatcher acts on (korvel's machine hooks, the printer's state, the
// job identifiers and the image processor's stand-in).
#pragma once

#include <memory>

#include "jobs/jobs_id.h"
#include "printerside/image_proc_link.h"
#include "printerside/machine_hooks.h"
#include "printerside/mod_client.h"
#include "printerside/printer_state.h"

namespace lumet {

class TPrinterSideService {
 public:
  // sdValues, carOvr and stored may be nil; what is given must outlive the service.
  TPrinterSideService(Clock& clock, TSDValuesMng* sdValues, TCarOvrMng* carOvr, TLogFunc log,
                      TStoredPrintMng* stored = nullptr);
  TPrinterSideService(const TPrinterSideService&) = delete;
  TPrinterSideService& operator=(const TPrinterSideService&) = delete;

  TKorvelMachineHooks FHooks;
  TPrinterState FState;
  TJobsIdMng FJobsIdMng;
  TImageProcessorStandIn FImageProcessor;
  std::unique_ptr<TClientsMng> FClientsMng;  // made last: its environment points at the above
  TModClient* FModClient = nullptr;          // owned by FClientsMng
};

}  // namespace lumet
