/*
 * Translates install progress and stored-print figures into the values reported to a host.
 */
#include "printerside/printer_state.h"

namespace lumet {

TPrinter_Status InstallStatusToPrinterStatus(TInstallStatus state) {
  switch (state) {
    case IS_NONE: return PS_READY;
    case IS_START: return PS_BUSY;
    case IS_SCRIPTS: return PS_INSTALLSCRIPT;
    case IS_DISPLAYS: return PS_INSTALLDISPLAY;
    case IS_FIRMWARE: return PS_INSTALLFIRMWARE;
    case IS_PROGRAM: return PS_RESTART;
  }
  // Reached only by a value outside the enumerators, which then reads as busy rather than ready.
  return PS_BUSY;
}

void CopyStoredPrints(const TStoredPrintMng& stored, TPrinterState& state) {
  state.MaxStoredFiles = MaxStoredFiles;
  state.FStoredPrints = static_cast<uint16_t>(stored.Count());
}

}  // namespace lumet
