#include "hostcmd/host_catalogue.h"

#include "engine/flow_control.h"
#include "hostcmd/transfer_commands.h"

namespace lumet {

const std::vector<THostCatalogueRow>& HostCatalogue() {
  // One row per prototype, in creation order; the commented rows are still to come.
  static const std::vector<THostCatalogueRow> rows = {
      {"F_Do", &NewHostCommand<TCom_Prn_Do>},
      {"F_Remark", &NewHostCommand<TCom_Prn_Remark>},
      // "Printer_Get_ID"
      // "Printer_Get_Version"
      {"Printer_Init_Transfer_img", &NewHostCommand<TCom_Prn_InitTransfer>},
      {"Printer_Transfer_img_data", &NewHostCommand<TCom_Prn_TransferChunk>},
      {"F_Do until_end_transfer_img_data", &NewHostCommand<TCom_Do_Until_SendImgData>},
      {"F_Do until_printer_ready", &NewHostCommand<TCom_Do_Until_Printer_Ready>},
      {"Printer_elaborate image", &NewHostCommand<TCom_Prn_ElaborateImage>},
      // "Printer_send config data"
      // "Printer_exec script"
      {"F_Delay", &NewHostCommand<TCom_Prn_Delay>},
      {"U_Init Transfer file", &NewHostCommand<TCom_Prn_InitTransFile>},
      {"U_Transfer file data", &NewHostCommand<TCom_Prn_TransferFileChunk>},
      {"F_Do until end transfer file data", &NewHostCommand<TCom_Do_Until_EndSendFileData>},
      {"U_Transfer file finished", &NewHostCommand<TCom_Prn_TransferFileEnd>},
      {"U_Install update", &NewHostCommand<TCom_Prn_InstallUpdate>},
      // "U_Get printer status"
      // "T_Get remote directory init"
      // "B_Balloon"
      {"Printer_Start Print", &NewHostCommand<TCom_Prn_StartPrint>},
      // "Printer_Connect WI-FI"
      // "Printer_send extra parameters"
      // "Printer_get cartridge info"
      // "Printer_Translate Display"
      // "Printer_get status"
      // "Printer_Exit if not ready"
      // "Printer_send cartridges info"
  };
  return rows;
}

}  // namespace lumet
