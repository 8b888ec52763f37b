// The host module: the command engine specialised for one printer. It owns the packet driver
// that frames every packet to and from the printer, binds it to the printer's serial port or TCP
// connection, and holds the prototypes of the host command catalogue (hostcmd/host_catalogue.h).
//
// What the commands reach outside the link (the print queue, the printer tab, the update
// manager) they reach through the small interfaces below; the owner sets them, and a command
// that finds one missing behaves as when that owner has nothing to give.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/module.h"
#include "hostcmd/status_links.h"
#include "platform/clock.h"
#include "printdata/image_converter.h"
#include "protocol/byte_link.h"
#include "protocol/comm_channel.h"
#include "protocol/host_wire.h"
#include "protocol/pack_driver.h"

namespace lumet {

class TBaseCommand;
// The printer that owns a module and the script tab that shows it (the shell and the user
// interface define them; the core only carries the pointers).
class TKorvelPrn;
class TFormTabPrinter;

// The queue item being printed, as the transfer commands see it (the script tab's queue).
class THostJobQueue {
 public:
  virtual ~THostJobQueue() = default;
  // The unique identifier of the item being printed; false when none is.
  virtual bool GetPrintingJobId(uint32_t& jobId) = 0;
  // All image chunks are out: the item being printed, if any, is processing (SI_PROCESSING).
  virtual void SetPrintingItemProcessing() = 0;
  // The print started: the item being printed, if any, is printing (SI_PRINTING).
  virtual void SetPrintingItemPrinting() = 0;
};

// The printer tab's setters that the status replies feed.
class THostPrinterView {
 public:
  virtual ~THostPrinterView() = default;
  // Entry `index` (0..2) of the job-identifier list takes this identifier and state.
  virtual void SetJobIdStatus(int index, uint32_t jobId, uint8_t state) = 0;
  // The printer's status byte as received: any value 0..255 may come, and values above
  // PS_INKERROR name no state.
  virtual void SetPrinterStatus(uint8_t status) = 0;
};

// The update package being sent (the printer tab's update manager).
class THostUpdateSource {
 public:
  enum class TChunkResult : uint8_t { Chunk, Done, ReadError };
  virtual ~THostUpdateSource() = default;
  // Opens the package file, takes its size, sets the chunk count (size / 4096, rounded up) and
  // resets the next chunk to 0. False when there is no package file to send.
  virtual bool GetTransferData(uint32_t& size, int32_t& chunks, int32_t& mainVersion) = 0;
  // The next chunk: its number and its bytes (4096, fewer at the end of the file). Done once
  // every chunk was taken (the file is then closed); ReadError when the file came back short
  // before its end.
  virtual TChunkResult GetTransferChunk(int32_t& chunkNum, std::vector<uint8_t>& data) = 0;
  // The next chunk index has reached the chunk count.
  virtual bool TransferTerminated() const = 0;
};

using TOnInitPrinterUpdate = std::function<void(TBaseCommand* sender)>;
using TOnPrinterUpdateStatus = std::function<void(TBaseCommand* sender, uint8_t status)>;

class THostModule : public TModule {
 public:
  // Creates the packet driver (tag 1), the image converter and every prototype of the
  // catalogue, in catalogue order. `registry` must hold at least the engine's and the host's
  // classes (the scripts the module runs hold nothing else).
  explicit THostModule(const TTypeRegistry& registry, Clock& clock = ProgramClock());
  ~THostModule() override;

  // The inherited operation; the driver's sender byte follows the new identifier.
  void SetModuleID(char c) override;
  // Binds the printer's serial port, which the module owns from now on; nullptr leaves the
  // module on TCP.
  void SetSdopSer(std::unique_ptr<TByteLink> port);
  // Binds the printer's TCP connection (not owned; its owner unbinds it with nullptr before
  // it goes).
  void SetTCPLink(TByteLink* link);
  // Received bytes of the serial port and of the TCP connection: to the driver frame by frame.
  void OnRxData(std::string_view data);
  void OnTCPDataReceived(std::string_view data);
  // Frames the driver sends: to the serial port when bound, else to the TCP connection, else
  // dropped.
  void OnTransmitPacket(TPackDriver* driver, const std::string& frame);
  // The processing tick: a frame left half-received by a silent peer is dropped, then the
  // engine's Process.
  void Process(bool& Idle);

  // The prototypes in catalogue order (the command list itself is sorted by name).
  const std::vector<TBaseCommand*>& Prototypes() const { return FPrototypes; }
  // The first prototype of class C, or nil.
  template <class C>
  C* Prototype() const {
    for (TBaseCommand* c : FPrototypes) {
      if (auto* p = dynamic_cast<C*>(c)) return p;
    }
    return nullptr;
  }
  TImageConverter& ImageConverter() { return *FImgConv; }
  // Puts a converter loaded elsewhere in place and hands back the one it replaces, so both
  // page buffers are reused for the next job. Never nullptr.
  std::unique_ptr<TImageConverter> SwapImageConverter(std::unique_ptr<TImageConverter> conv);

  // --- fields ---
  TKorvelPrn* FPrnParent = nullptr;          // the owning printer; not owned
  TFormTabPrinter* FFormTabPrinter = nullptr;  // the script tab; not owned
  TPackDriver* FPackDrv = nullptr;          // owned through the module's driver collection
  // The image being sent; owned. The module owns the converter itself rather than a whole
  // image processor: the host only ever uses the processor's converter, and the processor's
  // print plane and nozzle map would sit idle once per printer.
  std::unique_ptr<TImageConverter> FImgConv;
  // The print settings of the job being sent (owned by the job start, which sets and clears
  // it); nil without a job, and the settings command then sends the printer tab's.
  TPrnConf* FPngPrnConf = nullptr;
  TOnInitPrinterUpdate FOnInitPrinterUpdate;
  TOnPrinterUpdateStatus FOnPrinterUpdateStatus;
  std::unique_ptr<TByteLink> FSdpoSer;      // the serial port, or nil for a network printer
  TByteLink* FTCPLink = nullptr;            // the TCP connection, not owned
  std::string FFTDI_SerialNo;

  // Outside owners the commands report to; not owned, nil until set.
  THostJobQueue* FJobQueue = nullptr;
  THostPrinterView* FPrinterView = nullptr;
  THostUpdateSource* FUpdateSource = nullptr;
  // The printer tab, languages, main form and settings the status commands use.
  THostStatusLinks FStatusLinks;

 private:
  class THostChannel : public TCommChannel {
   public:
    THostChannel(THostModule* module, TPackDriver* driver)
        : TCommChannel(driver), FHost(module) {}
    void WriteData(std::string_view frame) override;
    THostModule* FHost;
  };
  THostChannel FChannel{this, nullptr};
  std::vector<TBaseCommand*> FPrototypes;  // owned by FCommands
};

// The host module a command runs in, or nil.
THostModule* HostModuleOf(const TBaseCommand& command);

}  // namespace lumet
