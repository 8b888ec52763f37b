/*
 * Implements script commands that exchange identity, status, settings, Wi-Fi, text and cartridge
 * data with the printer, plus a balloon message that stays on the host. For the printer commands,
 * DoExecute fills the packet driver and transmits, and OnReply later handles the answer and ends
 * the command. Log lines, parameter values and tab calls run hooks that may end or free the
 * command, which is why LogStillActive, ApplyValues and TCommandGuard decide whether a method may
 * go on. Outside objects are reached through the host module and may be absent.
 */
#include "hostcmd/status_commands.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "config/prn_conf.h"
#include "config/sd_values.h"
#include "engine/comm_script.h"
#include "hostcmd/host_module.h"
#include "hostcmd/prn_conf_payload.h"
#include "hostcmd/status_links.h"

namespace lumet {

LUMET_DEFINE_CLASS(TCom_Prn_GetID, TComToPrinter, 14932)
LUMET_DEFINE_CLASS(TCom_Prn_GetVers, TComToPrinter, 14933)
LUMET_DEFINE_CLASS(TCom_Prn_SendConfigData, TComToPrinter, 14941)
LUMET_DEFINE_CLASS(TCom_Prn_ExecScript, TComToPrinter, 14942)
LUMET_DEFINE_CLASS(TCom_Prn_GetStatus, TComToPrinter, 14960)
LUMET_DEFINE_CLASS(TCom_GetDirsFilesInit, TComToPrinter, 14966)
LUMET_DEFINE_CLASS(TCom_Balloon, TBaseCommand, 14967)
LUMET_DEFINE_CLASS(TCom_Prn_WIFIConnect, TComToPrinter, 14972)
LUMET_DEFINE_CLASS(TCom_Prn_SetExtraParams, TComToPrinter, 14981)
LUMET_DEFINE_CLASS(TCom_Prn_GetCartInfo, TComToPrinter, 14986)
LUMET_DEFINE_CLASS(TCom_DisplTrans, TComToPrinter, 14988)
LUMET_DEFINE_CLASS(TCom_Get_Printer_Status, TComToPrinter, 14989)
LUMET_DEFINE_CLASS(TCom_Exit_If_Not_Ready, TCom_Get_Printer_Status, 14990)
LUMET_DEFINE_CLASS(TCom_SendCartInfos, TComToPrinter, 14991)

namespace {

// Null when the command has no host module. Otherwise the pointer refers to a member of that
// module, so it must not outlive it.
const THostStatusLinks* LinksOf(const TBaseCommand& command) {
  THostModule* host = HostModuleOf(command);
  return host != nullptr ? &host->FStatusLinks : nullptr;
}

THostPrinterTab* PrinterTabOf(const TBaseCommand& command) {
  const THostStatusLinks* links = LinksOf(command);
  return links != nullptr ? links->FPrinterTab : nullptr;
}

void LogMain(const TBaseCommand& command, const std::string& line) {
  const THostStatusLinks* links = LinksOf(command);
  if (links != nullptr && links->FNotifier != nullptr) links->FNotifier->LogMain(line);
}

// The common end of a reply: one log line, then the end of the command (unless the log hook
// already ended or freed it).
void EndWithLog(TBaseCommand& command, const std::string& line) {
  if (!flow::LogStillActive(command, line)) return;
  command.DoCommandTerminated();
}

// Resets the working data and sends nothing but the header.
void SendEmpty(TBaseCommand& command) {
  if (command.FPackDriver == nullptr) return;
  // Writers append at the current length, so data left from an earlier use of the driver would
  // otherwise go out with this request.
  command.FPackDriver->ResetData();
  command.TransmitPacket();
}

}  // namespace

std::string GetStatusLogSuffix(uint8_t status) {
  static const char* const kSuffix[] = {"=ready",          "=printing",       "=busy",
                                        "=proc image",     "=install script", "=update display",
                                        "=update firmware", "=restart"};
  if (status >= sizeof kSuffix / sizeof kSuffix[0]) return {};
  return kSuffix[status];
}

// ---------------------------------------------------------------------------------------------
// "Printer_Get_ID"

TCom_Prn_GetID::TCom_Prn_GetID(std::string name, TModule* module, TPackDriver* driver)
    : TComToPrinter(std::move(name), module, driver) {
  FCommandID = HC_GET_ID;
  FSubComID = SUB_NONE;
}

// Logs before it fills the driver, so a command that the log hook ends or frees writes no request.
// After a false result no member may be touched.
void TCom_Prn_GetID::DoExecute() {
  TComToPrinter::DoExecute();
  if (!flow::LogStillActive(*this, FName + " Start")) return;
  if (FPackDriver == nullptr) return;
  THostModule* host = HostModuleOf(*this);
  FPackDriver->ResetData();
  // Without a host module the request still goes out, with an empty serial number.
  WriteIdentityRequest(*FPackDriver, host != nullptr ? host->FFTDI_SerialNo : std::string());
  TransmitPacket();
}

void TCom_Prn_GetID::OnReply(TPackDriver* driver, const TPacket& packet) {
  driver->ResetReadIdx();
  const TPrinterIdentity id = ReadIdentityReply(*driver);
  // Each value set goes out through the parameter hook (the script tab's data panel).
  if (!ApplyValues(*this, FPrinterID, id.PrinterID, FPrinterVersion, id.PrinterVersion,
                   FMachineID, id.MachineID, FMachineCode, id.MachineCode, FMachineVersion,
                   id.MachineVersion, FLastUpdate, id.LastUpdate, FDisplayModel,
                   id.DisplayModel, FDisplaySerNo, id.DisplaySerNo, FFTDISerNo, id.FTDISerNo,
                   FHasWiFi, id.HasWiFi)) {
    return;
  }
  TCommandGuard guard(this);
  if (THostPrinterTab* tab = PrinterTabOf(*this)) {
    // The reported height becomes the configuration's FTowersHeight, which ConfigDataFromPrnConf
    // copies into the print settings. A reply that ends before the height gives 71.
    if (TPrnConf* conf = tab->GetPrnConf()) conf->FTowersHeight = id.MachineHeight;
    // The tab call may run code that ends, restarts or frees this command, so FName is used below
    // only if the guard still sees the same run.
    tab->SetIdentityFields(TabIdentityFromReply(id));
    if (!guard.SameRun()) return;
  }
  EndWithLog(*this, FName + " End - ID=" + id.PrinterID);
}

std::string TCom_Prn_GetID::GetDisplayName() {
  return FName + " - ID = " + FPrinterID->GetValue();
}

// ---------------------------------------------------------------------------------------------
// "Printer_Get_Version"

TCom_Prn_GetVers::TCom_Prn_GetVers(std::string name, TModule* module, TPackDriver* driver)
    : TComToPrinter(std::move(name), module, driver) {
  FCommandID = HC_GET_VERSION;
  FSubComID = SUB_NONE;
}

void TCom_Prn_GetVers::DoExecute() {
  TComToPrinter::DoExecute();
  if (!flow::LogStillActive(*this, FName + " Start")) return;
  SendEmpty(*this);
}

void TCom_Prn_GetVers::OnReply(TPackDriver* driver, const TPacket& packet) {
  // No ResetReadIdx is needed here: ReadVersionReply takes data bytes 0 and 1 directly and does
  // not use the read index.
  const uint16_t version = ReadVersionReply(*driver);
  if (!ApplyValues(*this, FVersion, version)) return;
  EndWithLog(*this, FName + " End - Vers=" + std::to_string(version));
}

std::string TCom_Prn_GetVers::GetDisplayName() {
  return FName + " = " + std::to_string(FVersion->GetValue());
}

// ---------------------------------------------------------------------------------------------
// "U_Get printer status"

TCom_Prn_GetStatus::TCom_Prn_GetStatus(std::string name, TModule* module, TPackDriver* driver)
    : TComToPrinter(std::move(name), module, driver) {
  FCommandID = HC_STATUS;
  FSubComID = SUB_QUERY;
  FTimeOutValue = 1000;
}

void TCom_Prn_GetStatus::DoExecute() {
  TComToPrinter::DoExecute();
  SendEmpty(*this);
}

void TCom_Prn_GetStatus::OnReply(TPackDriver* driver, const TPacket& packet) {
  driver->ResetReadIdx();
  // Takes just the first byte; the job entries after it are left to TCom_Get_Printer_Status, which
  // sends the same request.
  const uint8_t status = driver->GetByteFromData();
  if (!ApplyValues(*this, FStatus, status)) return;
  TCommandGuard guard(this);
  const std::string suffix = GetStatusLogSuffix(status);
  // An unknown status such as 8 has an empty suffix: it skips the log line but still reaches the
  // update hook.
  if (!suffix.empty() && !flow::LogStillActive(*this, FName + suffix)) return;
  THostModule* host = HostModuleOf(*this);
  if (host != nullptr && host->FOnPrinterUpdateStatus) {
    host->FOnPrinterUpdateStatus(this, status);
    if (!guard.SameRun()) return;
  }
  DoCommandTerminated();
}

// ---------------------------------------------------------------------------------------------
// "Printer_get status", "Printer_Exit if not ready"

TCom_Get_Printer_Status::TCom_Get_Printer_Status(std::string name, TModule* module,
                                                 TPackDriver* driver)
    : TComToPrinter(std::move(name), module, driver) {
  FCommandID = HC_STATUS;
  FSubComID = SUB_QUERY;
}

void TCom_Get_Printer_Status::DoExecute() {
  TComToPrinter::DoExecute();
  SendEmpty(*this);
}

void TCom_Get_Printer_Status::OnReply(TPackDriver* driver, const TPacket& packet) {
  driver->ResetReadIdx();
  const TStatusReply reply = ReadStatusReply(*driver);
  TCommandGuard guard(this);
  THostModule* host = HostModuleOf(*this);
  if (host != nullptr && host->FPrinterView != nullptr) {
    // Jobs are passed on by their position in the reply, then the status. The view may end the
    // command at each call, and the rest of the reply is then dropped.
    for (size_t i = 0; i < reply.Jobs.size(); ++i) {
      host->FPrinterView->SetJobIdStatus(static_cast<int>(i), reply.Jobs[i].Id,
                                         reply.Jobs[i].State);
      if (!guard.SameRun()) return;
    }
    host->FPrinterView->SetPrinterStatus(reply.Status);
    if (!guard.SameRun()) return;
  }
  // Runs before DoCommandTerminated because a derived command uses it to choose where the script
  // goes next. It is reached without a printer view too.
  StatusReceived(reply.Status);
  DoCommandTerminated();
}

TCom_Exit_If_Not_Ready::TCom_Exit_If_Not_Ready(std::string name, TModule* module,
                                               TPackDriver* driver)
    : TCom_Get_Printer_Status(std::move(name), module, driver) {}

void TCom_Exit_If_Not_Ready::StatusReceived(uint8_t status) {
  // Zero is the ready status; every other value, 1 to 255, ends the script, including those
  // without a name.
  if (status == 0) return;
  // The runner goes on after the last command: the script ends with this one.
  TCommScript* script = flow::RunningScript(*this);
  // In a script of five commands this jumps to index 4, and the runner then goes on past the end.
  // The test for an empty script avoids a jump to index -1.
  if (script != nullptr && script->Count() > 0) flow::JumpTo(*this, script->Count() - 1);
}

// ---------------------------------------------------------------------------------------------
// "Printer_send config data"

TCom_Prn_SendConfigData::TCom_Prn_SendConfigData(std::string name, TModule* module,
                                                 TPackDriver* driver)
    : TComToPrinter(std::move(name), module, driver) {
  FCommandID = HC_CONFIG;
  FSubComID = SUB_ACTION;
}

void TCom_Prn_SendConfigData::DoExecute() {
  TComToPrinter::DoExecute();
  THostModule* host = HostModuleOf(*this);
  const THostStatusLinks* links = LinksOf(*this);
  // The host's FPngPrnConf has priority. The printer tab's configuration is used only when that is
  // null, and only then is the tab made current.
  TPrnConf* conf = host != nullptr ? host->FPngPrnConf : nullptr;
  if (links != nullptr) {
    if (conf == nullptr && links->FPrinterTab != nullptr) {
      conf = links->FPrinterTab->GetPrnConf();
      TCommandGuard guard(this);
      links->FPrinterTab->SetAsCurrentPrinterTab();
      if (!guard.StillWaiting()) return;
    }
  }
  if (conf == nullptr || FPackDriver == nullptr) {
    FatalError(ET_NONE, FName + " No print settings to send");
    return;
  }
  // Must come before ConfigDataFromPrnConf, which copies FUVLamp_Override as it finds it. The
  // change is made in the configuration itself, not just in the payload, so it remains after the
  // send.
  conf->FUVLamp_Override = conf->FCartOverride;
  if (!flow::LogStillActive(*this, FName)) return;
  FPackDriver->ResetData();
  WriteConfigData(*FPackDriver, ConfigDataFromPrnConf(*conf));
  TransmitPacket();
}

void TCom_Prn_SendConfigData::OnReply(TPackDriver* driver, const TPacket& packet) {
  DoCommandTerminated();
}

// ---------------------------------------------------------------------------------------------
// "Printer_exec script"

TCom_Prn_ExecScript::TCom_Prn_ExecScript(std::string name, TModule* module, TPackDriver* driver)
    : TComToPrinter(std::move(name), module, driver) {
  FCommandID = HC_EXEC_SCRIPT;
  FSubComID = SUB_ACTION;
}

void TCom_Prn_ExecScript::DoExecute() {
  TComToPrinter::DoExecute();
  // One copy of the name serves both the log line and the request, so the two agree even if the
  // log hook changes the parameter.
  const std::string name = FScriptName->GetValue();
  if (!flow::LogStillActive(*this, FName + " " + name)) return;
  if (FPackDriver == nullptr) return;
  FPackDriver->ResetData();
  WriteNameRequest(*FPackDriver, name);
  TransmitPacket();
}

void TCom_Prn_ExecScript::OnReply(TPackDriver* driver, const TPacket& packet) {
  EndWithLog(*this, FName + " end");
}

std::string TCom_Prn_ExecScript::GetDisplayName() {
  return FName + " " + FScriptName->GetValue();
}

// ---------------------------------------------------------------------------------------------
// "T_Get remote directory init"

TCom_GetDirsFilesInit::TCom_GetDirsFilesInit(std::string name, TModule* module,
                                             TPackDriver* driver)
    : TComToPrinter(std::move(name), module, driver) {
  FCommandID = HC_DIR_INIT;
  FSubComID = SUB_INIT;
  FTimeOutValue = 1000;
}

void TCom_GetDirsFilesInit::DoExecute() {
  TComToPrinter::DoExecute();
  std::string dir;
  const THostStatusLinks* links = LinksOf(*this);
  if (links != nullptr && links->FOnGetDirsFilesInitData) {
    TCommandGuard guard(this);
    links->FOnGetDirsFilesInitData(this, dir);
    if (!guard.StillWaiting()) return;
  }
  if (!flow::LogStillActive(*this, FName + " > " + dir)) return;
  if (FPackDriver == nullptr) return;
  FPackDriver->ResetData();
  WriteNameRequest(*FPackDriver, dir);
  TransmitPacket();
}

void TCom_GetDirsFilesInit::OnReply(TPackDriver* driver, const TPacket& packet) {
  DoCommandTerminated();
}

// ---------------------------------------------------------------------------------------------
// "B_Balloon"

TCom_Balloon::TCom_Balloon(std::string name, TModule* module, TPackDriver* driver)
    : TBaseCommand(std::move(name), module, driver) {
  FCommandID = FLOWCONTROLBYTE;
  FSubComID = FLOWCONTROLBYTE;
}

void TCom_Balloon::DoExecute() {
  // No reply will arrive to end this command, so DoExecute ends it itself. Without a notifier the
  // text is only logged, unchanged.
  TBaseCommand::DoExecute();
  const std::string text = FText->GetValue();
  const THostStatusLinks* links = LinksOf(*this);
  THostNotifier* notifier = links != nullptr ? links->FNotifier : nullptr;
  const std::string message = notifier != nullptr ? notifier->GetBalloonMess(text) : text;
  if (!flow::LogStillActive(*this, FName + " " + message)) return;
  if (notifier != nullptr) {
    TCommandGuard guard(this);
    notifier->DoBalloonHint(message);
    if (!guard.StillWaiting()) return;
  }
  DoCommandTerminated();
}

std::string TCom_Balloon::GetDisplayName() {
  return FName + " " + FText->GetValue();
}

// ---------------------------------------------------------------------------------------------
// "Printer_Connect WI-FI"

TCom_Prn_WIFIConnect::TCom_Prn_WIFIConnect(std::string name, TModule* module,
                                           TPackDriver* driver)
    : TComToPrinter(std::move(name), module, driver) {
  FCommandID = HC_WIFI;
  FSubComID = SUB_NONE;
}

// Covers a command destroyed in the middle of a run, when neither DoCommandTerminated nor
// AbortCommand has cleared the credentials.
TCom_Prn_WIFIConnect::~TCom_Prn_WIFIConnect() { Wipe(); }

void TCom_Prn_WIFIConnect::Wipe() {
  // Overwrites the characters in place first, because assigning a new request need not clear the
  // old string's buffer.
  std::fill(FRequest.Password.begin(), FRequest.Password.end(), '\0');
  FRequest = TWiFiRequest{};
  // With the flag down, a DoExecute without a fresh Execute before it stops with an error instead
  // of sending empty credentials.
  FHaveRequest = false;
}

// Reads the settings here and not in DoExecute because the first successful send clears the
// password in the tab. A repeated DoExecute then works from the copy in FRequest.
void TCom_Prn_WIFIConnect::Execute() {
  Wipe();
  FPasswordCleared = false;
  if (THostPrinterTab* tab = PrinterTabOf(*this)) {
    TCommandGuard guard(this);
    FRequest.AccessPoint = tab->GetWiFiAccessPointMode();
    if (FRequest.AccessPoint) {
      tab->GetWiFiAccessPoint(FRequest.SSID, FRequest.Password);
    } else {
      tab->GetWiFiStation(FRequest.SSID, FRequest.Password);
    }
    // Asks only whether the object still exists, as the base Execute has not run yet. FHaveRequest
    // must not be written if the tab's code freed the command.
    if (!guard.Alive()) return;
    FHaveRequest = true;
  }
  TComToPrinter::Execute();
}

void TCom_Prn_WIFIConnect::DoExecute() {
  TComToPrinter::DoExecute();
  if (!FHaveRequest || FPackDriver == nullptr) {
    FatalError(ET_NONE, FName + " No Wi-Fi settings to send");
    return;
  }
  FPackDriver->ResetData();
  if (!WriteWiFiRequest(*FPackDriver, FRequest)) {
    // The credentials are cleared before the error is raised. WriteWiFiRequest added nothing, so
    // no part of them is in the packet either.
    Wipe();
    FatalError(ET_NONE, FName + " not sent: SSID or password longer than " +
                            std::to_string(MAX_WIFI_FIELD) + " bytes");
    return;
  }
  // The SSID only: the password stays out of every log.
  if (!flow::LogStillActive(*this, FName + " SSID:" + FRequest.SSID)) return;
  if (!TransmitPacket()) return;
  if (!FPasswordCleared) {
    // Limits the clearing to once per Execute, so a repeated send does not erase a password typed
    // since. The tab call comes last, and no member is used after it.
    FPasswordCleared = true;
    if (THostPrinterTab* tab = PrinterTabOf(*this)) tab->ClearWiFiPassword(FRequest.AccessPoint);
  }
}

void TCom_Prn_WIFIConnect::OnReply(TPackDriver* driver, const TPacket& packet) {
  EndWithLog(*this, FName + " End");
}

void TCom_Prn_WIFIConnect::DoCommandTerminated() {
  // Wipes before the base call, because ending a command can lead to its being freed or run again,
  // which a later wipe would disturb.
  Wipe();
  TComToPrinter::DoCommandTerminated();
}

void TCom_Prn_WIFIConnect::AbortCommand() {
  Wipe();
  TComToPrinter::AbortCommand();
}

// ---------------------------------------------------------------------------------------------
// "Printer_send extra parameters"

TCom_Prn_SetExtraParams::TCom_Prn_SetExtraParams(std::string name, TModule* module,
                                                 TPackDriver* driver)
    : TComToPrinter(std::move(name), module, driver) {
  FCommandID = HC_EXTRA_PARAMS;
  FSubComID = SUB_ACTION;
}

void TCom_Prn_SetExtraParams::DoExecute() {
  TComToPrinter::DoExecute();
  THostPrinterTab* tab = PrinterTabOf(*this);
  if (tab == nullptr || FPackDriver == nullptr) {
    FatalError(ET_NONE, FName + " No printer tab to take the values from");
    return;
  }
  TExtraParams params;
  // The printer keeps the opposite sign to the tab: an alignment of 0.25 is sent as -0.25.
  params.RetAdj = -tab->GetAlignment();
  params.MinutesToSleep = tab->GetSleepMinutes();
  // Sleep is sent when it is chosen, and also when neither choice is set. Only turn-off chosen
  // alone gives false; with both set the result is true.
  params.SleepOnPowerBtn = tab->GetSleepChoice() || !tab->GetTurnOffChoice();
  FPackDriver->ResetData();
  WriteExtraParams(*FPackDriver, params);
  TransmitPacket();
}

void TCom_Prn_SetExtraParams::OnReply(TPackDriver* driver, const TPacket& packet) {
  EndWithLog(*this, FName + " End");
}

// ---------------------------------------------------------------------------------------------
// "Printer_get cartridge info"

TCom_Prn_GetCartInfo::TCom_Prn_GetCartInfo(std::string name, TModule* module, TPackDriver* driver)
    : TComToPrinter(std::move(name), module, driver) {
  FCommandID = HC_CART_INFO;
  FSubComID = SUB_NONE;
}

void TCom_Prn_GetCartInfo::DoExecute() {
  TComToPrinter::DoExecute();
  if (!flow::LogStillActive(*this, FName + " Start")) return;
  SendEmpty(*this);
}

void TCom_Prn_GetCartInfo::OnReply(TPackDriver* driver, const TPacket& packet) {
  // A reply of 1000 data bytes is still short; 1001 is the first length taken as values. The
  // failure is only logged, and the command then ends as usual.
  if (driver->FDataLen <= CARTINFO_SHORT_REPLY) {
    EndWithLog(*this, FName + " Fail");
    return;
  }
  THostPrinterTab* tab = PrinterTabOf(*this);
  TSDValuesMng* values = tab != nullptr ? tab->GetCartridgeValues() : nullptr;
  if (values != nullptr) {
    TCommandGuard guard(this);
    values->GetDataFromPacket(*driver);  // raises the manager's OnCartInfoReceived
    if (!guard.SameRun()) return;
  }
  EndWithLog(*this, FName + " End");
}

// ---------------------------------------------------------------------------------------------
// "Printer_Translate Display"

TCom_DisplTrans::TCom_DisplTrans(std::string name, TModule* module, TPackDriver* driver)
    : TComToPrinter(std::move(name), module, driver) {
  FCommandID = HC_TRANSLATE_DISPLAY;
  FSubComID = SUB_ACTION;
}

void TCom_DisplTrans::DoExecute() {
  TComToPrinter::DoExecute();
  if (FPackDriver == nullptr) return;
  const THostStatusLinks* links = LinksOf(*this);
  std::vector<std::string> texts;
  // Both ends are included, so 10000 to 10110 gives 111 texts. When no language table is linked,
  // each text is its own number, for example "10000".
  for (int32_t id = FIRSTDISPLAYSTRING; id <= MAXDISPLAYSTRINGS; ++id) {
    texts.push_back(links != nullptr && links->FLangStrings != nullptr
                        ? links->FLangStrings->GetString(id)
                        : std::to_string(id));
  }
  FPackDriver->ResetData();
  const std::vector<size_t> skipped = AddTextsInData(*FPackDriver, texts);
  const uint16_t len = FPackDriver->FDataLen;
  TCommandGuard guard(this);
  for (size_t i = 0; i < skipped.size(); ++i) {
    LogMain(*this, "Data of translation execeeded " + std::to_string(MAXDATALEN));
  }
  LogMain(*this, "Translation strings len:" + std::to_string(len));
  if (!guard.StillWaiting()) return;
  TransmitPacket();
}

void TCom_DisplTrans::OnReply(TPackDriver* driver, const TPacket& packet) {
  EndWithLog(*this, FName + " End");
}

// ---------------------------------------------------------------------------------------------
// "Printer_send cartridges info"

namespace {

std::filesystem::path CInfoFile(const TBaseCommand& command) {
  const THostStatusLinks* links = LinksOf(command);
  // The empty path stands for no folder. Without this test the join would give plain cinfo.cfg,
  // which is looked up in the current directory.
  if (links == nullptr || links->FIntfFolder.empty()) return {};
  return links->FIntfFolder / "cinfo.cfg";
}

bool CInfoExists(const TBaseCommand& command) {
  const std::filesystem::path file = CInfoFile(command);
  std::error_code ec;
  // With the error_code argument a file system error gives false instead of an exception.
  return !file.empty() && std::filesystem::is_regular_file(file, ec);
}

}  // namespace

TCom_SendCartInfos::TCom_SendCartInfos(std::string name, TModule* module, TPackDriver* driver)
    : TComToPrinter(std::move(name), module, driver) {
  FCommandID = HC_SEND_CART_INFOS;
  FSubComID = SUB_ACTION;
}

void TCom_SendCartInfos::Execute() {
  // A missing file is not an error: the command ends at once and sends nothing. With a locked
  // module or a disabled command, the base Execute decides instead.
  if (FModule != nullptr && !FModule->FLockUpdating && FEnabled && !CInfoExists(*this)) {
    DoCommandTerminated();
    return;
  }
  TComToPrinter::Execute();
}

void TCom_SendCartInfos::DoExecute() {
  TComToPrinter::DoExecute();
  if (FPackDriver == nullptr) return;
  std::vector<std::string> lines;
  if (!ReadTextLines(CInfoFile(*this), lines)) {
    FatalError(ET_NONE, FName + " cinfo.cfg cannot be read");
    return;
  }
  // A line the printer cannot receive whole is left out rather than sent cut.
  TCommandGuard guard(this);
  std::vector<std::string> sendable;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].size() > 255) {
      LogMain(*this, "CInfo line " + std::to_string(i + 1) + " longer than 255 bytes skipped");
      continue;
    }
    sendable.push_back(std::move(lines[i]));
  }
  FPackDriver->ResetData();
  // The returned positions refer to `sendable`, not to lines of the file, so only their number is
  // used, with one log line for each.
  const std::vector<size_t> skipped = AddTextsInData(*FPackDriver, sendable);
  const uint16_t len = FPackDriver->FDataLen;
  for (size_t i = 0; i < skipped.size(); ++i) {
    LogMain(*this, "Cartriges Info strings (CInfo.cfg) execeeded " + std::to_string(MAXDATALEN));
  }
  LogMain(*this, "CInfo len:" + std::to_string(len));
  if (!guard.StillWaiting()) return;
  TransmitPacket();
}

void TCom_SendCartInfos::OnReply(TPackDriver* driver, const TPacket& packet) {
  EndWithLog(*this, FName + " End");
}

}  // namespace lumet
