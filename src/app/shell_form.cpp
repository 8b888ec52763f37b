/*
 * Supplies the fixed data from which the script tab's identity controls and the tray menu are set
 * up. Both tables are built on first use and never change, so references and row pointers into
 * them stay valid until the program ends.
 */
#include "app/shell_form.h"

namespace lumet {

const std::array<TIdentityRow, 10>& IdentityTable() {
  static const std::array<TIdentityRow, 10> table{{
      {PT_GET_PRINTERID, ic_EPrinterID, TIdentityKind::Text, "EPrinterID", "Printer:"},
      {PT_GET_PRINTERVERSION, ic_EPrinterVers, TIdentityKind::Number, "EPrinterVers", "Version:"},
      {PT_GET_MACHINEID, ic_EMacID, TIdentityKind::Text, "EMacID", "Machine ID:"},
      {PT_GET_MACHINECODE, ic_EMacCode, TIdentityKind::Number, "EMacCode", "Machine Code:"},
      {PT_GET_MACHINEVERS, ic_EMacVers, TIdentityKind::Number, "EMacVers", "Machine Vers.:"},
      {PT_GET_LASTUPDATE, ic_ELastUpdate, TIdentityKind::Number, "ELastUpdate", "Last Update:"},
      {PT_GET_DISPLAYMODEL, ic_EDisplayModel, TIdentityKind::Text, "EDisplayModel",
       "Display model:"},
      {PT_GET_DISPLAYSERNO, ic_EDisplaySerNo, TIdentityKind::Text, "EDisplaySerNo",
       "Display Serial:"},
      {PR_GET_FTDISERNO, ic_ECommSerial, TIdentityKind::Text, "ECommSerial", "Comm. Serial:"},
      {PT_GET_HASWIFI, ic_CKHasWIFI, TIdentityKind::Check, "CKHasWIFI", "Has WI-FI dongle"},
  }};
  return table;
}

// Searches the table from the top; the result points into it and must not be freed.
const TIdentityRow* IdentityRowOf(TParamType type) {
  for (const TIdentityRow& row : IdentityTable()) {
    if (row.Type == type) return &row;
  }
  return nullptr;
}

// The hidden row still takes its place in the array, so a reader has to honour Visible itself.
const std::array<TTrayMenuRow, 3>& TrayMenuTable() {
  static const std::array<TTrayMenuRow, 3> table{{
      {TTrayMenuItem::Configuration, "Configuration", true},
      {TTrayMenuItem::ShowMainForm, "Show Main Form", false},
      {TTrayMenuItem::Exit, "Exit", true},
  }};
  return table;
}

}  // namespace lumet
