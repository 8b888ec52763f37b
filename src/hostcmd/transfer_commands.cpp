/*
 * Sends images and update packages to the printer piece by piece. An init command announces the
 * size and the number of chunks, a chunk command sends one chunk per execution, and a loop closer
 * sends the script back until the source reports the end. The position in the transfer is kept by
 * the image converter or the update source, not by the commands, so chunk command and closer must
 * ask the same one. Commands without data then close the transfer and start the print or the
 * installation. Another closer polls the printer's status and repeats its loop until the printer
 * is ready.
 */
#include "hostcmd/transfer_commands.h"

#include <algorithm>
#include <array>

#include "engine/module.h"

namespace lumet {

namespace {

std::string ChunkText(int32_t chunkNum, size_t len) {
  return " Chunk:" + std::to_string(chunkNum) + " Len:" + std::to_string(len);
}

}  // namespace

// The bounds test comes before the lookup: 2 gives "=busy", 8 or more gives an empty text, which
// the caller takes as no line to log.
std::string ReadyLoopStatusSuffix(uint8_t status) {
  static const std::array<const char*, 8> suffixes = {
      "=ready",          "=printing",        "=busy",           "=proc image",
      "=install script", "=install display", "=install firmware", "=restart"};
  return status < suffixes.size() ? suffixes[status] : "";
}

// ---------------------------------------------------------------------------------------------
// Shared shapes

LUMET_DEFINE_CLASS(TComToPrinterEmpty, TComToPrinter, 0)
LUMET_DEFINE_CLASS(TComToPrinterChunk, TComToPrinter, 0)

TComToPrinterEmpty::TComToPrinterEmpty(std::string name, TModule* module, TPackDriver* driver)
    : TComToPrinter(std::move(name), module, driver) {}

// Sends the packet without writing any data after the reset; the command and subcommand numbers
// set by the derived constructors carry the whole request.
void TComToPrinterEmpty::DoExecute() {
  TComToPrinter::DoExecute();
  if (!flow::LogStillActive(*this, GetDisplayName() + " Start")) return;
  if (FPackDriver == nullptr) return;
  FPackDriver->ResetData();
  TransmitPacket();
}

void TComToPrinterEmpty::OnReply(TPackDriver* driver, const TPacket& packet) {
  // Acknowledged is a hook that derived commands fill with work outside this class. The guard is
  // taken before it, so that a command ended or started again by that work is not terminated a
  // second time here.
  TCommandGuard guard(this);
  Acknowledged();
  if (!guard.SameRun()) return;
  if (!flow::LogStillActive(*this, GetDisplayName() + "...")) return;
  DoCommandTerminated();
}

TComToPrinterChunk::TComToPrinterChunk(std::string name, TModule* module, TPackDriver* driver)
    : TComToPrinter(std::move(name), module, driver) {
  FConcurrent = true;
  FImmediateCommand = false;
}

void TComToPrinterChunk::Execute() {
  // In these cases NextChunk must not be called: it takes a chunk from the source, and that chunk
  // would be lost from the transfer.
  if (FModule == nullptr || FModule->FLockUpdating || !FEnabled) {
    TComToPrinter::Execute();  // nothing, or skipped
    return;
  }
  std::string why;
  // The chunk is taken here, once per execution, and held in FChunkNum and FSData. DoExecute only
  // writes those fields, so running it again sends the same chunk instead of moving the source on.
  switch (NextChunk(why)) {
    case TNext::Fail:
      // The reason texts begin with a space because they are appended directly to the name.
      FatalError(ET_NONE, FName + why);
      return;
    case TNext::Done: {
      // Nothing is sent once the source is at its end, so no reply will arrive to finish the
      // command. It therefore takes itself off the module's concurrent list and terminates here.
      // The removal does nothing when the command is not in the list.
      auto& conc = FModule->FConcurrentCom;
      conc.erase(std::remove(conc.begin(), conc.end(), this), conc.end());
      if (!flow::LogStillActive(*this, GetDisplayName() + " complete")) return;
      DoCommandTerminated();
      return;
    }
    case TNext::Chunk:
      break;
  }
  if (!flow::LogStillActive(*this, GetDisplayName() + ChunkText(FChunkNum, FSData.size()))) {
    return;
  }
  TComToPrinter::Execute();
}

void TComToPrinterChunk::DoExecute() {
  TComToPrinter::DoExecute();
  if (!flow::LogStillActive(*this,
                            GetDisplayName() + " do-" + ChunkText(FChunkNum, FSData.size()))) {
    return;
  }
  if (FPackDriver == nullptr) return;
  FPackDriver->ResetData();
  WriteTransferChunk(*FPackDriver, static_cast<uint32_t>(FChunkNum), FSData.data(), FSData.size());
  TransmitPacket();
}

// Any reply that gets here finishes the chunk; its content is not read.
void TComToPrinterChunk::OnReply(TPackDriver* driver, const TPacket& packet) {
  DoCommandTerminated();
}

// ---------------------------------------------------------------------------------------------
// Image transfer

LUMET_DEFINE_CLASS(TCom_Prn_InitTransfer, TComToPrinter, 14934)
LUMET_DEFINE_CLASS(TCom_Prn_TransferChunk, TComToPrinterChunk, 14935)
LUMET_DEFINE_CLASS(TCom_Do_Until_SendImgData, TCom_Prn_Do_Until, 14937)
LUMET_DEFINE_CLASS(TCom_Do_Until_Printer_Ready, TCom_Prn_Do_Until, 14938)
LUMET_DEFINE_CLASS(TCom_Prn_ElaborateImage, TComToPrinterEmpty, 14939)
LUMET_DEFINE_CLASS(TCom_Prn_StartPrint, TComToPrinterEmpty, 14968)

TCom_Prn_InitTransfer::TCom_Prn_InitTransfer(std::string name, TModule* module,
                                             TPackDriver* driver)
    : TComToPrinter(std::move(name), module, driver) {
  FCommandID = HC_IMAGE;
  FSubComID = SUB_INIT;
}

void TCom_Prn_InitTransfer::DoExecute() {
  TComToPrinter::DoExecute();
  THostModule* host = HostModuleOf(*this);
  if (host == nullptr || FPackDriver == nullptr) {
    FatalError(ET_NONE, FName + " No printer to send the image to");
    return;
  }
  int width = 0, height = 0, chunks = 0, length = 0;
  host->ImageConverter().GetTransferData(width, height, chunks, length);
  uint32_t jobId = 0;
  // Job id 0 stands for no printing job. Setting it again after a failed call also discards
  // anything that call may have left in the variable.
  if (host->FJobQueue == nullptr || !host->FJobQueue->GetPrintingJobId(jobId)) jobId = 0;
  if (!flow::LogStillActive(*this, GetDisplayName() + " W:" + std::to_string(width) +
                                       " H:" + std::to_string(height) +
                                       " Bytes:" + std::to_string(length) +
                                       " Chunks:" + std::to_string(chunks))) {
    return;
  }
  TImageTransferInit init;
  // Width, height and chunk count travel as 16-bit values, so the converter must keep them within
  // 0..65535. The log line above shows them before they are narrowed.
  init.Width = static_cast<uint16_t>(width);
  init.Height = static_cast<uint16_t>(height);
  init.Length = static_cast<uint32_t>(length);
  init.Chunks = static_cast<uint16_t>(chunks);
  init.JobId = jobId;
  FPackDriver->ResetData();
  WriteImageTransferInit(*FPackDriver, init);
  TransmitPacket();
}

void TCom_Prn_InitTransfer::OnReply(TPackDriver* driver, const TPacket& packet) {
  if (!flow::LogStillActive(*this, GetDisplayName() + " End")) return;
  DoCommandTerminated();
}

TCom_Prn_TransferChunk::TCom_Prn_TransferChunk(std::string name, TModule* module,
                                               TPackDriver* driver)
    : TComToPrinterChunk(std::move(name), module, driver) {
  FCommandID = HC_IMAGE;
  FSubComID = SUB_CHUNK;
  FTimeOutValue = 500;
}

TComToPrinterChunk::TNext TCom_Prn_TransferChunk::NextChunk(std::string& why) {
  THostModule* host = HostModuleOf(*this);
  if (host == nullptr) {
    why = " No printer to send the image to";
    return TNext::Fail;
  }
  int chunkNum = 0;
  bool done = false;
  host->ImageConverter().GetTransferChunk(chunkNum, FSData, done);
  // FChunkNum changes only when there is a chunk to send; at the end it keeps the number of the
  // last one.
  if (done) return TNext::Done;
  FChunkNum = chunkNum;
  return TNext::Chunk;
}

TCom_Do_Until_SendImgData::TCom_Do_Until_SendImgData(std::string name, TModule* module,
                                                     TPackDriver* driver)
    : TCom_Prn_Do_Until(std::move(name), module, driver) {}

void TCom_Do_Until_SendImgData::DoExecute() {
  TCom_Prn_Do_Until::DoExecute();
  THostModule* host = HostModuleOf(*this);
  // A missing host module counts as finished, since no further chunk could come from it and the
  // loop would otherwise have no end.
  if (host == nullptr || host->ImageConverter().TransferImgDataTerminated()) {
    if (!flow::LogStillActive(*this, "Transfer of image finished")) return;
    if (host != nullptr && host->FJobQueue != nullptr) {
      TCommandGuard guard(this);
      // The queue is told before the command terminates, so the job's state is already changed
      // when the script moves on. The guard covers the case that this call ends or restarts the
      // command.
      host->FJobQueue->SetPrintingItemProcessing();
      if (!guard.SameRun()) return;
    }
    DoCommandTerminated();
    return;
  }
  // The start of the loop is looked up only when another round is needed, so a closer without one
  // reports its syntax error only while chunks remain.
  const int start = FindNearestLoopStart();
  if (start < 0) {
    SyntaxError();
    return;
  }
  LoopDecision(start, false);
}

TCom_Do_Until_Printer_Ready::TCom_Do_Until_Printer_Ready(std::string name, TModule* module,
                                                         TPackDriver* driver)
    : TCom_Prn_Do_Until(std::move(name), module, driver) {
  FDestination = ADDR_PRINTER;
  FCommandID = HC_STATUS;
  FSubComID = SUB_QUERY;
  FTimeOutValue = 1000;
}

void TCom_Do_Until_Printer_Ready::Execute() {
  // Reply tracking starts afresh before the base class runs, because DoExecute registers each sent
  // packet with it.
  FReplies.Begin();
  TCom_Prn_Do_Until::Execute();
}

void TCom_Do_Until_Printer_Ready::DoExecute() {
  // Cleared first so that no start from an earlier run remains. The search is done before sending:
  // a script without a loop start fails here with nothing transmitted, and OnPacketReceived can
  // rely on FJumpBack being valid.
  FJumpBack = -1;
  FJumpBack = FindLoopStart();
  if (FJumpBack < 0) {
    SyntaxError();
    return;
  }
  TCom_Prn_Do_Until::DoExecute();
  FReplies.Sent(FRef);
  if (!flow::LogStillActive(*this, GetDisplayName())) return;
  if (FPackDriver == nullptr) return;
  FPackDriver->ResetData();
  TransmitPacket();
}

void TCom_Do_Until_Printer_Ready::OnPacketReceived(TPackDriver* driver, const TPacket& packet) {
  // Replies that the tracker does not accept are dropped before they can touch the view or the
  // script's position.
  if (!FReplies.Accept(*this, driver, packet)) return;
  // Read within the reply's length: a short reply reads the missing fields as 0.
  driver->ResetReadIdx();
  const TStatusReply reply = ReadStatusReply(*driver);
  const uint8_t status = reply.Status;
  THostModule* host = HostModuleOf(*this);
  if (host != nullptr && host->FPrinterView != nullptr) {
    TCommandGuard guard(this);
    // Job entries go to the view first and the printer's status last. Each call may end or restart
    // this command, so the guard is tested after every one and the rest is skipped once the run
    // has changed.
    for (size_t i = 0; i < reply.Jobs.size(); ++i) {
      host->FPrinterView->SetJobIdStatus(static_cast<int>(i), reply.Jobs[i].Id,
                                         reply.Jobs[i].State);
      if (!guard.SameRun()) return;
    }
    host->FPrinterView->SetPrinterStatus(status);
    if (!guard.SameRun()) return;
  }
  // The jump is set before the command terminates, so the script continues from the loop start and
  // the status is asked again on the next round. Status 2 jumps and logs "=busy"; status 9 also
  // jumps but logs nothing, as it has no suffix. Only ready lets the script pass on.
  if (status != PS_READY) flow::JumpTo(*this, FJumpBack);
  const std::string suffix = ReadyLoopStatusSuffix(status);
  if (!suffix.empty() && !flow::LogStillActive(*this, GetDisplayName() + suffix)) return;
  DoCommandTerminated();
}

TCom_Prn_ElaborateImage::TCom_Prn_ElaborateImage(std::string name, TModule* module,
                                                 TPackDriver* driver)
    : TComToPrinterEmpty(std::move(name), module, driver) {
  FCommandID = HC_IMAGE;
  FSubComID = SUB_END;
  FTimeOutValue = 1000;
}

TCom_Prn_StartPrint::TCom_Prn_StartPrint(std::string name, TModule* module, TPackDriver* driver)
    : TComToPrinterEmpty(std::move(name), module, driver) {
  FCommandID = HC_START_PRINT;
  FSubComID = SUB_ACTION;
  FTimeOutValue = 350;
}

// Called from TComToPrinterEmpty::OnReply, so the job is marked as printing when the printer
// answers, not when the request is sent, and before the command terminates.
void TCom_Prn_StartPrint::Acknowledged() {
  THostModule* host = HostModuleOf(*this);
  if (host != nullptr && host->FJobQueue != nullptr) host->FJobQueue->SetPrintingItemPrinting();
}

// ---------------------------------------------------------------------------------------------
// File transfer

LUMET_DEFINE_CLASS(TCom_Prn_InitTransFile, TComToPrinter, 14955)
LUMET_DEFINE_CLASS(TCom_Prn_TransferFileChunk, TComToPrinterChunk, 14956)
LUMET_DEFINE_CLASS(TCom_Do_Until_EndSendFileData, TCom_Prn_Do_Until, 14957)
LUMET_DEFINE_CLASS(TCom_Prn_TransferFileEnd, TComToPrinterEmpty, 14958)
LUMET_DEFINE_CLASS(TCom_Prn_InstallUpdate, TComToPrinterEmpty, 14959)

TCom_Prn_InitTransFile::TCom_Prn_InitTransFile(std::string name, TModule* module,
                                               TPackDriver* driver)
    : TComToPrinter(std::move(name), module, driver) {
  FCommandID = HC_FILE;
  FSubComID = SUB_INIT;
}

void TCom_Prn_InitTransFile::DoExecute() {
  TComToPrinter::DoExecute();
  THostModule* host = HostModuleOf(*this);
  uint32_t size = 0;
  int32_t chunks = 0;
  int32_t mainVersion = 0;
  // Without a package there is nothing to install: announcing an empty file would let the
  // script go on to install it.
  if (host == nullptr || FPackDriver == nullptr || host->FUpdateSource == nullptr ||
      !host->FUpdateSource->GetTransferData(size, chunks, mainVersion)) {
    FatalError(ET_NONE, FName + " No update package file, nothing sent");
    return;
  }
  if (!flow::LogStillActive(*this, GetDisplayName() + " Bytes:" + std::to_string(size) +
                                       " Chunks:" + std::to_string(chunks))) {
    return;
  }
  TFileTransferInit init;
  init.Type = TT_UPDFILE;
  // The file's name is made from the package's main version: 12 gives "12.bin".
  init.Name = std::to_string(mainVersion) + ".bin";
  init.Size = size;
  init.Chunks = static_cast<uint16_t>(chunks);
  FPackDriver->ResetData();
  WriteFileTransferInit(*FPackDriver, init);
  TransmitPacket();
}

void TCom_Prn_InitTransFile::OnReply(TPackDriver* driver, const TPacket& packet) {
  if (!flow::LogStillActive(*this, GetDisplayName() + " End")) return;
  DoCommandTerminated();
}

TCom_Prn_TransferFileChunk::TCom_Prn_TransferFileChunk(std::string name, TModule* module,
                                                       TPackDriver* driver)
    : TComToPrinterChunk(std::move(name), module, driver) {
  FCommandID = HC_FILE;
  FSubComID = SUB_CHUNK;
  FTimeOutValue = 1000;
}

TComToPrinterChunk::TNext TCom_Prn_TransferFileChunk::NextChunk(std::string& why) {
  THostModule* host = HostModuleOf(*this);
  if (host == nullptr || host->FUpdateSource == nullptr) {
    why = " No update package file, nothing sent";
    return TNext::Fail;
  }
  int32_t chunkNum = 0;
  switch (host->FUpdateSource->GetTransferChunk(chunkNum, FSData)) {
    case THostUpdateSource::TChunkResult::Done:
      return TNext::Done;
    case THostUpdateSource::TChunkResult::ReadError:
      why = " Package file read error, chunk not sent";
      return TNext::Fail;
    case THostUpdateSource::TChunkResult::Chunk:
      break;
  }
  // A chunk of exactly FILE_CHUNK_BYTES passes; a longer one stops the transfer instead of being
  // cut, which would leave a gap in the package.
  if (FSData.size() > static_cast<size_t>(FILE_CHUNK_BYTES)) {
    why = " Package chunk too long, not sent";
    return TNext::Fail;
  }
  FChunkNum = chunkNum;
  return TNext::Chunk;
}

TCom_Do_Until_EndSendFileData::TCom_Do_Until_EndSendFileData(std::string name, TModule* module,
                                                             TPackDriver* driver)
    : TCom_Prn_Do_Until(std::move(name), module, driver) {}

void TCom_Do_Until_EndSendFileData::DoExecute() {
  TCom_Prn_Do_Until::DoExecute();
  THostModule* host = HostModuleOf(*this);
  // A missing source ends the loop just as a completed transfer does. Unlike the image closer,
  // this one has no print job to update.
  if (host == nullptr || host->FUpdateSource == nullptr ||
      host->FUpdateSource->TransferTerminated()) {
    // The same words as the image loop's closer: the log readers know them so.
    if (!flow::LogStillActive(*this, "Transfer of image finished")) return;
    DoCommandTerminated();
    return;
  }
  const int start = FindNearestLoopStart();
  if (start < 0) {
    SyntaxError();
    return;
  }
  LoopDecision(start, false);
}

TCom_Prn_TransferFileEnd::TCom_Prn_TransferFileEnd(std::string name, TModule* module,
                                                   TPackDriver* driver)
    : TComToPrinterEmpty(std::move(name), module, driver) {
  FCommandID = HC_FILE;
  FSubComID = SUB_END;
  FTimeOutValue = 1000;
}

TCom_Prn_InstallUpdate::TCom_Prn_InstallUpdate(std::string name, TModule* module,
                                               TPackDriver* driver)
    : TComToPrinterEmpty(std::move(name), module, driver) {
  FCommandID = HC_FILE;
  FSubComID = SUB_INSTALL;
  FTimeOutValue = 1000;
}

void TCom_Prn_InstallUpdate::OnReply(TPackDriver* driver, const TPacket& packet) {
  if (!flow::LogStillActive(*this, GetDisplayName() + "...")) return;
  THostModule* host = HostModuleOf(*this);
  // The command terminates first and the update handler runs afterwards. Since the handler
  // receives this command as its argument, the guard checks that the object still exists; whether
  // the run is the same does not matter here. The host is fetched beforehand, so nothing is read
  // from the command after it has terminated unless it is alive.
  TCommandGuard guard(this);
  DoCommandTerminated();
  if (guard.Alive() && host != nullptr && host->FOnInitPrinterUpdate) {
    host->FOnInitPrinterUpdate(this);
  }
}

}  // namespace lumet
