// Status, identity, settings and cartridge commands of the host family. Each is a prototype of
// the host catalogue; what they reach outside the link goes through the host module's
// FStatusLinks (hostcmd/status_links.h) and its FPrinterView.
//
// Log lines begin with the command's name. The Wi-Fi password never appears in one.
#pragma once

#include <cstdint>
#include <string>

#include "engine/declared_param.h"
#include "engine/flow_control.h"
#include "engine/mod_param.h"
#include "protocol/host_wire.h"

namespace lumet {

// The suffix "U_Get printer status" logs after its name: "=ready" .. "=restart" for 0..7,
// empty (no log line) for anything else.
std::string GetStatusLogSuffix(uint8_t status);

// "Printer_Get_ID" (1/" "): sends the FTDI serial the host sees; the reply fills ten result
// parameters and the printer tab's identity fields.
class TCom_Prn_GetID : public TComToPrinter {
  LUMET_CLASS(TCom_Prn_GetID)
 public:
  explicit TCom_Prn_GetID(std::string name = "Printer_Get_ID", TModule* module = nullptr,
                          TPackDriver* driver = nullptr);
  void DoExecute() override;
  void OnReply(TPackDriver* driver, const TPacket& packet) override;
  // FName + " - ID = " + the printer identifier.
  std::string GetDisplayName() override;

  TParam<TModParamString> FPrinterID{this, "PrinterID", "Printer ID", PT_GET_PRINTERID};
  TParam<TModParamInt> FPrinterVersion{this, "PrinterVersion", "Printer version",
                                       PT_GET_PRINTERVERSION};
  TParam<TModParamString> FMachineID{this, "MachineID", "Machine ID", PT_GET_MACHINEID};
  TParam<TModParamInt> FMachineCode{this, "MachineCode", "Machine Code", PT_GET_MACHINECODE};
  TParam<TModParamInt> FMachineVersion{this, "MachineVersion", "Machine Version",
                                       PT_GET_MACHINEVERS};
  TParam<TModParamInt> FLastUpdate{this, "LastUpdate", "Last update", PT_GET_LASTUPDATE};
  TParam<TModParamString> FDisplayModel{this, "DisplayModel", "Display model",
                                        PT_GET_DISPLAYMODEL};
  TParam<TModParamString> FDisplaySerNo{this, "DisplaySerNo", "Display Serial",
                                        PT_GET_DISPLAYSERNO};
  TParam<TModParamString> FFTDISerNo{this, "FTDISerNo", "FTDI Serial", PR_GET_FTDISERNO};
  // Script files carry "Has WI-FI" before "FTDI Serial".
  TParam<TModParamBool> FHasWiFi{this, "HasWiFi", "Has WI-FI", PT_GET_HASWIFI,
                                 StoredBefore(FFTDISerNo)};
};

// "Printer_Get_Version" (2/" "): the reply's first two bytes, most significant first.
class TCom_Prn_GetVers : public TComToPrinter {
  LUMET_CLASS(TCom_Prn_GetVers)
 public:
  explicit TCom_Prn_GetVers(std::string name = "Printer_Get_Version", TModule* module = nullptr,
                            TPackDriver* driver = nullptr);
  void DoExecute() override;
  void OnReply(TPackDriver* driver, const TPacket& packet) override;
  std::string GetDisplayName() override;

  // Its key is not "Version": the command record already uses that for its own version.
  TParam<TModParamInt> FVersion{this, "VersionNumber", "version number", PT_GET_PRINTERVERSION};
};

// "U_Get printer status" (4/"?", wait 1000): logs the status and raises the module's
// FOnPrinterUpdateStatus with it.
class TCom_Prn_GetStatus : public TComToPrinter {
  LUMET_CLASS(TCom_Prn_GetStatus)
 public:
  explicit TCom_Prn_GetStatus(std::string name = "U_Get printer status",
                              TModule* module = nullptr, TPackDriver* driver = nullptr);
  void DoExecute() override;
  void OnReply(TPackDriver* driver, const TPacket& packet) override;

  TParam<TModParamInt> FStatus{this, "Status", "Printer Status", PT_GET_PRINTERSTATUS};
};

// "Printer_get status" (4/"?"): the status and the three job entries to the printer tab.
class TCom_Get_Printer_Status : public TComToPrinter {
  LUMET_CLASS(TCom_Get_Printer_Status)
 public:
  explicit TCom_Get_Printer_Status(std::string name = "Printer_get status",
                                   TModule* module = nullptr, TPackDriver* driver = nullptr);
  void DoExecute() override;
  void OnReply(TPackDriver* driver, const TPacket& packet) override;

 protected:
  // Runs after the printer tab has the reply, before the command terminates.
  virtual void StatusReceived(uint8_t status) {}
};

// "Printer_Exit if not ready" (4/"?"): as "Printer_get status"; a status other than ready
// ends the running script after this command.
class TCom_Exit_If_Not_Ready : public TCom_Get_Printer_Status {
  LUMET_CLASS(TCom_Exit_If_Not_Ready)
 public:
  explicit TCom_Exit_If_Not_Ready(std::string name = "Printer_Exit if not ready",
                                  TModule* module = nullptr, TPackDriver* driver = nullptr);

 protected:
  void StatusReceived(uint8_t status) override;
};

// "Printer_send config data" (5/"!"): the 32 print settings of the job, or of the printer tab
// when no job is loaded.
class TCom_Prn_SendConfigData : public TComToPrinter {
  LUMET_CLASS(TCom_Prn_SendConfigData)
 public:
  explicit TCom_Prn_SendConfigData(std::string name = "Printer_send config data",
                                    TModule* module = nullptr, TPackDriver* driver = nullptr);
  void DoExecute() override;
  void OnReply(TPackDriver* driver, const TPacket& packet) override;
};

// "Printer_exec script" (6/"!"): the script name as the raw data block.
class TCom_Prn_ExecScript : public TComToPrinter {
  LUMET_CLASS(TCom_Prn_ExecScript)
 public:
  explicit TCom_Prn_ExecScript(std::string name = "Printer_exec script",
                               TModule* module = nullptr, TPackDriver* driver = nullptr);
  void DoExecute() override;
  void OnReply(TPackDriver* driver, const TPacket& packet) override;
  std::string GetDisplayName() override;

  TParam<TModParamString> FScriptName{this, "ScriptName", "scrip name", PT_EXECSCRIPTONPRINTER};
};

// "T_Get remote directory init" (9/"I", wait 1000): the remote directory as the raw block.
class TCom_GetDirsFilesInit : public TComToPrinter {
  LUMET_CLASS(TCom_GetDirsFilesInit)
 public:
  explicit TCom_GetDirsFilesInit(std::string name = "T_Get remote directory init",
                                 TModule* module = nullptr, TPackDriver* driver = nullptr);
  void DoExecute() override;
  void OnReply(TPackDriver* driver, const TPacket& packet) override;
};

// "B_Balloon" (host only): a message of the balloon table, or the text itself, as the tray
// balloon.
class TCom_Balloon : public TBaseCommand {
  LUMET_CLASS(TCom_Balloon)
 public:
  explicit TCom_Balloon(std::string name = "B_Balloon", TModule* module = nullptr,
                        TPackDriver* driver = nullptr);
  void DoExecute() override;
  std::string GetDisplayName() override;

  TParam<TModParamString> FText{this, "Text", "Text", PT_BALLOON};
};

// "Printer_Connect WI-FI" (11/" "): SSID, password and mode of the printer tab. The request is
// taken once per execution, so a re-send carries the same password although the tab's field
// was cleared after the first send; it is wiped when the command ends.
class TCom_Prn_WIFIConnect : public TComToPrinter {
  LUMET_CLASS(TCom_Prn_WIFIConnect)
 public:
  explicit TCom_Prn_WIFIConnect(std::string name = "Printer_Connect WI-FI",
                                TModule* module = nullptr, TPackDriver* driver = nullptr);
  ~TCom_Prn_WIFIConnect() override;
  void Execute() override;
  void DoExecute() override;
  void OnReply(TPackDriver* driver, const TPacket& packet) override;
  void DoCommandTerminated() override;
  void AbortCommand() override;

 private:
  void Wipe();
  TWiFiRequest FRequest;
  bool FHaveRequest = false;
  bool FPasswordCleared = false;
};

// "Printer_send extra parameters" (12/"!"): alignment (negated), sleep minutes, sleep flag.
class TCom_Prn_SetExtraParams : public TComToPrinter {
  LUMET_CLASS(TCom_Prn_SetExtraParams)
 public:
  explicit TCom_Prn_SetExtraParams(std::string name = "Printer_send extra parameters",
                                   TModule* module = nullptr, TPackDriver* driver = nullptr);
  void DoExecute() override;
  void OnReply(TPackDriver* driver, const TPacket& packet) override;
};

// "Printer_get cartridge info" (13/" "): a reply of more than 1000 bytes fills the printer
// tab's cartridge values.
class TCom_Prn_GetCartInfo : public TComToPrinter {
  LUMET_CLASS(TCom_Prn_GetCartInfo)
 public:
  explicit TCom_Prn_GetCartInfo(std::string name = "Printer_get cartridge info",
                                TModule* module = nullptr, TPackDriver* driver = nullptr);
  void DoExecute() override;
  void OnReply(TPackDriver* driver, const TPacket& packet) override;
};

// "Printer_Translate Display" (14/"!"): language strings 10000..10110.
class TCom_DisplTrans : public TComToPrinter {
  LUMET_CLASS(TCom_DisplTrans)
 public:
  explicit TCom_DisplTrans(std::string name = "Printer_Translate Display",
                           TModule* module = nullptr, TPackDriver* driver = nullptr);
  void DoExecute() override;
  void OnReply(TPackDriver* driver, const TPacket& packet) override;
};

// "Printer_send cartridges info" (15/"!"): the lines of "cinfo.cfg"; without the file the
// command ends at once and sends nothing.
class TCom_SendCartInfos : public TComToPrinter {
  LUMET_CLASS(TCom_SendCartInfos)
 public:
  explicit TCom_SendCartInfos(std::string name = "Printer_send cartridges info",
                              TModule* module = nullptr, TPackDriver* driver = nullptr);
  void Execute() override;
  void DoExecute() override;
  void OnReply(TPackDriver* driver, const TPacket& packet) override;
};

}  // namespace lumet
