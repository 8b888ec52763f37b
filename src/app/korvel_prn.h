// The managed printers: TKorvelPrn owns one printer's host module and link, TKorvel_Prn_Mng owns
// the printers. Printers are held by shared pointers owned by the manager alone, so a deferred
// call can carry a weak handle and find out whether its printer still exists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/type_registry.h"
#include "hostcmd/host_module.h"
#include "platform/clock.h"
#include "protocol/byte_link.h"

namespace lumet {

class TKorvel_Prn_Mng;
class TFormTabPrinterConf;

// Makes the TCP link to a printer: connects to address:port from the event loop and logs its
// own " Connection closed" line when it ends by itself.
using TTCPLinkFactory = std::function<std::unique_ptr<TByteLink>(
    const std::string& address, uint16_t port, TLogFunc log)>;

class TKorvelPrn {
 public:
  explicit TKorvelPrn(TKorvel_Prn_Mng* parent) : FParent(parent) {}
  ~TKorvelPrn();
  TKorvelPrn(const TKorvelPrn&) = delete;
  TKorvelPrn& operator=(const TKorvelPrn&) = delete;

  // Clears the stop fields, takes the serial number and the port, and makes a fresh host module
  // 'H' bound to the serial port; without one, to a TCP connection to comPort:tcpPort.
  bool LinkToSerialNo(const std::string& serNo, const std::string& comPort,
                      std::unique_ptr<TByteLink> serialPort, uint16_t tcpPort);
  // Connects the TCP link to FComPort:port.
  void CreateClient(uint16_t port);
  // The TCP link ended by itself: it is unbound and the manager is told.
  void OnTCPTerminateConnection();
  // No TCP connection lives.
  bool CanRemoveForLackOfUsbPort() const { return FTCPConnection == nullptr; }
  // The printer sent at least one well-formed packet over its present module's link.
  bool LinkCarriedPackets() const;
  // A network printer keeps its IPv4 address as its port; a device path never begins with a
  // digit.
  bool IsNetworkPrinter() const { return !FComPort.empty() && FComPort[0] >= '0' && FComPort[0] <= '9'; }

  TKorvel_Prn_Mng* FParent;  // not owned
  std::string FComPort;      // "COMn", or the IPv4 address of a network printer
  std::string FSerNo;
  std::unique_ptr<THostModule> FModule;
  bool FStopped = false;
  int32_t FErrorStop = 0;
  int32_t FPcpVersion = 0;
  // The live TCP connection, nil for a USB printer and once the connection ended. The link
  // object itself is kept in FTCPLinkOwned until the printer goes, so it is never freed inside
  // its own handler.
  TByteLink* FTCPConnection = nullptr;
  // The printer tab in the configuration window, nil while there is none; not owned.
  TFormTabPrinterConf* FFormTabPrinterConf = nullptr;

 private:
  void DropLink();
  std::unique_ptr<TByteLink> FTCPLinkOwned;
};

class TKorvel_Prn_Mng {
 public:
  TKorvel_Prn_Mng(const TTypeRegistry& registry, Clock& clock, TTCPLinkFactory linkFactory,
                  TLogFunc log);
  ~TKorvel_Prn_Mng();
  TKorvel_Prn_Mng(const TKorvel_Prn_Mng&) = delete;
  TKorvel_Prn_Mng& operator=(const TKorvel_Prn_Mng&) = delete;

  TKorvelPrn* GetPrinterWithSerNo(const std::string& serNo) const;
  // The printer with that serial number, unchanged; otherwise a new linked printer, appended.
  TKorvelPrn* LinkToSerialNo(const std::string& serNo, const std::string& comPort,
                             std::unique_ptr<TByteLink> serialPort);
  // A printer given by its address alone: an empty serial number and a TCP link to
  // address:port. Each call makes a printer of its own.
  TKorvelPrn* AddPrinterByAddress(const std::string& address, uint16_t port);
  // Takes the printer out and frees it.
  void RemovePrinter(TKorvelPrn* printer);
  // A handle that turns empty once the printer is removed.
  std::weak_ptr<TKorvelPrn> HandleOf(TKorvelPrn* printer) const;
  int Count() const { return static_cast<int>(FPrinters.size()); }
  TKorvelPrn* Get(int index) const { return FPrinters.at(static_cast<size_t>(index)).get(); }

  // Set to the main form's wait handler; the manager does not call it.
  std::function<void()> FOnWait;
  // A printer's TCP connection ended by itself.
  std::function<void(TKorvelPrn* printer)> FOnConnectionLost;

  const TTypeRegistry& FRegistry;
  Clock& FClock;
  TTCPLinkFactory FLinkFactory;
  TLogFunc FLog;

 private:
  TKorvelPrn* Append(std::shared_ptr<TKorvelPrn> printer);
  std::vector<std::shared_ptr<TKorvelPrn>> FPrinters;
};

}  // namespace lumet
