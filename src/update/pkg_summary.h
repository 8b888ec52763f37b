// The compatibility check of a package against the printer it is meant for, and the report the
// Update page shows: for each item whether it fits the printer's machine, machine code,
// machine version and display, and whether the package may be installed at all.
//
// The rules: an item fits when its machine is the printer's (any machine when the printer runs
// its boot loader, MachineID "BootLdr"), the machine code lies in its code range, the machine
// version in its version range (not checked under the boot loader) and, for a display item, the
// printer's display model starts with the item's name (an empty name fits any model). A package
// whose MainVersion equals a LastUpdate that is not 0, or is below LastUpdate, is blocked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumet {

class TLangStrings;
class TPkgMng;

// The identity the printer reported.
struct TPkgPrinterIdentity {
  std::string MachineID;
  int64_t MachineCode = 0;
  int64_t MachineVersion = 0;
  int64_t LastUpdate = 0;  // MainVersion of the last package installed; 0 when none
  std::string DisplayModel;
};

struct TPkgSummary {
  std::vector<std::string> Lines;  // the summary memo, one entry a line
  int Count = 0;                   // items that fit
  bool Blocked = false;
  bool CanInstall = false;  // not blocked and at least one item fits
};

// Checks every item (setting its FReadyToInstall when it fits; firmware items are reset first)
// and writes the report with the language's strings.
TPkgSummary ShowPkgInstSummary(TPkgMng& package, const TPkgPrinterIdentity& printer,
                               const TLangStrings& strings);

}  // namespace lumet
