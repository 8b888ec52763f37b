/*
 * Answers the commands hosts send to the printer and lets one host at a time change its state.
 * Received bytes go through a client's channel and packet driver to OnPacketReceived; Dispatch
 * picks the handler, and the reply leaves from the same driver through OnTransmitPacket.
 * TClientsMng owns the clients and shares one environment among them. The lock is the FLocked flag
 * of a client: a state-changing command or a status request takes it when free, and Process
 * releases it after a quiet time. An update file goes through announcement, chunks, end and
 * install, in that order.
 */
#include "printerside/mod_client.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>

#include "config/cart_override.h"
#include "config/sd_values.h"
#include "engine/object_stream.h"
#include "jobs/jobs_id.h"
#include "jobs/jobs_wire.h"
#include "platform/clock.h"
#include "platform/rounding.h"
#include "printerside/image_proc_link.h"
#include "printerside/machine_hooks.h"
#include "printerside/printer_state.h"

namespace lumet {

namespace {

constexpr int32_t UV_LEDS_FROM_OVERRIDE = 511;
constexpr double CART_WARMING_MIN_TEMP = 21.0;

// Clamps before the cast, so the value always fits 16 bits: -3 gives 0 and 70000 gives 65535.
uint16_t ToWord(double v) {
  if (!(v > 0.0)) return 0;  // also NaN
  return static_cast<uint16_t>(RoundHalfEven(std::min(v, 65535.0)));
}

// A card value as a number, whatever type the card stores it as; false when it is missing or
// not a finite number.
bool CardNumber(const TSDValuesMng& values, const char* name, double& out) {
  // out is written only on success, so a caller can keep its present setting when the card has no
  // usable number.
  const TSDValue* v = values.GetValue(name);
  if (v == nullptr) return false;
  double x = 0.0;
  switch (v->ValueType) {
    case sdv_Int: x = v->ValueInt; break;
    case sdv_Float: x = v->ValueFloat; break;
    case sdv_Str: return false;
  }
  if (!std::isfinite(x)) return false;
  out = x;
  return true;
}

// Subcommands each code answers; a packet with another one is ignored before it can touch
// the lock.
bool IsKnownSubCommand(uint8_t code, uint8_t sub) {
  if (code == HC_FILE) {
    return sub == SUB_INIT || sub == SUB_CHUNK || sub == SUB_END || sub == SUB_INSTALL;
  }
  if (code == HC_DIR_INIT) return sub == SUB_INIT;
  return true;
}

}  // namespace

// A code listed here must pass MayChangeState in Dispatch, which also gives its sender a free
// lock. The other codes are answered whoever holds the printer, so a new command that alters
// settings or files belongs in this list.
bool IsStateChangingCode(uint8_t code) {
  switch (code) {
    case HC_IMAGE:
    case HC_CONFIG:
    case HC_EXEC_SCRIPT:
    case HC_FILE:
    case HC_DIR_INIT:
    case HC_START_PRINT:
    case HC_WIFI:
    case HC_EXTRA_PARAMS:
    case HC_TRANSLATE_DISPLAY:
    case HC_SEND_CART_INFOS:
      return true;
    default:
      return false;
  }
}

// Accepts one to ten digits with at most one leading minus, then ".bin": "-12.bin" passes, while
// ".bin", "-.bin", "--1.bin" and a name of eleven digits fail. No separator or dot can stand
// before the extension, so FileInit can join the name to its folder without leaving that folder.
bool IsAcceptedUpdateFileName(std::string_view name) {
  constexpr std::string_view ext = ".bin";
  if (name.size() <= ext.size() || name.substr(name.size() - ext.size()) != ext) return false;
  std::string_view num = name.substr(0, name.size() - ext.size());
  if (!num.empty() && num.front() == '-') num.remove_prefix(1);
  if (num.empty() || num.size() > 10) return false;
  return std::all_of(num.begin(), num.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::filesystem::path DefaultInstPkgFolder(const std::filesystem::path& dataRoot) {
  return dataRoot / CDATAFOLDER / CINSTPKGFOLDER;
}

// ---------------------------------------------------------------------------------------------
// TModClient

TModClient::TModClient(TClientsMng* parent)
    : FParent(parent), FPackDrv(*parent->FEnv.clock), FCommChan(&FPackDrv) {
  // Host address only: both sets are emptied before its bit is set. The callbacks below capture
  // this, which is why the destructor has to clear them.
  FPackDrv.FGoodSenders.reset();
  FPackDrv.FGoodSenders.set(ADDR_HOST);
  FPackDrv.FSendersReceivers.reset();
  FPackDrv.FSendersReceivers.set(ADDR_HOST);
  FPackDrv.FMasterSender = ADDR_PRINTER;
  FPackDrv.FDestination = ADDR_HOST;
  FPackDrv.FTagObj = &FCommChan;
  FPackDrv.FEventsOwner = this;
  FPackDrv.FOnTransmitPacket = [this](TPackDriver* d, const std::string& f) {
    OnTransmitPacket(d, f);
  };
  FPackDrv.FOnPacketReceived = [this](TPackDriver* d, const TPacket& p) {
    OnPacketReceived(d, p);
  };
  FPackDrv.FOnChecksumError = [this](TPackDriver* d) { OnChecksumError(d); };
}

TModClient::~TModClient() {
  // The link is not owned and may outlive the client, so its handler goes first; otherwise
  // arriving data would call into a destroyed object.
  SetTCPConnection(nullptr);
  FPackDrv.FOnTransmitPacket = nullptr;
  FPackDrv.FOnPacketReceived = nullptr;
  FPackDrv.FOnChecksumError = nullptr;
  FCommChan.SetSpdoSerial(nullptr);
  DropFileTransfer();
}

const TModClientEnv& TModClient::Env() const { return FParent->FEnv; }

uint32_t TModClient::Now() const { return Env().clock->TickCount(); }

void TModClient::Log(const std::string& line) const {
  if (Env().OnLog) Env().OnLog(line);
}

void TModClient::ReceiveBytes(std::string_view data) { FCommChan.ReceiveBytes(data); }

void TModClient::SetTCPConnection(TByteLink* link) {
  // The old link is detached before the new one is attached, so passing the same link twice still
  // leaves it connected. A link must stay alive until it is replaced here or the client is
  // destroyed, because this line writes to it.
  if (FTCPConnection != nullptr) FTCPConnection->FOnData = nullptr;
  FTCPConnection = link;
  if (link != nullptr) {
    link->FOnData = [this](TByteLink*, std::string_view data) { ReceiveBytes(data); };
  }
}

void TModClient::OnTransmitPacket(TPackDriver* driver, const std::string& frame) {
  if (FTCPConnection != nullptr) {
    FTCPConnection->WriteData(frame);
  } else {
    FCommChan.WriteData(frame);
  }
}

void TModClient::Process(bool& idle) {
  // The channel drops a frame its host left half-sent; one still arriving keeps the tick busy.
  if (!FCommChan.CheckInterCharTimeOut() && FPackDrv.FStatus == PK_RECEIVING) idle = false;
  const TModClientEnv& env = Env();
  // Long work keeps moving the lock's start time forward, so the holder does not lose the printer
  // in the middle of a script or of image processing. The quiet time begins to count only when the
  // work is over.
  if (env.ImgProc->Busy() || env.State->FMachineRunsScript) {
    ResetTimeLock();
    return;
  }
  // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
  // gives 32 ticks.
  if (static_cast<uint32_t>(Now() - FLockTime) > MAXTIMELOCK) SetLocked(false);
}

void TModClient::ResetTimeLock() { FLockTime = Now(); }

// Granting the lock, even to the client that already has it, restarts its quiet time; releasing
// leaves the time alone.
void TModClient::SetLocked(bool value) {
  FLocked = value;
  if (value) ResetTimeLock();
}

// An acknowledge is a reply without data. Request and reply share the driver's data, so a handler
// must read all it needs before calling this.
void TModClient::SendAck(TPackDriver& driver) {
  driver.ResetData();
  SendReply(driver);
}

void TModClient::SendReply(TPackDriver& d) {
  d.FSender = static_cast<uint8_t>(FMe);
  d.FDestination = ADDR_HOST;
  if (d.TransmitPacket() != TTransmitResult::Sent) {
    Log("Reply to command " + std::to_string(d.FCommand) + " does not fit in a packet");
  }
}

void TModClient::OnPacketReceived(TPackDriver* driver, const TPacket& packet) {
  TPackDriver& d = *driver;
  d.ResetReadIdx();
  // An exception from a handler ends here and is logged. The host then gets no reply, unless the
  // handler had already sent one before it failed.
  try {
    Dispatch(d);
  } catch (const std::exception& e) {
    Log("Command " + std::to_string(packet.Command) + " failed: " + e.what());
  }
  // Whatever the command did, the receiver is ready for the next packet, so one refused or
  // unanswered request never silences the printer.
  d.InitPackMng();
}

void TModClient::Dispatch(TPackDriver& d) {
  const uint8_t code = d.FCommand;
  if (code == 0 || code > HC_SEND_CART_INFOS) return;
  if (!IsKnownSubCommand(code, d.FSubCom)) return;
  // The order of the two tests matters: MayChangeState takes a free lock as a side effect, so it
  // must run only for state-changing codes. A refused command is logged and gets no reply.
  if (IsStateChangingCode(code) && !FParent->MayChangeState(this)) {
    Log("Command " + std::to_string(code) + " refused: another host holds the printer");
    return;
  }
  switch (code) {
    case HC_GET_ID: DoGetID(d); break;
    case HC_GET_VERSION: DoGetVersion(d); break;
    case HC_IMAGE: DoImage(d); break;
    case HC_STATUS: DoStatus(d); break;
    case HC_CONFIG: DoConfig(d); break;
    case HC_EXEC_SCRIPT: DoExecScript(d); break;
    case HC_UNUSED: break;
    case HC_FILE: DoFile(d); break;
    case HC_DIR_INIT: DoDirInit(d); break;
    case HC_START_PRINT: DoStartPrint(d); break;
    case HC_WIFI: DoWifi(d); break;
    case HC_EXTRA_PARAMS: DoExtraParams(d); break;
    case HC_CART_INFO: DoCartInfo(d); break;
    case HC_TRANSLATE_DISPLAY: DoTranslateDisplay(d); break;
    case HC_SEND_CART_INFOS: DoSendCartInfos(d); break;
    default: break;
  }
}

void TModClient::DoGetID(TPackDriver& d) {
  TPrinterState& s = *Env().State;
  const std::string ftdi = ReadIdentityRequest(d);
  // The settings file is saved only when the host sends a serial number that is new, so repeated
  // identity requests cause no further writes.
  if (!ftdi.empty() && ftdi != s.LFTDI_SerNo_) {
    s.LFTDI_SerNo_ = ftdi;
    Env().Hooks->SaveIniFile();
  }
  std::string machineId;
  int32_t machineCode = 0;
  int32_t machineVers = 0;
  Env().Hooks->GetMachineData(machineId, machineCode, machineVers);
  if (machineId.empty()) {
    Log("No machine present: identity request not answered");
    return;
  }
  if (Env().StoredPrints != nullptr) CopyStoredPrints(*Env().StoredPrints, s);
  TPrinterIdentity id;
  id.PrinterID = PRINTERID;
  id.MachineID = machineId;
  id.DisplayModel = s.FDisplayModel;
  id.DisplaySerNo = s.FDisplaySerNo;
  id.FTDISerNo = s.LFTDI_SerNo_;
  id.PrinterVersion = PRINTERVERS;
  id.MachineCode = static_cast<uint16_t>(machineCode);
  id.MachineVersion = static_cast<uint16_t>(machineVers);
  id.LastUpdate = s.FLastUpdateVersion;
  id.HasWiFi = s.FHasWifi;
  id.RetAdj = static_cast<float>(s.EGlobRetAdj_);
  id.MinutesToSleep = ToWord(s.EGlobTimeToSleep);
  id.SleepOnPowerBtn = s.CKSleepOnPowerBtn;
  id.MaxStoredFiles = s.MaxStoredFiles;
  id.StoredFiles = s.FStoredPrints;
  id.PrintsCounter = s.FPrintsCounter;
  id.WiFiAPSupported = s.FWifiCanBeAP;
  id.MachineHeight = static_cast<float>(s.EGlobZHMax);
  d.ResetData();
  WriteIdentityReply(d, id);
  SendReply(d);
}

void TModClient::DoGetVersion(TPackDriver& d) {
  d.ResetData();
  WriteVersionReply(d, PRINTERVERS);
  SendReply(d);
}

void TModClient::DoImage(TPackDriver& d) {
  ResetTimeLock();
  TPrinterImageProcessor& proc = *Env().ImgProc;
  switch (d.FSubCom) {
    case SUB_INIT: {
      const TImageTransferInit init = ReadImageTransferInit(d);
      // The size is tested before anything changes, so a refused announcement leaves the job list,
      // the loaded mark and the decoder as they were. It is not acknowledged.
      if (init.Width > MAX_IMAGE_WIDTH || init.Height > MAX_IMAGE_HEIGHT) {
        Log("Image " + std::to_string(init.Width) + " x " + std::to_string(init.Height) +
            " refused: larger than the plate");
        return;
      }
      if (init.HasJobId) Env().JobsIdMng->Add(init.JobId);
      proc.SetImageLoaded(false);
      // The length arrives unsigned and is capped before the cast: 0x80000000 becomes 2147483647
      // rather than a negative number.
      proc.ImgConv().DecompStreamInit(
          init.Width, init.Height, init.Chunks,
          static_cast<int>(std::min<uint32_t>(init.Length, INT32_MAX)));
      break;
    }
    case SUB_CHUNK: {
      // A chunk too short to carry its number decodes nothing.
      TTransferChunkView chunk;
      if (ReadTransferChunk(d, chunk)) {
        // The mask keeps the number from turning negative. DecompStreamInit sets the last chunk
        // number to -1, so an unmasked 0xFFFFFFFF would be taken for a repeat of a chunk that
        // never came.
        proc.ImgConv().DecompStreamChunk(static_cast<int>(chunk.ChunkNum & 0x7FFFFFFFu),
                                         chunk.Data, static_cast<int>(chunk.Count));
      }
      break;
    }
    case SUB_END:
      // While the processor is busy the end of the image starts nothing, yet it is still
      // acknowledged.
      if (!proc.Busy()) proc.HostFinishedTransfer();
      break;
    default:
      break;
  }
  SendAck(d);
}

// Later tests win over earlier ones. An installation hides a running script, which hides image
// processing; a client without the lock then sees PS_PROCIMAGE whatever the printer does, and
// CKBusy overrides even that.
void TModClient::DoStatus(TPackDriver& d) {
  const TModClientEnv& env = Env();
  const TPrinterState& s = *env.State;
  uint8_t status = PS_READY;
  if (s.FInstStat != IS_NONE) {
    status = InstallStatusToPrinterStatus(s.FInstStat);
  } else if (s.FMachineRunsScript) {
    status = (s.FMachineScriptName == "ds_Do_Print" || s.FMachineScriptName == "Print_Line_Bidi")
                 ? PS_PRINTING
                 : PS_BUSY;
  } else if (env.ImgProc->Busy()) {
    status = PS_PROCIMAGE;
  }
  // Must come before FLocked is read. Asking for the status takes a free lock and renews one
  // already held, so a host keeps the printer simply by polling.
  FParent->AcquireLockedStatus(this);
  if (!FLocked) status = PS_PROCIMAGE;
  if (s.CKBusy) status = PS_BUSY;

  d.ResetData();
  WriteStatusReply(d, status, *env.JobsIdMng);
  SendReply(d);
}

void TModClient::DoConfig(TPackDriver& d) {
  const TModClientEnv& env = Env();
  TPrinterState& s = *env.State;
  TPrinterImageProcessor& proc = *env.ImgProc;

  // The whole record is read before any of it is applied, so an exception while reading leaves the
  // settings unchanged.
  const TConfigData c = ReadConfigData(d);
  // 1. camera
  TCameraFlags cam;
  // The camera options count as set only for exactly 1, so a 2 means off. The flags tested with !=
  // 0 further down take a 2 as on.
  cam.FUseCamera = c.UseCamera == 1;
  cam.FUseCamCentXY = c.UseCamCentXY == 1;
  cam.FUseCamRot = c.UseCamRot == 1;
  cam.FUseCamIdent = c.UseCamIdent == 1;
  cam.FCamAddCentering = c.CamAddCentering == 1;
  cam.FCamAutoHeight = c.CamAutoHeight == 1;
  cam.FCamHeightOffs = c.CamHeightOffs;
  cam.FWaitConfirm = c.WaitConfirm == 1;
  proc.SetCameraFlags(cam);
  // 2. placement
  proc.SetOffsetX(c.OffsX);
  proc.SetOffsetY(c.OffsY);
  proc.SetRotation(c.Rot);
  // 3. item height (the tag height of 8 supersedes it)
  s.EGlobZHTagHeight = c.ItemHeight;
  // 4. lamp values are applied in 10
  const bool uvOverride = c.UVLamp_Override != 0;
  // 5, 6. print mode and type
  proc.SetPrintMode(c.Bidirectional != 0 ? PM_BIDIRECTIONAL : PM_MONODIRECTIONAL);
  // A type above 2 is logged and the processor keeps its earlier one; the rest of the record still
  // applies and is acknowledged.
  if (c.PrintType <= PT_300) {
    proc.SetPrintType(static_cast<TPrintType>(c.PrintType));
  } else {
    Log("Unknown print type " + std::to_string(c.PrintType) + " ignored");
  }
  // 7. cartridge values are applied in 11
  const bool cartOverride = c.CartOverride != 0;
  // 8. tag height
  s.EGlobZHTagHeight = c.TagHeight;
  // 9. kept for 10 and 11
  const bool warm = c.WarmCartridge != 0;
  const bool useUV = c.UseUVLamp != 0;

  // 10. lamp
  const TCartOverrideInfo* rec = nullptr;
  // The override table is consulted only for a card that is both present and valid. rec stays null
  // otherwise, or when the table has no entry for the cartridge, and steps 10 and 11 then look
  // further down their order of sources.
  if (env.SDValues != nullptr && env.CarOvr != nullptr && env.SDValues->SmartCardPresent &&
      env.SDValues->Valid) {
    rec = env.CarOvr->GetCartridge(static_cast<int32_t>(env.SDValues->CartridgeNumber));
  }
  // The host's own lamp values come first, then the table's record; with neither, this step
  // changes nothing.
  if (uvOverride) {
    s.CKGlobUseUVLamp = s.FGlobUseUVLamp = useUV;
    s.EGlobUVCurrent = c.UV_LampCurrent;
    s.EGlobUVLeds = c.UV_LampLeds;
    s.EGlobZUVTagOffs = c.UV_Tag_Offs;
  } else if (rec != nullptr) {
    s.CKGlobUseUVLamp = s.FGlobUseUVLamp = rec->UseUV;
    s.EGlobUVCurrent = rec->PowUV;
    s.EGlobZUVTagOffs = rec->UVOffs;
    s.EGlobUVLeds = UV_LEDS_FROM_OVERRIDE;
  }
  // 11. cartridge
  if (cartOverride) {
    s.EGlobVoltage = c.CartVolts;
    s.ECartImpulse = s.FCartImpulse = c.CartImpulse;
    s.CKGlobCartWarm = s.GlobCartWarm = warm;
    s.EGlobWarmTemp = s.FGlobWarmTemp = c.CartridgeTemnp;
  } else if (rec != nullptr) {
    // Used only when the host sent no cartridge override; the card's own values are the last
    // choice, below.
    s.EGlobVoltage = rec->Voltage;
    s.ECartImpulse = s.FCartImpulse = rec->GetPulseIdx();
    s.CKGlobCartWarm = s.GlobCartWarm = rec->Warm;
    s.EGlobWarmTemp = s.FGlobWarmTemp = rec->CartTemp;
  } else if (env.SDValues != nullptr && env.SDValues->Valid) {
    s.GlobCartWarm = false;
    s.FGlobUseUVLamp = false;
    double v = 0.0;
    // Each card value is taken separately: one that is missing or not a number leaves the current
    // setting in place.
    if (CardNumber(*env.SDValues, "HP_SMART_CARD_INK_FIRING_VOLTAGE", v)) s.EGlobVoltage = v;
    if (CardNumber(*env.SDValues, "HP_SMART_CARD_INK_PULSE_WIDTH", v)) {
      s.ECartImpulse = s.FCartImpulse = PulseWidthToIdx(v);
    }
    if (CardNumber(*env.SDValues, "HP_SMART_CARD_INK_PULSE_WARMING_TEMP", v)) {
      s.EGlobWarmTemp = s.FGlobWarmTemp = v;
      // The threshold itself counts as warm: 21.0 turns warming on, 20.5 turns it off.
      s.CKGlobCartWarm = s.GlobCartWarm = v >= CART_WARMING_MIN_TEMP;
    }
  }
  // 12. job
  s.EGlobNumCopies = c.NumCopies;
  s.EGlobOverwrite = c.Overwrite;
  s.EGlobHTemplate = c.TemplateHeight;
  s.EGlobZHMax = c.TowersHeight;
  s.FResetRetAdj = c.ResetRetAdj;
  // 13. store: false and empty unless the host sent them
  s.FStorePrint = c.StorePrint;
  s.FStorePrintName = c.StorePrintName;
  SendAck(d);
}

void TModClient::DoExecScript(TPackDriver& d) {
  TPrinterState& s = *Env().State;
  s.ENextionCommand.clear();
  s.FSleeping = false;
  ResetTimeLock();
  const std::string name = ReadNameRequest(d);
  // The name is read first because SendAck resets the data. The acknowledge leaves before the
  // script is started, so the host gets it however long the script takes and whether or not the
  // name is found.
  SendAck(d);
  Env().Hooks->LoadAndRunScript(name);
}

void TModClient::DoFile(TPackDriver& d) {
  ResetTimeLock();
  Env().State->FSleeping = false;
  Env().Hooks->ResetSleepTimer();
  switch (d.FSubCom) {
    case SUB_INIT:
      // A refused announcement or chunk gets no acknowledge; the reason goes to the log only.
      if (FileInit(d)) SendAck(d);
      break;
    case SUB_CHUNK:
      if (FileChunk(d)) SendAck(d);
      break;
    case SUB_END:
      // The end is acknowledged even when the file could not be kept. The host learns of it at
      // SUB_INSTALL, which FileInstall then refuses.
      FileClose();
      SendAck(d);
      break;
    case SUB_INSTALL: {
      // A repeated request (its acknowledge was lost) is answered without installing twice.
      if (FFileTransClosed && FFileTransInstalled) {
        SendAck(d);
        break;
      }
      const std::filesystem::path package = Env().InstPkgFolder / FFileTransferName;
      // FileInstall only checks and marks the transfer; the hooks below do the work, after the
      // acknowledge has gone out.
      if (FileInstall()) {
        SendAck(d);
        Env().Hooks->LoadPkg(package);
        Env().Hooks->InstallPackage();
      }
      break;
    }
    default:
      break;
  }
}

bool TModClient::FileInit(TPackDriver& d) {
  if (d.FDataLen < 2) return false;
  TFileTransferInit init;
  if (!ReadFileTransferInit(d, init)) {
    Log("Update file announcement too short");
    return false;
  }
  const std::string& name = init.Name;
  if (!IsAcceptedUpdateFileName(name)) {
    Log("Update file name refused: " + name);
    return false;
  }
  const std::filesystem::path folder = Env().InstPkgFolder;
  const std::filesystem::path path = folder / name;
  // Every check on the announcement comes before DropFileTransfer, so a refused one leaves a
  // running transfer as it was.
  if (folder.empty() || path.string().size() > MAX_FILE_PATH) {
    Log("Update file path refused: " + path.string());
    return false;
  }
  // A new announcement discards the open transfer first, so nothing of it reaches the new file.
  DropFileTransfer();
  std::error_code ec;
  // The error code is ignored here because a folder that could not be made shows up as a failure
  // of Open.
  std::filesystem::create_directories(folder, ec);
  if (const TFileResult r = FFileTransTemp.Open(path); !r) {
    Log("Update file cannot be created: " + r.Message());
    return false;
  }
  try {
    // The file holds raw bytes, never objects: the stream needs no classes.
    static const TTypeRegistry noClasses;
    FStreamFile =
        std::make_unique<TObjectStream>(FFileTransTemp.TempPath(), fmOpenReadWrite, noClasses);
  } catch (const std::exception& e) {
    FFileTransTemp.Abandon();
    Log("Update file cannot be created: " + std::string(e.what()));
    return false;
  }
  FTypeTransfer = init.Type == TT_UPDFILE ? TT_UPDFILE : TT_NONE;
  FFileTransferName = name;
  FFileTransSize = init.Size;
  FFileTransTotChunks = init.Chunks;
  // One mark per announced chunk, all unset. FileChunk sets them and FileComplete reads them, also
  // after the file is closed.
  FFileChunksDone.assign(init.Chunks, false);
  FFileTransEnd = 0;
  FFileTransOpen = true;
  return true;
}

bool TModClient::FileChunk(TPackDriver& d) {
  if (!FFileTransOpen || !FStreamFile) {
    Log("Update file chunk without an open transfer");
    return false;
  }
  TTransferChunkView chunk;
  if (!ReadTransferChunk(d, chunk)) return false;
  const uint32_t chunkNum = chunk.ChunkNum;
  const int64_t count = static_cast<int64_t>(chunk.Count);
  // Computed in 64 bits, so a large chunk number cannot wrap round to a small offset before the
  // tests below.
  const int64_t offset = static_cast<int64_t>(chunkNum) * FILE_CHUNK_BYTES;
  // The number must lie below the announced count, which also keeps the index into FFileChunksDone
  // in range; the chunk must not exceed its fixed size, nor end past the announced file.
  if (chunkNum >= static_cast<uint32_t>(FFileTransTotChunks) || count > FILE_CHUNK_BYTES ||
      offset + count > FFileTransSize) {
    Log("Update file chunk " + std::to_string(chunkNum) + " refused: outside the announced file");
    return false;
  }
  // The position follows from the chunk number alone, so chunks may come in any order and a
  // repeated one overwrites its own bytes.
  FStreamFile->SetPosition(offset);
  FStreamFile->Write(chunk.Data, chunk.Count);
  // Marked only after the write, so a write that throws leaves the chunk missing.
  FFileChunksDone[chunkNum] = true;
  FFileTransEnd = std::max(FFileTransEnd, offset + count);
  return true;
}

void TModClient::FileClose() {
  // A repeated end finds no stream and changes nothing, so the first result stands.
  if (!FStreamFile) return;
  try {
    FStreamFile->Close();
    FStreamFile.reset();
    // Set before completeness is known, so that an install request for a file with gaps is refused
    // as incomplete rather than as not closed. A failed commit clears it again through
    // DropFileTransfer.
    if (FFileTransOpen) FFileTransClosed = true;
    // A file with a chunk missing could only be refused at install: it never takes the
    // package's name.
    if (!FileComplete()) {
      FFileTransTemp.Abandon();
    } else if (const TFileResult r = FFileTransTemp.Commit(); !r) {
      Log("Update file could not be written: " + r.Message());
      DropFileTransfer();
    }
  } catch (const std::exception& e) {
    Log("Update file could not be written: " + std::string(e.what()));
    DropFileTransfer();
  }
  FFileTransOpen = false;
}

bool TModClient::FileComplete() const {
  // all_of is true for an empty list, so the count test is what refuses an announcement of no
  // chunks. The last test catches a short final chunk: with 1000 bytes announced and the furthest
  // write ending at 990, every mark is set but the file is incomplete.
  return FFileTransTotChunks > 0 &&
         std::all_of(FFileChunksDone.begin(), FFileChunksDone.end(), [](bool b) { return b; }) &&
         FFileTransEnd == FFileTransSize;
}

bool TModClient::FileInstall() {
  if (!FFileTransClosed) {
    Log("Install refused: no closed update file");
    return false;
  }
  if (!FileComplete()) {
    Log("Install refused: update file incomplete");
    return false;
  }
  // Set before the hooks run, so that DoFile answers a repeated request without reaching them
  // again.
  FFileTransInstalled = true;
  return true;
}

void TModClient::DropFileTransfer() {
  // The stream is released before the temporary file under it is abandoned. Calling this with
  // nothing open is fine, as the destructor does; name, size and chunk count stay until FileInit
  // sets them anew.
  FStreamFile.reset();
  FFileTransTemp.Abandon();
  FFileTransOpen = false;
  FFileTransClosed = false;
  FFileTransInstalled = false;
  FFileChunksDone.clear();
  FFileTransEnd = 0;
}

void TModClient::DoDirInit(TPackDriver& d) {
  ResetTimeLock();
  FFilesTransferMng.FDirToRetrieve = ReadNameRequest(d);
  SendAck(d);
}

void TModClient::DoStartPrint(TPackDriver& d) {
  Env().State->FSleeping = false;
  Env().Hooks->ResetSleepTimer();
  ResetTimeLock();
  // Acknowledged before the print starts, so the reply does not wait for StartPrint to return.
  SendAck(d);
  Env().Hooks->StartPrint();
}

void TModClient::DoWifi(TPackDriver& d) {
  const TWiFiRequest w = ReadWiFiRequest(d);
  Env().Hooks->ConnectWifi(w.SSID, w.Password, w.AccessPoint);
  // Unlike a print or a script, the acknowledge follows the call, so the host gets none if
  // ConnectWifi throws.
  SendAck(d);
}

void TModClient::DoExtraParams(TPackDriver& d) {
  TPrinterState& s = *Env().State;
  const TExtraParams p = ReadExtraParams(d);
  s.EGlobRetAdj_ = p.RetAdj;
  s.EGlobTimeToSleep = p.MinutesToSleep;
  s.FTimeToSleep = p.MinutesToSleep;
  s.CKSleepOnPowerBtn = s.FUseSleep = p.SleepOnPowerBtn;
  s.FSleeping = false;
  Env().Hooks->ResetSleepTimer();
  Env().Hooks->SaveExtraIni();
  // Sent last, so an acknowledge means that SaveExtraIni has returned without an exception.
  SendAck(d);
}

void TModClient::DoCartInfo(TPackDriver& d) {
  d.ResetData();
  // Without card values the reply still goes out, with no data in it.
  if (Env().SDValues != nullptr) Env().SDValues->PutDataInPacket(d);
  SendReply(d);
}

void TModClient::DoTranslateDisplay(TPackDriver& d) {
  TPrinterState& s = *Env().State;
  s.FDisplayStrings = ReadTextsFromData(d);
  SendAck(d);
  // Raised only once the new texts are stored, so an exception while reading them leaves the flag
  // untouched.
  s.FTimedSendTranslationToDisplay = true;
  Env().Hooks->SaveLastDisplayLang();
}

void TModClient::DoSendCartInfos(TPackDriver& d) {
  const std::vector<std::string> lines = ReadTextsFromData(d);
  SendAck(d);
  Env().Hooks->SaveCartInfos(lines);
}

// ---------------------------------------------------------------------------------------------
// TClientsMng

TClientsMng::TClientsMng(TModClientEnv env) : FEnv(std::move(env)) {}

TClientsMng::~TClientsMng() = default;

TModClient* TClientsMng::AddClient() {
  // The client's constructor already uses the environment's clock, so FEnv must be complete by
  // now. The returned pointer stays valid as the list grows, until RemoveClient.
  FClients.push_back(std::make_unique<TModClient>(this));
  return FClients.back().get();
}

void TClientsMng::RemoveClient(TModClient* client) {
  // Cleared first so that it never points to a destroyed client. Removing the holder also frees
  // the lock, which lives in the client. Do not call this from within Process, which is walking
  // the same list.
  if (client == FUsbClient) FUsbClient = nullptr;
  std::erase_if(FClients, [client](const auto& c) { return c.get() == client; });
}

// Finds at most one holder as long as the lock is granted only through the two methods below,
// since both look for another holder first. Null means the printer is free.
TModClient* TClientsMng::GetModClientLocked() const {
  for (const auto& c : FClients) {
    if (c->FLocked) return c.get();
  }
  return nullptr;
}

void TClientsMng::AcquireLockedStatus(TModClient* client) {
  TModClient* holder = GetModClientLocked();
  // Gives the client the lock when it is free or already its own, and otherwise clears its flag.
  client->SetLocked(holder == nullptr || holder == client);
}

bool TClientsMng::MayChangeState(TModClient* client) {
  TModClient* holder = GetModClientLocked();
  if (holder != nullptr && holder != client) return false;
  // Only a free lock is taken here. A client that already holds it passes without its quiet time
  // being renewed; handlers that need that call ResetTimeLock themselves.
  if (holder == nullptr) client->SetLocked(true);
  return true;
}

void TClientsMng::Process(bool& idle) {
  // Clients only ever clear idle, so one busy client is enough to keep the whole tick from
  // counting as idle.
  for (const auto& c : FClients) c->Process(idle);
}

}  // namespace lumet
