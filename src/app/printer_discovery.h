// The main form's search for printers: the serial ports (listed at start, compared every 3 s)
// and the answers to the network request (evaluated after each one). A printer is managed once,
// by its FTDI serial number, whichever link found it first.
//
// Beyond the plain search, a network printer whose link dropped comes back: a link that carried
// the protocol re-arms that printer's answers at once, one that ended before any packet arms a
// back-off so its tabs do not come and go every cycle. A network printer's removal also makes
// the next 3 s check search the ports again, so a USB port of the same printer takes over.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_shell.h"
#include "app/com_ports.h"
#include "app/reconnect_backoff.h"
#include "platform/latency_timer.h"
#include "platform/port_enum.h"

namespace lumet {

// The only model that is connected.
constexpr const char* LUMET_MODEL_NAME = "Lumet_02";

// Opens a printer's serial port (3,000,000 baud, 8N2) at once; nil with the reason in `error`.
using TPrinterPortOpener =
    std::function<std::unique_ptr<TByteLink>(const std::string& device, std::string& error)>;

class TPrinterDiscovery final : public TShellComPorts {
 public:
  // `latency` is optional: without it no adapter's latency timer is touched.
  TPrinterDiscovery(AppShell& shell, TPortEnumerator& enumerator, TPrinterPortOpener opener,
                    TLatencyTimerTuner* latency = nullptr);

  void LookForComPorts() override;
  void LookForPrinters() override;
  void CheckIfComPortsAreChanged() override;
  void CheckUPDServerAddrReceived(TLocalAddrIPMng* manager) override;
  void OnPrinterLinkEnded(TKorvelPrn& printer) override;
  void OnPrinterRemovedForLostLink() override;

  void SetScanningComPorts(bool value);
  // The printer on that port, nil for none.
  TKorvelPrn* GetFormTabOfCom(const std::string& comName) const;
  // The printer with that FTDI serial number, nil for none.
  TKorvelPrn* GetFormTabPrinterWithSerNoComm(const std::string& serNo) const;
  // The port opened for a printer, with its adapter's latency timer lowered; nil (logged
  // "Could not open device ") when it does not open.
  std::unique_ptr<TByteLink> CreateSdpoTestPort(const std::string& comName);

  std::string FComPortsString;
  std::vector<std::string> FComPortList;
  std::vector<bool> FComPortsTested;
  bool FComPortListExists = false;
  TComPorts FComPorts;

 private:
  void LookForPrintersSteps();
  // The back-offs that ran out let their printer's answers be evaluated again.
  void ReleaseRunOutBackoffs(TLocalAddrIPMng& manager);
  std::vector<std::string> CurrentPortNames();
  uint64_t Now() const;

  AppShell& FShell;
  TPortEnumerator& FEnumerator;
  TPrinterPortOpener FOpener;
  TLatencyTimerTuner* FLatency;
  std::map<std::string, TReconnectBackoff> FBackoffs;  // by FTDI serial
  // A network printer was removed: the next 3 s check searches the ports as after a change.
  bool FLookAgain = false;
};

}  // namespace lumet
