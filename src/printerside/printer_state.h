// The printer controller's own state as the host-command dispatcher sees it. On the machine
// these values sit in the controls of the controller's main form; here they are plain fields
// with the same names, so the dispatcher, the machine side and the tests share one object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jobs/stored_prints.h"
#include "protocol/host_wire.h"

namespace lumet {

// Installation in progress on the printer.
enum TInstallStatus : uint8_t {
  IS_NONE = 0,
  IS_START = 1,
  IS_SCRIPTS = 2,
  IS_DISPLAYS = 3,
  IS_FIRMWARE = 4,
  IS_PROGRAM = 5,
};

// The status a host must see for an installation state. Each state is mapped by name: the
// host reads 4 as scripts, 5 as display, 6 as firmware and 7 as restart, and the start of an
// installation is plain busy.
TPrinter_Status InstallStatusToPrinterStatus(TInstallStatus state);

struct TPrinterState {
  // --- identity and link ---
  std::string LFTDI_SerNo_;       // FTDI serial number of the USB link, as last told by a host
  std::string FDisplayModel;      // the touch display's model
  std::string FDisplaySerNo;      // and serial number
  bool FHasWifi = false;          // a Wi-Fi dongle is present
  bool FWifiCanBeAP = false;      // the Wi-Fi hardware can act as an access point
  uint32_t FLastUpdateVersion = 0;  // version of the newest update-history entry; 0 when none

  // --- global settings ---
  double EGlobRetAdj_ = 0.0;      // return adjustment of bidirectional printing (mm)
  double EGlobTimeToSleep = 0.0;  // minutes of inactivity before sleep
  bool CKSleepOnPowerBtn = false;
  double EGlobZHMax = 0.0;        // machine height
  double EGlobZHTagHeight = 0.0;  // item thickness used for the head height
  bool CKGlobUseUVLamp = false;
  bool FGlobUseUVLamp = false;
  double EGlobUVCurrent = 0.0;
  int32_t EGlobUVLeds = 0;
  double EGlobZUVTagOffs = 0.0;
  double EGlobVoltage = 0.0;      // cartridge firing voltage
  int32_t ECartImpulse = 0;       // firing pulse, THFirePulse index
  int32_t FCartImpulse = 0;
  bool CKGlobCartWarm = false;
  bool GlobCartWarm = false;
  double EGlobWarmTemp = 0.0;
  double FGlobWarmTemp = 0.0;
  int32_t EGlobNumCopies = 0;
  int32_t EGlobOverwrite = 0;
  double EGlobHTemplate = 0.0;

  // --- job flags ---
  bool FResetRetAdj = false;
  bool FStorePrint = false;
  std::string FStorePrintName;

  // --- sleep ---
  int32_t FTimeToSleep = 0;
  bool FUseSleep = false;
  bool FSleeping = false;

  // --- prints ---
  uint32_t FPrintsCounter = 0;
  uint16_t MaxStoredFiles = 0;
  uint16_t FStoredPrints = 0;  // prints stored at the printer now

  // --- display ---
  std::vector<std::string> FDisplayStrings;
  bool FTimedSendTranslationToDisplay = false;
  std::string ENextionCommand;

  // --- machine ---
  TInstallStatus FInstStat = IS_NONE;
  bool CKBusy = false;                // forces the reported status to busy
  bool FMachineRunsScript = false;    // the machine module is running a script
  std::string FMachineScriptName;     // ... and this is its name
};

// The stored prints' capacity and count into MaxStoredFiles and FStoredPrints.
void CopyStoredPrints(const TStoredPrintMng& stored, TPrinterState& state);

}  // namespace lumet
