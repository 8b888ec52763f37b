// Image and file transfer: an init packet announces the size, a loop of numbered chunks carries
// the data, a loop closer repeats the loop until the data are used up, and an end packet tells
// the printer to act. "F_Do until_printer_ready" then polls the printer until it is ready.
//
// Image: "Printer_Init_Transfer_img", F_Do, "Printer_Transfer_img_data",
//        "F_Do until_end_transfer_img_data", "Printer_elaborate image", "Printer_Start Print".
// File:  "U_Init Transfer file", F_Do, "U_Transfer file data",
//        "F_Do until end transfer file data", "U_Transfer file finished", "U_Install update".
//
// Every member that sends accepts only the reply to its own request (TReplySeries). A retried
// chunk carries the same number and bytes: the chunk is taken from its source once per Execute,
// and DoExecute, which every re-send runs, only sends it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/flow_control.h"
#include "hostcmd/host_module.h"
#include "protocol/host_wire.h"

namespace lumet {

// The log suffix of a printer status; empty for values that have none (8, 9 and above).
std::string ReadyLoopStatusSuffix(uint8_t status);

// An empty request whose acknowledge ends it with FName + "...".
class TComToPrinterEmpty : public TComToPrinter {
  LUMET_CLASS(TComToPrinterEmpty)
 public:
  explicit TComToPrinterEmpty(std::string name = {}, TModule* module = nullptr,
                              TPackDriver* driver = nullptr);
  void DoExecute() override;
  void OnReply(TPackDriver* driver, const TPacket& packet) override;

 protected:
  // Runs after the acknowledge was logged, before the command terminates.
  virtual void Acknowledged() {}
};

// A numbered chunk of a transfer: 4 bytes chunk number (most significant first) and the bytes.
class TComToPrinterChunk : public TComToPrinter {
  LUMET_CLASS(TComToPrinterChunk)
 public:
  explicit TComToPrinterChunk(std::string name = {}, TModule* module = nullptr,
                              TPackDriver* driver = nullptr);
  // Takes the next chunk from the source: done logs " complete", leaves the module's concurrent
  // list and terminates without sending; a chunk is logged and sent.
  void Execute() override;
  void DoExecute() override;
  void OnReply(TPackDriver* driver, const TPacket& packet) override;

  int32_t FChunkNum = 0;
  std::vector<uint8_t> FSData;

 protected:
  enum class TNext : uint8_t { Chunk, Done, Fail };
  // The next chunk into FChunkNum / FSData. On Fail `why` says what went wrong; nothing is sent.
  virtual TNext NextChunk(std::string& why) = 0;
};

// "Printer_Init_Transfer_img" (3/"I"): width, height (words), compressed length (double word),
// chunks (word), job identifier (double word).
class TCom_Prn_InitTransfer : public TComToPrinter {
  LUMET_CLASS(TCom_Prn_InitTransfer)
 public:
  explicit TCom_Prn_InitTransfer(std::string name = "Printer_Init_Transfer_img",
                                 TModule* module = nullptr, TPackDriver* driver = nullptr);
  void DoExecute() override;
  void OnReply(TPackDriver* driver, const TPacket& packet) override;
};

// "Printer_Transfer_img_data" (3/"C"): a slice of up to 4080 bytes of the compressed image.
class TCom_Prn_TransferChunk : public TComToPrinterChunk {
  LUMET_CLASS(TCom_Prn_TransferChunk)
 public:
  explicit TCom_Prn_TransferChunk(std::string name = "Printer_Transfer_img_data",
                                  TModule* module = nullptr, TPackDriver* driver = nullptr);

 protected:
  TNext NextChunk(std::string& why) override;
};

// "F_Do until_end_transfer_img_data": on when every image chunk is out (the item being printed
// becomes processing), else back to the nearest preceding "F_Do".
class TCom_Do_Until_SendImgData : public TCom_Prn_Do_Until {
  LUMET_CLASS(TCom_Do_Until_SendImgData)
 public:
  explicit TCom_Do_Until_SendImgData(std::string name = "F_Do until_end_transfer_img_data",
                                     TModule* module = nullptr, TPackDriver* driver = nullptr);
  void DoExecute() override;
};

// "F_Do until_printer_ready" (4/"?"): asks the status; the reply (status byte, then three job
// entries of double word identifier and byte state, newest first) feeds the printer tab, and
// any status but ready runs the loop again. FJumpBack is found anew at every execution.
class TCom_Do_Until_Printer_Ready : public TCom_Prn_Do_Until {
  LUMET_CLASS(TCom_Do_Until_Printer_Ready)
 public:
  explicit TCom_Do_Until_Printer_Ready(std::string name = "F_Do until_printer_ready",
                                       TModule* module = nullptr, TPackDriver* driver = nullptr);
  void Execute() override;
  void DoExecute() override;
  void OnPacketReceived(TPackDriver* driver, const TPacket& packet) override;

  int32_t FJumpBack = -1;
  TReplySeries FReplies;
};

// "Printer_elaborate image" (3/"E"): the printer builds the print data.
class TCom_Prn_ElaborateImage : public TComToPrinterEmpty {
  LUMET_CLASS(TCom_Prn_ElaborateImage)
 public:
  explicit TCom_Prn_ElaborateImage(std::string name = "Printer_elaborate image",
                                   TModule* module = nullptr, TPackDriver* driver = nullptr);
};

// "Printer_Start Print" (10/"!"): on the acknowledge the item being printed is printing.
class TCom_Prn_StartPrint : public TComToPrinterEmpty {
  LUMET_CLASS(TCom_Prn_StartPrint)
 public:
  explicit TCom_Prn_StartPrint(std::string name = "Printer_Start Print",
                               TModule* module = nullptr, TPackDriver* driver = nullptr);

 protected:
  void Acknowledged() override;
};

// "U_Init Transfer file" (8/"I"): TT_UPDFILE, the file name (main version + ".bin") behind its
// length byte, size (double word), chunks (word). Without a package file nothing is sent.
class TCom_Prn_InitTransFile : public TComToPrinter {
  LUMET_CLASS(TCom_Prn_InitTransFile)
 public:
  explicit TCom_Prn_InitTransFile(std::string name = "U_Init Transfer file",
                                  TModule* module = nullptr, TPackDriver* driver = nullptr);
  void DoExecute() override;
  void OnReply(TPackDriver* driver, const TPacket& packet) override;
};

// "U_Transfer file data" (8/"C"): up to 4096 bytes of the package file.
class TCom_Prn_TransferFileChunk : public TComToPrinterChunk {
  LUMET_CLASS(TCom_Prn_TransferFileChunk)
 public:
  explicit TCom_Prn_TransferFileChunk(std::string name = "U_Transfer file data",
                                      TModule* module = nullptr, TPackDriver* driver = nullptr);

 protected:
  TNext NextChunk(std::string& why) override;
};

// "F_Do until end transfer file data": on when every file chunk is out, else back to the
// nearest preceding "F_Do".
class TCom_Do_Until_EndSendFileData : public TCom_Prn_Do_Until {
  LUMET_CLASS(TCom_Do_Until_EndSendFileData)
 public:
  explicit TCom_Do_Until_EndSendFileData(std::string name = "F_Do until end transfer file data",
                                         TModule* module = nullptr,
                                         TPackDriver* driver = nullptr);
  void DoExecute() override;
};

// "U_Transfer file finished" (8/"E").
class TCom_Prn_TransferFileEnd : public TComToPrinterEmpty {
  LUMET_CLASS(TCom_Prn_TransferFileEnd)
 public:
  explicit TCom_Prn_TransferFileEnd(std::string name = "U_Transfer file finished",
                                    TModule* module = nullptr, TPackDriver* driver = nullptr);
};

// "U_Install update" (8/"R"): after the acknowledge the command terminates and the host
// module's FOnInitPrinterUpdate is raised with it as sender.
class TCom_Prn_InstallUpdate : public TComToPrinterEmpty {
  LUMET_CLASS(TCom_Prn_InstallUpdate)
 public:
  explicit TCom_Prn_InstallUpdate(std::string name = "U_Install update",
                                  TModule* module = nullptr, TPackDriver* driver = nullptr);
  void OnReply(TPackDriver* driver, const TPacket& packet) override;
};

}  // namespace lumet
