/*
 * Holds the two lists that make up the host command family: the factories that build the
 * prototypes, and the classes entered in the type registry for streaming. The host module walks
 * the first list when it is constructed, while whoever composes a registry calls
 * RegisterHostClasses. The lists are separate, so a new command has to be added to both.
 */
#include "hostcmd/host_catalogue.h"

#include "engine/flow_control.h"
#include "engine/type_registry.h"
#include "hostcmd/status_commands.h"
#include "hostcmd/transfer_commands.h"

namespace lumet {

// The table is built on the first call and lives until the program ends, so the returned reference
// and the name pointers in its rows stay valid. Building it creates no commands: each row holds
// only the address of a NewHostCommand instance, which allocates a new object when it is called.
// The host module passes the display name as the command's name and keeps the row order in its
// prototype list, so moving a row changes that order and changing a text renames the command.
const std::vector<THostCatalogueRow>& HostCatalogue() {
  // One row per prototype, in creation order.
  static const std::vector<THostCatalogueRow> rows = {
      {"F_Do", &NewHostCommand<TCom_Prn_Do>},
      {"F_Remark", &NewHostCommand<TCom_Prn_Remark>},
      {"Printer_Get_ID", &NewHostCommand<TCom_Prn_GetID>},
      {"Printer_Get_Version", &NewHostCommand<TCom_Prn_GetVers>},
      {"Printer_Init_Transfer_img", &NewHostCommand<TCom_Prn_InitTransfer>},
      {"Printer_Transfer_img_data", &NewHostCommand<TCom_Prn_TransferChunk>},
      {"F_Do until_end_transfer_img_data", &NewHostCommand<TCom_Do_Until_SendImgData>},
      {"F_Do until_printer_ready", &NewHostCommand<TCom_Do_Until_Printer_Ready>},
      {"Printer_elaborate image", &NewHostCommand<TCom_Prn_ElaborateImage>},
      {"Printer_send config data", &NewHostCommand<TCom_Prn_SendConfigData>},
      {"Printer_exec script", &NewHostCommand<TCom_Prn_ExecScript>},
      {"F_Delay", &NewHostCommand<TCom_Prn_Delay>},
      {"U_Init Transfer file", &NewHostCommand<TCom_Prn_InitTransFile>},
      {"U_Transfer file data", &NewHostCommand<TCom_Prn_TransferFileChunk>},
      {"F_Do until end transfer file data", &NewHostCommand<TCom_Do_Until_EndSendFileData>},
      {"U_Transfer file finished", &NewHostCommand<TCom_Prn_TransferFileEnd>},
      {"U_Install update", &NewHostCommand<TCom_Prn_InstallUpdate>},
      {"U_Get printer status", &NewHostCommand<TCom_Prn_GetStatus>},
      {"T_Get remote directory init", &NewHostCommand<TCom_GetDirsFilesInit>},
      {"B_Balloon", &NewHostCommand<TCom_Balloon>},
      {"Printer_Start Print", &NewHostCommand<TCom_Prn_StartPrint>},
      {"Printer_Connect WI-FI", &NewHostCommand<TCom_Prn_WIFIConnect>},
      {"Printer_send extra parameters", &NewHostCommand<TCom_Prn_SetExtraParams>},
      {"Printer_get cartridge info", &NewHostCommand<TCom_Prn_GetCartInfo>},
      {"Printer_Translate Display", &NewHostCommand<TCom_DisplTrans>},
      {"Printer_get status", &NewHostCommand<TCom_Get_Printer_Status>},
      {"Printer_Exit if not ready", &NewHostCommand<TCom_Exit_If_Not_Ready>},
      {"Printer_send cartridges info", &NewHostCommand<TCom_SendCartInfos>},
  };
  return rows;
}

// Enters each class under the code in its own class description. The order differs from the
// catalogue without harm, because lookups go by code or by class. Calling this twice on one
// registry adds nothing, but a code already taken by another class throws. The 25 classes are the
// 28 rows less the three flow commands that the engine registers. A class that has a row but is
// registered nowhere can still be created as a prototype, yet FindClass finds nothing for its
// code.
void RegisterHostClasses(TTypeRegistry& r) {
  r.RegisterNewObject<TCom_Prn_InitTransfer>();
  r.RegisterNewObject<TCom_Prn_TransferChunk>();
  r.RegisterNewObject<TCom_Do_Until_SendImgData>();
  r.RegisterNewObject<TCom_Do_Until_Printer_Ready>();
  r.RegisterNewObject<TCom_Prn_ElaborateImage>();
  r.RegisterNewObject<TCom_Prn_InitTransFile>();
  r.RegisterNewObject<TCom_Prn_TransferFileChunk>();
  r.RegisterNewObject<TCom_Do_Until_EndSendFileData>();
  r.RegisterNewObject<TCom_Prn_TransferFileEnd>();
  r.RegisterNewObject<TCom_Prn_InstallUpdate>();
  r.RegisterNewObject<TCom_Prn_StartPrint>();
  r.RegisterNewObject<TCom_Prn_GetID>();
  r.RegisterNewObject<TCom_Prn_GetVers>();
  r.RegisterNewObject<TCom_Prn_SendConfigData>();
  r.RegisterNewObject<TCom_Prn_ExecScript>();
  r.RegisterNewObject<TCom_Prn_GetStatus>();
  r.RegisterNewObject<TCom_GetDirsFilesInit>();
  r.RegisterNewObject<TCom_Balloon>();
  r.RegisterNewObject<TCom_Prn_WIFIConnect>();
  r.RegisterNewObject<TCom_Prn_SetExtraParams>();
  r.RegisterNewObject<TCom_Prn_GetCartInfo>();
  r.RegisterNewObject<TCom_DisplTrans>();
  r.RegisterNewObject<TCom_Get_Printer_Status>();
  r.RegisterNewObject<TCom_Exit_If_Not_Ready>();
  r.RegisterNewObject<TCom_SendCartInfos>();
}

}  // namespace lumet
