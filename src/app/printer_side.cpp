/*
 * Wires the printer-side state, hooks and job identifiers into one dispatcher environment and
 * creates its single client.
 */
#include "app/printer_side.h"

namespace lumet {

TPrinterSideService::TPrinterSideService(Clock& clock, TSDValuesMng* sdValues, TCarOvrMng* carOvr,
                                         TLogFunc log, TStoredPrintMng* stored) {
  TModClientEnv env;
  env.State = &FState;
  env.Hooks = &FHooks;
  env.ImgProc = &FImageProcessor;
  env.JobsIdMng = &FJobsIdMng;
  env.SDValues = sdValues;
  env.CarOvr = carOvr;
  env.StoredPrints = stored;
  env.clock = &clock;
  env.OnLog = std::move(log);
  // The environment holds pointers to this object's members, which outlive the manager because it
  // is declared after them.
  FClientsMng = std::make_unique<TClientsMng>(std::move(env));
  FModClient = FClientsMng->AddClient();
}

}  // namespace lumet
