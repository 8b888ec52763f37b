/*
 * Keeps the list of managed printers and ties each one's host module to its link, either a serial
 * port handed to the module or a TCP link made by the manager's factory. A printer is linked first
 * and appended to the list afterwards. When a TCP link ends by itself, the printer unbinds it and
 * passes the news to the manager's callback; the link object stays until the printer is relinked
 * or freed.
 */
#include "app/korvel_prn.h"

#include <algorithm>

#include "protocol/discovery.h"

namespace lumet {

TKorvelPrn::~TKorvelPrn() {
  // The link's handlers go before the module, so nothing the link still delivers reaches a
  // module that is gone or reports a loss; then the module, so it never reaches a link that
  // is already gone.
  if (FTCPLinkOwned != nullptr) {
    FTCPLinkOwned->FOnLinkLost = nullptr;
    FTCPLinkOwned->FOnData = nullptr;
  }
  if (FModule != nullptr) FModule->SetTCPLink(nullptr);
  FModule.reset();
  DropLink();
}

// The handlers are cleared before Close, so closing on purpose is not reported as a lost
// connection.
void TKorvelPrn::DropLink() {
  if (FTCPLinkOwned != nullptr) {
    FTCPLinkOwned->FOnLinkLost = nullptr;
    FTCPLinkOwned->FOnData = nullptr;
    FTCPLinkOwned->Close();
  }
  FTCPConnection = nullptr;
  FTCPLinkOwned.reset();
}

bool TKorvelPrn::LinkToSerialNo(const std::string& serNo, const std::string& comPort,
                                std::unique_ptr<TByteLink> serialPort, uint16_t tcpPort) {
  FStopped = false;
  FErrorStop = 0;
  FPcpVersion = 0;
  FSerNo = serNo;
  FComPort = comPort;
  // On a relink the old module lets go of the old link before either is freed. The new module must
  // exist before CreateClient, which binds the link to it without a nil check.
  if (FModule != nullptr) FModule->SetTCPLink(nullptr);
  FModule.reset();
  DropLink();
  FModule = std::make_unique<THostModule>(FParent->FRegistry, FParent->FClock);
  FModule->FPrnParent = this;
  FModule->SetModuleID('H');
  if (serialPort != nullptr) {
    FModule->SetSdopSer(std::move(serialPort));
  } else {
    CreateClient(tcpPort);
  }
  return true;
}

void TKorvelPrn::CreateClient(uint16_t port) {
  // Without a factory, or when it returns nil, the printer still exists but has no connection, so
  // CanRemoveForLackOfUsbPort holds for it.
  if (!FParent->FLinkFactory) return;
  FTCPLinkOwned = FParent->FLinkFactory(FComPort, port, FParent->FLog);
  if (FTCPLinkOwned == nullptr) return;
  FTCPConnection = FTCPLinkOwned.get();
  FModule->SetTCPLink(FTCPConnection);
  FTCPConnection->FOnLinkLost = [this](TByteLink*) { OnTCPTerminateConnection(); };
}

bool TKorvelPrn::LinkCarriedPackets() const {
  return FModule != nullptr && FModule->FPackDrv != nullptr && FModule->FPackDrv->FPacketsReceived > 0;
}

// A second report finds the pointer nil and does nothing. The callback comes last, when
// CanRemoveForLackOfUsbPort already holds. FTCPLinkOwned is left alone because this runs inside
// that link's own handler.
void TKorvelPrn::OnTCPTerminateConnection() {
  if (FTCPConnection == nullptr) return;
  if (FModule != nullptr) FModule->SetTCPLink(nullptr);
  FTCPConnection = nullptr;
  if (FParent->FOnConnectionLost) FParent->FOnConnectionLost(this);
}

TKorvel_Prn_Mng::TKorvel_Prn_Mng(const TTypeRegistry& registry, Clock& clock,
                                 TTCPLinkFactory linkFactory, TLogFunc log)
    : FRegistry(registry),
      FClock(clock),
      FLinkFactory(std::move(linkFactory)),
      FLog(std::move(log)) {}

TKorvel_Prn_Mng::~TKorvel_Prn_Mng() {
  // Later printers first, as a collection frees its items from the end.
  while (!FPrinters.empty()) FPrinters.pop_back();
}

TKorvelPrn* TKorvel_Prn_Mng::GetPrinterWithSerNo(const std::string& serNo) const {
  for (const auto& p : FPrinters) {
    if (p->FSerNo == serNo) return p.get();
  }
  return nullptr;
}

TKorvelPrn* TKorvel_Prn_Mng::Append(std::shared_ptr<TKorvelPrn> printer) {
  FPrinters.push_back(std::move(printer));
  return FPrinters.back().get();
}

TKorvelPrn* TKorvel_Prn_Mng::LinkToSerialNo(const std::string& serNo, const std::string& comPort,
                                            std::unique_ptr<TByteLink> serialPort) {
  // For a serial number already managed, the serial port passed in is dropped with the parameter
  // and the existing link stays.
  if (TKorvelPrn* existing = GetPrinterWithSerNo(serNo)) return existing;
  auto printer = std::make_shared<TKorvelPrn>(this);
  printer->LinkToSerialNo(serNo, comPort, std::move(serialPort), TCPPORT);
  return Append(std::move(printer));
}

TKorvelPrn* TKorvel_Prn_Mng::AddPrinterByAddress(const std::string& address, uint16_t port) {
  auto printer = std::make_shared<TKorvelPrn>(this);
  printer->LinkToSerialNo("", address, nullptr, port);
  return Append(std::move(printer));
}

void TKorvel_Prn_Mng::RemovePrinter(TKorvelPrn* printer) {
  auto it = std::find_if(FPrinters.begin(), FPrinters.end(),
                         [printer](const auto& p) { return p.get() == printer; });
  if (it == FPrinters.end()) return;
  // Out of the list before it dies, so nothing finds it half-destroyed.
  std::shared_ptr<TKorvelPrn> gone = std::move(*it);
  FPrinters.erase(it);
}

// The pointer is only compared, not dereferenced, so nil or a printer already removed gives an
// empty handle.
std::weak_ptr<TKorvelPrn> TKorvel_Prn_Mng::HandleOf(TKorvelPrn* printer) const {
  for (const auto& p : FPrinters) {
    if (p.get() == printer) return p;
  }
  return {};
}

}  // namespace lumet
