/*
 * Joins the command engine to one printer's byte link. Received bytes from either link go through
 * FChannel to the packet driver, and the driver's outgoing frames come back through
 * OnTransmitPacket to the channel, which picks the link. The links and the driver hold callbacks
 * that capture this module, so they are detached whenever a link is replaced or the module ends.
 */
#include "hostcmd/host_module.h"

#include "hostcmd/host_catalogue.h"

namespace lumet {

THostModule* HostModuleOf(const TBaseCommand& command) {
  return dynamic_cast<THostModule*>(command.FModule);
}

THostModule::THostModule(const TTypeRegistry& registry, Clock& clock)
    : TModule(registry, clock), FImgConv(std::make_unique<TImageConverter>()) {
  FPackDrv = NewPackDriver(1);
  FPackDrv->FDestination = ADDR_PRINTER;
  // Cleared and then set, so the printer is the only address left in each set.
  FPackDrv->FGoodSenders.reset();
  FPackDrv->FGoodSenders.set(ADDR_PRINTER);
  FPackDrv->FSendersReceivers.reset();
  FPackDrv->FSendersReceivers.set(ADDR_PRINTER);
  FPackDrv->FMasterSender = static_cast<uint8_t>(FModuleID);
  FPackDrv->FSender = static_cast<uint8_t>(FModuleID);
  FPackDrv->FOnTransmitPacket = [this](TPackDriver* d, const std::string& frame) {
    OnTransmitPacket(d, frame);
  };
  FPackDrv->FTagObj = nullptr;
  // The channel is a member built before the driver exists, so it starts with a null driver and
  // gets the real one here.
  FChannel.FPackDriver = FPackDrv;

  for (const THostCatalogueRow& row : HostCatalogue()) {
    TBaseCommand* command = row.FCreate(row.FDisplayName, this, FPackDrv);
    CommInit(command);
    FPrototypes.push_back(command);
    // FCommands owns the command; FPrototypes only borrows the pointer to keep catalogue order.
    FCommands.Insert(command);
  }
}

THostModule::~THostModule() {
  if (FSdpoSer != nullptr) FSdpoSer->FOnData = nullptr;
  if (FTCPLink != nullptr) FTCPLink->FOnData = nullptr;
  // The driver belongs to the base class and outlives this part of the object, so its callback
  // must not reach it afterwards.
  FPackDrv->FOnTransmitPacket = nullptr;
}

std::unique_ptr<TImageConverter> THostModule::SwapImageConverter(
    std::unique_ptr<TImageConverter> conv) {
  // Replaced by a fresh converter so that FImgConv never becomes null, which ImageConverter()
  // relies on when it dereferences it.
  if (conv == nullptr) conv = std::make_unique<TImageConverter>();
  FImgConv.swap(conv);
  return conv;
}

void THostModule::SetModuleID(char c) {
  TModule::SetModuleID(c);
  if (FPackDrv != nullptr) FPackDrv->FSender = static_cast<uint8_t>(c);
}

void THostModule::SetSdopSer(std::unique_ptr<TByteLink> port) {
  if (FSdpoSer != nullptr) FSdpoSer->FOnData = nullptr;
  FSdpoSer = std::move(port);
  if (FSdpoSer != nullptr) {
    FSdpoSer->FOnData = [this](TByteLink*, std::string_view data) { OnRxData(data); };
  }
  FPackDrv->FTagObj = FSdpoSer.get();
}

void THostModule::SetTCPLink(TByteLink* link) {
  // The old link is not owned and may live on, so it must stop calling this module.
  if (FTCPLink != nullptr && FTCPLink != link) FTCPLink->FOnData = nullptr;
  FTCPLink = link;
  if (link != nullptr) {
    link->FOnData = [this](TByteLink*, std::string_view data) { OnTCPDataReceived(data); };
  }
}

void THostModule::OnRxData(std::string_view data) { FChannel.ReceiveBytes(data); }

void THostModule::OnTCPDataReceived(std::string_view data) { FChannel.ReceiveBytes(data); }

void THostModule::OnTransmitPacket(TPackDriver* driver, const std::string& frame) {
  FChannel.WriteData(frame);
}

void THostModule::THostChannel::WriteData(std::string_view frame) {
  // The serial port wins when both links are bound.
  if (FHost->FSdpoSer != nullptr) {
    FHost->FSdpoSer->WriteData(frame);
  } else if (FHost->FTCPLink != nullptr) {
    FHost->FTCPLink->WriteData(frame);
  }
  // Neither: the packet is dropped and the command times out.
}

void THostModule::Process(bool& Idle) {
  FChannel.CheckInterCharTimeOut();
  TModule::Process(Idle);
}

}  // namespace lumet
