/*
 * Finds printers in two ways, through the serial ports and through the answers to the network
 * request, and hands the shell those whose serial number is not managed yet. LookForComPorts takes
 * a snapshot of the ports, and LookForPrinters works through that snapshot, so they run in this
 * order. CheckIfComPortsAreChanged compares the present ports with the snapshot and repeats both
 * when something changed. Network links that end feed a back-off for each serial number, which
 * decides when that printer's answers count again.
 */
#include "app/printer_discovery.h"

#include <algorithm>
#include <exception>

namespace lumet {
namespace {

bool Contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

// FComPorts is declared before FShell and so is built first; its logger captures the parameter,
// which is valid from the start, and not the member.
TPrinterDiscovery::TPrinterDiscovery(AppShell& shell, TPortEnumerator& enumerator,
                                     TPrinterPortOpener opener, TLatencyTimerTuner* latency)
    : FComPorts(enumerator, [&shell](const std::string& line) { shell.OnLog(line); }),
      FShell(shell),
      FEnumerator(enumerator),
      FOpener(std::move(opener)),
      FLatency(latency) {
  FComPorts.FLumetVID = LUMETVID;
  FComPorts.FLumetPID = LUMETPID;
}

uint64_t TPrinterDiscovery::Now() const {
  return FShell.FPrnMng != nullptr ? FShell.FPrnMng->FClock.TickCount64() : 0;
}

std::vector<std::string> TPrinterDiscovery::CurrentPortNames() {
  std::vector<std::string> names;
  for (const TSerialPortEntry& e : FEnumerator.Ports()) names.push_back(e.FPortName);
  return names;
}

void TPrinterDiscovery::SetScanningComPorts(bool value) { FShell.FScanningComPorts = value; }

TKorvelPrn* TPrinterDiscovery::GetFormTabOfCom(const std::string& comName) const {
  if (FShell.FPrnMng == nullptr) return nullptr;
  for (int i = 0; i < FShell.FPrnMng->Count(); ++i) {
    if (FShell.FPrnMng->Get(i)->FComPort == comName) return FShell.FPrnMng->Get(i);
  }
  return nullptr;
}

TKorvelPrn* TPrinterDiscovery::GetFormTabPrinterWithSerNoComm(const std::string& serNo) const {
  return FShell.FPrnMng != nullptr ? FShell.FPrnMng->GetPrinterWithSerNo(serNo) : nullptr;
}

void TPrinterDiscovery::LookForComPorts() {
  FShell.OnLog("Look for com ports...");
  FComPortList = CurrentPortNames();
  FComPortsString.clear();
  for (const std::string& name : FComPortList) {
    if (!FComPortsString.empty()) FComPortsString += ',';
    FComPortsString += name;
  }
  FShell.OnLog("Found " + FComPortsString);
  // The flags run parallel to FComPortList and share its index, so both are rebuilt together.
  // Ports that already have a printer are marked again by the next search.
  FComPortsTested.assign(FComPortList.size(), false);
  FComPortListExists = true;
  FComPorts.ReloadFromRegistry();
  for (const auto& info : FComPorts.FPorts) FShell.OnLog(ComInfoLine(*info));
}

std::unique_ptr<TByteLink> TPrinterDiscovery::CreateSdpoTestPort(const std::string& comName) {
  std::string error;
  // An empty opener counts as a port that did not open, only without a reason in the log line.
  std::unique_ptr<TByteLink> port = FOpener ? FOpener(comName, error) : nullptr;
  if (port == nullptr) {
    FShell.OnLog("Could not open device " + comName + (error.empty() ? "" : ": " + error) +
                 ". It is tried again when the ports change.");
    return nullptr;
  }
  if (FLatency != nullptr) FLatency->Adjust(comName);
  return port;
}

// The check timer is off while the steps run. Exceptions end here because one that escaped would
// skip the last line and leave the timer off, and with it the later port checks.
void TPrinterDiscovery::LookForPrinters() {
  TTimer* timer = FShell.TimerCheckComChanged.get();
  if (timer != nullptr) timer->SetEnabled(false);
  try {
    LookForPrintersSteps();
  } catch (const std::exception& e) {
    FShell.OnLog(std::string("LookForPrinters: ") + e.what());
  } catch (...) {
    FShell.OnLog("LookForPrinters: unknown exception");
  }
  if (timer != nullptr) timer->SetEnabled(true);
}

void TPrinterDiscovery::LookForPrintersSteps() {
  // Cleared before the steps, so a request raised while they run is kept for the next check.
  FLookAgain = false;
  if (FShell.FPrnMng == nullptr) return;
  // 1.
  SetScanningComPorts(true);
  // 2.
  for (size_t i = 0; i < FComPortList.size(); ++i) {
    if (GetFormTabOfCom(FComPortList[i]) != nullptr) FComPortsTested[i] = true;
  }
  // 3. Each removal goes through the manager, so a printer already gone is not freed twice.
  std::vector<TKorvelPrn*> lost;
  for (int i = 0; i < FShell.FPrnMng->Count(); ++i) {
    TKorvelPrn* p = FShell.FPrnMng->Get(i);
    if (!p->FComPort.empty() && !Contains(FComPortList, p->FComPort) &&
        p->CanRemoveForLackOfUsbPort()) {
      lost.push_back(p);
    }
  }
  for (TKorvelPrn* p : lost) FShell.RemovePrinterTabs(p);
  // 4.
  for (size_t i = 0; i < FComPortList.size(); ++i) {
    // Ports that are not a Lumet's count as tested, so step 5 does not open them.
    if (!FComPorts.IsLumet(FComPortList[i])) FComPortsTested[i] = true;
  }
  // 5. A port that does not open stays untested, and the later ports are still tried.
  for (size_t i = 0; i < FComPortList.size(); ++i) {
    if (FComPortsTested[i]) continue;
    const TComInfo* info = FComPorts.GetComInfos(FComPortList[i]);
    if (info == nullptr) continue;
    // The same printer is already managed, perhaps over the network. The port is left unopened and
    // untested, and a later search can take it once that printer is gone.
    if (GetFormTabPrinterWithSerNoComm(info->FSerNo) != nullptr) continue;
    std::unique_ptr<TByteLink> port = CreateSdpoTestPort(FComPortList[i]);
    if (port == nullptr) continue;
    FShell.AddPrinter(info->FSerNo, FComPortList[i], std::move(port));
    FComPortsTested[i] = true;
  }
}

void TPrinterDiscovery::CheckIfComPortsAreChanged() {
  // Before the first listing there is no snapshot, and every port would look new.
  if (!FComPortListExists) return;
  const std::vector<std::string> current = CurrentPortNames();
  // With COM3 listed and COM3, COM4 present, COM4 has appeared; with COM3, COM4 listed and only
  // COM4 present, COM3 has vanished. When both happen at once, this branch handles it.
  const bool appeared = std::any_of(current.begin(), current.end(), [this](const std::string& n) {
    return !Contains(FComPortList, n);
  });
  if (appeared) {
    LookForComPorts();
    LookForPrinters();
    return;
  }
  const bool vanished = std::any_of(FComPortList.begin(), FComPortList.end(),
                                    [&current](const std::string& n) { return !Contains(current, n); });
  if (vanished) {
    LookForComPorts();
    LookForPrinters();
    // Answers already evaluated are opened again, so a printer that lost its USB port can be
    // connected through its network answer.
    if (FShell.FNetworkDiscovery != nullptr && FShell.FNetworkDiscovery->FLocIPAdrMng != nullptr) {
      FShell.FNetworkDiscovery->FLocIPAdrMng->ClearEvaluated();
    }
    return;
  }
  if (FLookAgain) {
    LookForComPorts();
    LookForPrinters();
    return;
  }
  // Reached only when a check finds nothing to do, so the scanning flag raised by a search stays
  // up until a later quiet check.
  SetScanningComPorts(false);
}

void TPrinterDiscovery::ReleaseRunOutBackoffs(TLocalAddrIPMng& manager) {
  const uint64_t now = Now();
  for (auto& [serNo, backoff] : FBackoffs) {
    // A back-off still holding is passed over. This runs before the answers are read, so those
    // released here are evaluated in the same pass.
    if (!backoff.RunOut(now)) continue;
    backoff.Release();
    manager.ClearEvaluatedOf(serNo);
  }
}

void TPrinterDiscovery::CheckUPDServerAddrReceived(TLocalAddrIPMng* manager) {
  if (manager == nullptr || FShell.FPrnMng == nullptr) return;
  ReleaseRunOutBackoffs(*manager);
  const uint64_t now = Now();
  for (const auto& local : manager->FIPAddrs) {
    for (const auto& r : local->FReceivedIPs) {
      if (r->FEvaluated) continue;
      // 1.
      r->FEvaluated = true;
      const std::string& name = r->FPrinterName;
      const std::string& ftdi = r->FFTDI_SerNo;
      // 2.
      if (name != LUMET_MODEL_NAME) {
        FShell.OnLog("Discarted " + name + "  " + ftdi + " not a Lumet_02");
        continue;
      }
      // 3.
      if (name.empty() || ftdi.empty()) continue;
      // Its last links failed: the answer waits for the back-off to run out.
      if (auto b = FBackoffs.find(ftdi); b != FBackoffs.end() && b->second.Holding(now)) continue;
      // 4.
      FShell.OnLog("Check UPD Server Address Received " + name + " " + ftdi);
      // 5.
      if (GetFormTabPrinterWithSerNoComm(ftdi) != nullptr) {
        FShell.OnLog("Printer " + name + "  " + ftdi + " already connected");
        continue;
      }
      // 6.
      FShell.OnLog("Printer " + name + "  " + ftdi + " not connected");
      // Whether the printer is known changes only the log line; both kinds are connected.
      const bool known = FShell.FPrnConfMng != nullptr && FShell.FPrnConfMng->Get_SerNoComm(ftdi);
      FShell.OnLog(known ? "Printer already known" : "New printer for this system");
      FShell.OnLog("Connect:" + name + "-" + ftdi + " to " + r->FAddr);
      // A nil serial port is what makes TKorvelPrn::LinkToSerialNo choose a TCP link to the
      // address.
      FShell.AddPrinter(ftdi, r->FAddr, nullptr);
    }
  }
}

void TPrinterDiscovery::OnPrinterLinkEnded(TKorvelPrn& printer) {
  // Printers given by address have no serial and are not found by answers.
  if (!printer.IsNetworkPrinter() || printer.FSerNo.empty()) return;
  // The first loss for a serial number creates its record here.
  TReconnectBackoff& backoff = FBackoffs[printer.FSerNo];
  TLocalAddrIPMng* manager =
      FShell.FNetworkDiscovery != nullptr ? FShell.FNetworkDiscovery->FLocIPAdrMng.get() : nullptr;
  // This reads the packet count of the printer's present module, so it has to run before that
  // module is replaced or freed. With packets received, the answers are opened at once; otherwise
  // they stay marked until ReleaseRunOutBackoffs finds the delay over.
  if (printer.LinkCarriedPackets()) {
    backoff.Succeeded();
    if (manager != nullptr) manager->ClearEvaluatedOf(printer.FSerNo);
    return;
  }
  backoff.Failed(Now());
  // The delay is in milliseconds and the division drops the rest, so 2500 is logged as 2 s.
  FShell.OnLog("Printer " + printer.FSerNo + " at " + printer.FComPort +
               " closed its link before it answered; its answers are taken again in " +
               std::to_string(backoff.Delay() / 1000) + " s.");
}

void TPrinterDiscovery::OnPrinterRemovedForLostLink() { FLookAgain = true; }

}  // namespace lumet
