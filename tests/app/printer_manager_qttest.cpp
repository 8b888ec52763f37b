// The printer search end to end on a manual clock: the port enumerator lists lumet-sim's
// pseudo-terminals, network answers are injected into the address manager and point at
// lumet-sim listening on port 29011 of a loopback address of this test's own, and a recording
// tab factory stands in for the windows (it runs the first-connection script as the script tab
// does, so the printer is really talked to).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_shell.h"
#include "app/printer_discovery.h"
#include "app/program_classes.h"
#include "app/shell_ports_qt.h"
#include "engine/script_dir.h"
#include "platform/registry_store.h"
#include "platform/timer.h"
#include "shell_fakes.h"
#include "sim_process.h"
#include "test_support.h"

namespace lumet::test {
namespace {

// Passed to the simulated answers and, in some tests, listed with a port; the same value on both
// ways in is what lets one test meet a single printer by USB and by network.
constexpr const char* SERIAL = "VK12345678L2";
constexpr uint32_t FTDI_VID = 0x0403;
constexpr uint32_t FTDI_PID = 0x6015;

// Ports() hands out a copy of the list, so Add and Remove show up the next time the program asks,
// in practice at the next check after the clock is advanced.
class TListedPorts final : public TPortEnumerator {
 public:
  std::vector<TSerialPortEntry> Ports() override { return FPorts; }
  void Add(const std::string& device, const std::string& serial,
           uint32_t vid = FTDI_VID, uint32_t pid = FTDI_PID) {
    FPorts.push_back({device, "FT230X Basic UART", vid, pid, serial});
  }
  // Matches on the device name alone; a name that is not listed leaves the list as it was.
  void Remove(const std::string& device) {
    FPorts.erase(std::remove_if(FPorts.begin(), FPorts.end(),
                                [&](const TSerialPortEntry& e) { return e.FPortName == device; }),
                 FPorts.end());
  }
  std::vector<TSerialPortEntry> FPorts;
};

class TLoopbackAddress final : public TLocalAddressSource {
 public:
  std::vector<std::string> LocalIPv4Addresses() override { return {"127.0.0.1"}; }
};
// Reports success without sending, so an answer arrives only when a test calls Answer.
class TSilentSender final : public TDiscoverySender {
 public:
  bool SendRequest(const std::string&, const TDiscoveryRequest&) override { return true; }
};

// The printer tab as the recording factory keeps it.
struct TFakeConfTab {
  std::string FCaption, FTitle, FConnection;
  TPrnConf* FConf = nullptr;
};
struct TQueueCall {
  std::string FSerNo;
  std::filesystem::path FFolder;
  bool FOnly = false;
};

// Script tabs on the fake main form; printer tabs of its own; every call recorded.
class TRecordingTabs final : public TPrinterTabFactory {
 public:
  // `start` is the clock's reading at construction; MakeNewPrinterTab subtracts it, so the times
  // in FMadeAt count from zero whatever the clock began with.
  TRecordingTabs(TFakeForm& form, const Clock& clock, uint64_t start)
      : FForm(form), FClock(clock), FStart(start) {
    FScripts.ParseScripts(std::filesystem::path(LUMET_BIN_DIR) / "scripts");
  }
  // The division drops the fraction: a tab made 10500 ms after the start is kept as 10. The time
  // is noted before the form makes the tab and ties it to the module.
  TFormTabPrinter* MakeNewPrinterTab(THostModule& module) override {
    FMadeAt.push_back((FClock.TickCount64() - FStart) / 1000);
    return FForm.MakeNewPrinterTab(module);
  }
  // The pointer handed out is really a TFakeConfTab and must go back through Conf() before use.
  // Each record has its own allocation, so the pointer stays good when FConfs grows.
  TFormTabPrinterConf* MakeNewPrinterTabConf(THostModule&) override {
    FConfs.push_back(std::make_unique<TFakeConfTab>());
    return reinterpret_cast<TFormTabPrinterConf*>(FConfs.back().get());
  }
  void SetTabCaptions(TFormTabPrinter* tab, TFormTabPrinterConf* conf,
                      const std::string& caption) override {
    FForm.SetPrinterTabCaption(tab, caption);
    Conf(conf)->FCaption = caption;
  }
  void SetPrinterTabTexts(TFormTabPrinterConf* conf, const std::string& title,
                          const std::string& connection) override {
    Conf(conf)->FTitle = title;
    Conf(conf)->FConnection = connection;
  }
  void SelectPrinterButton(TFormTabPrinterConf* conf) override { FSelected = conf; }
  TFormTabPrinterConf* SelectedPrinterButton() const override { return FSelected; }
  void SetPrinterConf(TFormTabPrinter*, TFormTabPrinterConf* conf, TPrnConf* prnConf) override {
    Conf(conf)->FConf = prnConf;
  }
  // The value is recorded first, then the scripts are attached to the module so that
  // GetPrinterInfo can be found when it is run. Passing false, or a tab without a module, records
  // the value and runs nothing.
  void SetFirstConnection(TFormTabPrinter* tab, bool value) override {
    FForm.SetFirstConnection(tab, value);
    THostModule* module = AsFakeTab(tab)->FModule;
    if (!value || module == nullptr) return;
    FScripts.AttachTo(*module);
    module->LoadAndRunScript("GetPrinterInfo");
  }
  void SetUpPrinterQueue(TKorvelPrn& printer, const std::filesystem::path& folder,
                         bool only) override {
    FQueues.push_back({printer.FSerNo, folder, only});
  }
  // The module is reached through the tab, so its script hook is cleared before the form destroys
  // the tab; afterwards `tab` points at freed memory. The selection is dropped if it was this
  // printer's, so FSelected does not outlive its record.
  void RemovePrinterTabs(TFormTabPrinter* tab, TFormTabPrinterConf* conf) override {
    if (THostModule* module = AsFakeTab(tab)->FModule) module->FOnGetScriptRealFileName = nullptr;
    FForm.RemovePrinterTab(tab);
    if (FSelected == conf) FSelected = nullptr;
    FConfs.erase(std::remove_if(FConfs.begin(), FConfs.end(),
                                [&](const auto& c) { return c.get() == Conf(conf); }),
                 FConfs.end());
  }
  void ShowNoPrinters() override { ++FNoPrinters; }

  static TFakeConfTab* Conf(TFormTabPrinterConf* c) { return reinterpret_cast<TFakeConfTab*>(c); }

  TFakeForm& FForm;
  const Clock& FClock;
  uint64_t FStart;
  TScriptDir FScripts;
  std::vector<uint64_t> FMadeAt;  // seconds since start-up
  std::vector<std::unique_ptr<TFakeConfTab>> FConfs;
  TFormTabPrinterConf* FSelected = nullptr;
  std::vector<TQueueCall> FQueues;
  int FNoPrinters = 0;
};

// Owns the fakes, the clock and the shell. A test sets up ports or an opener, calls Start, then
// moves the program in two separate ways: FTimers.Advance for what depends on time, and Pump for
// what depends on bytes moving through a link.
class PrinterManagerFixture : public ::testing::Test {
 protected:
  PrinterManagerFixture()
      : FClock(5000000),
        FTimers(FClock),
        FMachineReg(RegRoot::LocalMachine, FMachineStore),
        FTabs(FForm, FClock, FClock.TickCount64()) {
    // Has to come before the copies: it creates the program folder, and copy() makes just the last
    // folder of its target, not the parents.
    UseFoldersBelow(FFolders, FDir.path());
    const std::filesystem::path data = std::filesystem::path(LUMET_SOURCE_DIR) / "data";
    std::filesystem::copy(data / "intf", FFolders.FProgramFolder / "intf");
    std::filesystem::copy(data / "locale", FFolders.FProgramFolder / "locale");
    // A loopback address of this test's own, so tests running side by side do not meet.
    FAddress = "127.0.0." + std::to_string(2 + getpid() % 250);
  }
  ~PrinterManagerFixture() override {
    // The shell is destroyed while the form, tabs, ports and stores it was given pointers to are
    // still alive. Calls still queued by then, or posted while it shuts down, run afterwards.
    FShell.reset();
    RunQueued();
  }

  // Starts the shell and runs the post-initialisation, which lists the ports once.
  void Start() {
    // Ports added before this call are found by the first listing; ports added later need a check.
    // The ASSERT at the end leaves only Start itself, so a test goes on after it fails.
    TShellPorts p = BasicShellPorts(FClock, FTimers, FFolders, FLocks);
    p.FLinkFactory = QtTCPLinkFactory();
    p.FAddressSource = &FLocal;
    p.FDiscoverySender = &FSender;
    p.FListenerFactory = [] { return std::make_unique<TAnswerListener>(); };
    // Queued calls wait in FQueued until RunQueued, which lets a test hold one back and make
    // something else happen first.
    p.FPostQueuedCall = [this](std::function<void()> call) { FQueued.push_back(std::move(call)); };
    p.FEchoToStdErr = false;
    p.FTabFactory = &FTabs;
    // The shell owns the discovery object; FDiscovery is a plain pointer to it and is valid no
    // longer than the shell.
    p.FSlots.ComPorts = [this](AppShell& shell) {
      auto d = std::make_unique<TPrinterDiscovery>(shell, FPorts, FOpener);
      FDiscovery = d.get();
      return d;
    };
    FShell = std::make_unique<AppShell>(std::move(p), TKorvelOptions{});
    // Set before FormCreate because the fake form reads the shell's FUpdating whenever an identity
    // value is set.
    FForm.FShell = FShell.get();
    FShell->FormCreate(&FForm);
    FTimers.Advance(TIMER_POST_INIT_MS);
    ASSERT_TRUE(FShell->PostInitialised());
  }
  void RunQueued() {
    while (!FQueued.empty()) {
      // The call is moved out and its slot erased before it runs, since it may queue another and
      // so reallocate the vector. Calls added this way run in the same loop, in order.
      auto call = std::move(FQueued.front());
      FQueued.erase(FQueued.begin());
      call();
    }
  }
  // Lets the links and the modules work, without moving the clock, until `done` or 10 s.
  bool Pump(const std::function<bool()>& done) {
    // Real time, because the manual clock stands still here: a simulator process needs real
    // milliseconds to reply, while no timer of the program may fire meanwhile.
    QElapsedTimer wall;
    wall.start();
    while (!done() && wall.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      bool idle = true;
      FShell->IdleProc(idle);
      if (FRunQueue) RunQueued();
    }
    // Asked once more, so a condition met in the very last pass still counts as success.
    return done();
  }
  int Printers() const { return FShell->FPrnMng->Count(); }
  // The printer of that serial told its identifier to its script tab.
  bool Identified(const std::string& serNo) const {
    // Follows printer, module and tab to the recorded identity values. A missing link in that
    // chain means not identified yet, so this can be polled by Pump while the printer comes and
    // goes.
    const TKorvelPrn* p = FShell->FPrnMng->GetPrinterWithSerNo(serNo);
    if (p == nullptr || p->FModule == nullptr || p->FModule->FFormTabPrinter == nullptr) return false;
    const TFakeTab* tab = AsFakeTab(p->FModule->FFormTabPrinter);
    auto it = tab->FValues.find(ic_EPrinterID);
    return it != tab->FValues.end() && !std::get<std::string>(it->second).empty();
  }
  // An answer of the printer at `address` to the request of 127.0.0.1.
  void Answer(const std::string& address, const std::string& model = "Lumet_02",
              const std::string& extra = "") {
    FShell->FNetworkDiscovery->OnUDPSentAddress(
        "127.0.0.1;" + model + ",SN1," + SERIAL + ";" + address + extra, address);
  }
  TIPAddr* Received(const std::string& address) const {
    return FShell->FNetworkDiscovery->FLocIPAdrMng->GetIPAddress("127.0.0.1")->GetRecIPAddress(
        address);
  }
  // Counts the lines that contain the text anywhere; a line holding it twice counts once.
  int LogCount(const std::string& text) const {
    return static_cast<int>(std::count_if(FForm.FLog.begin(), FForm.FLog.end(), [&](const auto& l) {
      return l.find(text) != std::string::npos;
    }));
  }
  // A simulator on this test's address, port 29011.
  void StartNetworkSim(TSim& sim, const QStringList& extra = {}) {
    sim.FListen = QString::fromStdString(FAddress) + ":" + QString::number(TCPPORT);
    sim.Start(extra, QString::fromStdString((FDir / "out").string()));
  }
  void StartUsbSim(TSim& sim) {
    sim.Start({}, QString::fromStdString((FDir / "out").string()), true);
  }

  // Declared first, so the folder is removed last, after everything that may hold files in it.
  TempDir FDir;
  ManualClock FClock;
  ManualTimers FTimers;
  MemoryRegistryStore FUserStore;
  ScopedProgramRegistry FUserReg{RegRoot::CurrentUser, FUserStore};
  MemoryRegistryStore FMachineStore{"HKEY_LOCAL_MACHINE"};
  ScopedProgramRegistry FMachineReg;
  TFixedProgramFolders FFolders;
  TFakeLocks FLocks;
  TLoopbackAddress FLocal;
  TSilentSender FSender;
  TListedPorts FPorts;
  TFakeForm FForm;
  TRecordingTabs FTabs;
  // 2 + pid % 250 lies between 2 and 251, so it never equals the local 127.0.0.1. Process 1003,
  // for example, gets 127.0.0.5.
  std::string FAddress;
  // When false, Pump leaves posted calls in FQueued until the test calls RunQueued itself.
  bool FRunQueue = true;
  TPrinterPortOpener FOpener = QtPrinterPortOpener();
  std::vector<std::function<void()>> FQueued;
  TPrinterDiscovery* FDiscovery = nullptr;
  std::unique_ptr<AppShell> FShell;
};

using PrinterManagerTest = PrinterManagerFixture;

TEST_F(PrinterManagerTest, APortThatAppearsBecomesOnePrinterWithinOneCheckAndGoesWhenItVanishes) {
  TSim usb;
  StartUsbSim(usb);
  Start();
  EXPECT_EQ(Printers(), 0);
  // A network answer, evaluated before the port comes.
  Answer("127.0.0.9", "Other");
  ASSERT_NE(Received("127.0.0.9"), nullptr);
  FPorts.Add(usb.FPty, std::string(SERIAL) + "A");  // the enumerator's suffix is cut
  FTimers.Advance(TIMER_CHECK_COM_MS);
  ASSERT_EQ(Printers(), 1);
  ASSERT_EQ(FForm.FTabs.size(), 1u);
  const std::string caption = std::string(SERIAL) + " (" + usb.FPty + ")";
  EXPECT_EQ(FForm.FTabs[0]->FCaption, caption);
  ASSERT_EQ(FTabs.FConfs.size(), 1u);
  const TFakeConfTab& conf = *FTabs.FConfs[0];
  EXPECT_EQ(conf.FCaption, caption);
  EXPECT_EQ(conf.FTitle, FShell->FIntfConfig->FPrinterName);
  EXPECT_EQ(conf.FConnection, FShell->FLangLink->GetString(208));
  // Guards the check before it: a lookup that merely gave back the number as text would satisfy
  // that one.
  EXPECT_NE(conf.FConnection, "208");
  ASSERT_NE(conf.FConf, nullptr);
  // Compares pointers: the tab must hold the very configuration object kept for this serial
  // number, not an equal one.
  EXPECT_EQ(conf.FConf, FShell->FPrnConfMng->Get_SerNoComm(SERIAL));
  EXPECT_EQ(FTabs.FSelected, reinterpret_cast<TFormTabPrinterConf*>(FTabs.FConfs[0].get()));
  EXPECT_TRUE(FForm.FTabs[0]->FFirstConnection);
  ASSERT_EQ(FTabs.FQueues.size(), 1u);
  EXPECT_EQ(FTabs.FQueues[0].FSerNo, SERIAL);
  EXPECT_EQ(FTabs.FQueues[0].FFolder, FFolders.FLocalAppData);
  EXPECT_TRUE(FTabs.FQueues[0].FOnly);
  EXPECT_EQ(FShell->FPrnMng->Get(0)->FModule->FFTDI_SerialNo, SERIAL);
  EXPECT_TRUE(Pump([&] { return Identified(SERIAL); })) << usb.Log();

  // A port appearing re-arms no answer.
  Received("127.0.0.9")->FEvaluated = true;
  // A port with no serial number and zero ids changes the list without offering a printer, which
  // is how these tests set off a search.
  FPorts.Add("/dev/ttyS0", "", 0, 0);
  FTimers.Advance(TIMER_CHECK_COM_MS);
  EXPECT_EQ(Printers(), 1);
  EXPECT_TRUE(Received("127.0.0.9")->FEvaluated);

  // The printer's port vanishes: its tabs go at the next check and every answer is re-armed.
  FPorts.Remove(usb.FPty);
  FTimers.Advance(TIMER_CHECK_COM_MS);
  EXPECT_EQ(Printers(), 0);
  EXPECT_TRUE(FForm.FTabs.empty());
  EXPECT_TRUE(FTabs.FConfs.empty());
  // The count of 1 also shows that the start without any printer did not announce it.
  EXPECT_EQ(FTabs.FNoPrinters, 1);
  EXPECT_FALSE(Received("127.0.0.9")->FEvaluated);
}

TEST_F(PrinterManagerTest, APortThatDoesNotOpenIsSkippedAndTriedAgainAtTheNextChange) {
  TSim usb;
  StartUsbSim(usb);
  const std::string missing = (FDir / "ttyUSB7").string();
  // Listed ahead of the working port, so the test also shows that a failed open does not end the
  // search.
  FPorts.Add(missing, "VK00000001L2");
  FPorts.Add(usb.FPty, SERIAL);
  Start();
  EXPECT_EQ(LogCount("Could not open device " + missing), 1);
  ASSERT_EQ(Printers(), 1);
  EXPECT_EQ(FShell->FPrnMng->Get(0)->FComPort, usb.FPty);
  EXPECT_TRUE(Pump([&] { return Identified(SERIAL); })) << usb.Log();
  // Nothing changes: nothing is opened again.
  FTimers.Advance(TIMER_CHECK_COM_MS);
  EXPECT_EQ(LogCount("Could not open device " + missing), 1);
  // A change retries it; the printer that has its tabs is left as it is.
  FPorts.Add("/dev/ttyS0", "", 0, 0);
  FTimers.Advance(TIMER_CHECK_COM_MS);
  EXPECT_EQ(LogCount("Could not open device " + missing), 2);
  EXPECT_EQ(Printers(), 1);
  // Still one tab ever made: the second search did not remove the printer and build it anew.
  EXPECT_EQ(FTabs.FMadeAt.size(), 1u);
}

TEST_F(PrinterManagerTest, TheCheckTimerIsHeldOffDuringTheSearchAndRunsAgainAfterAnError) {
  std::vector<bool> timerDuringOpen;
  // Replaced before Start, which passes the opener on. It notes whether the check timer is enabled
  // at the moment of opening, then throws.
  FOpener = [&](const std::string& device, std::string&) -> std::unique_ptr<TByteLink> {
    timerDuringOpen.push_back(FShell->TimerCheckComChanged->Enabled());
    throw std::runtime_error("the port component failed on " + device);
  };
  FPorts.Add("/dev/ttyUSB3", SERIAL);
  Start();
  EXPECT_EQ(timerDuringOpen, (std::vector<bool>{false}));
  EXPECT_EQ(LogCount("LookForPrinters: the port component failed on /dev/ttyUSB3"), 1);
  EXPECT_TRUE(FShell->TimerCheckComChanged->Enabled());
  EXPECT_EQ(Printers(), 0);
  // The checks go on: the next port change searches again.
  FPorts.Add("/dev/ttyS0", "", 0, 0);
  FTimers.Advance(TIMER_CHECK_COM_MS);
  // Two entries: one open during Start and one from the search that the port change set off.
  EXPECT_EQ(timerDuringOpen.size(), 2u);
}

TEST_F(PrinterManagerTest, TheSamePrinterByUsbAndByAnswerIsManagedOnce) {
  TSim usb, net;
  StartUsbSim(usb);
  StartNetworkSim(net);
  // USB first, then the answer.
  FPorts.Add(usb.FPty, SERIAL);
  Start();
  ASSERT_EQ(Printers(), 1);
  Answer(FAddress);
  EXPECT_EQ(Printers(), 1);
  EXPECT_EQ(LogCount("Printer Lumet_02  " + std::string(SERIAL) + " already connected"), 1);
  EXPECT_TRUE(Received(FAddress)->FEvaluated);

  // The answer first, then USB: the port is skipped while the network printer lives.
  FPorts.Remove(usb.FPty);
  FTimers.Advance(TIMER_CHECK_COM_MS);  // re-arms the answers
  ASSERT_EQ(Printers(), 0);
  Answer(FAddress);
  ASSERT_EQ(Printers(), 1);
  EXPECT_EQ(FShell->FPrnMng->Get(0)->FComPort, FAddress);
  EXPECT_EQ(FTabs.FConfs.back()->FTitle,
            FShell->FIntfConfig->FPrinterName + "(" + FAddress + ")");
  EXPECT_EQ(FTabs.FConfs.back()->FConnection, FShell->FLangLink->GetString(207) + FAddress);
  EXPECT_TRUE(Pump([&] { return Identified(SERIAL); })) << net.Log();
  FPorts.Add(usb.FPty, SERIAL);
  FTimers.Advance(TIMER_CHECK_COM_MS);
  EXPECT_EQ(Printers(), 1);
  EXPECT_EQ(FShell->FPrnMng->Get(0)->FComPort, FAddress);

  // The network link ends: the USB port takes over at the next check, answers not re-armed.
  net.Stop();
  ASSERT_TRUE(Pump([&] { return Printers() == 0; }));
  EXPECT_EQ(LogCount("Connection Lost:" + FAddress), 1);
  // The port list has not changed since the USB port was added, so this search comes from the loss
  // of the network printer itself.
  FTimers.Advance(TIMER_CHECK_COM_MS);
  ASSERT_EQ(Printers(), 1);
  EXPECT_EQ(FShell->FPrnMng->Get(0)->FComPort, usb.FPty);
  EXPECT_TRUE(Pump([&] { return Identified(SERIAL); })) << usb.Log();
}

TEST_F(PrinterManagerTest, AnotherModelIsDiscardedOnceForEachAddress) {
  Start();
  Answer("127.0.0.7", "Other", ";127.0.0.8");
  Answer("127.0.0.7", "Other", ";127.0.0.8");
  // Two answers with two addresses each could log four lines; two means that the repeated answer
  // was not judged again.
  EXPECT_EQ(LogCount("Discarted Other  " + std::string(SERIAL) + " not a Lumet_02"), 2);
  EXPECT_EQ(Printers(), 0);
  EXPECT_EQ(LogCount("Check UPD Server Address Received"), 0);
}

TEST_F(PrinterManagerTest, ANetworkPrinterRemovedByTheCheckBeforeItsQueuedRemovalIsLeftAlone) {
  TSim net;
  StartNetworkSim(net);
  Start();
  Answer(FAddress);
  ASSERT_EQ(Printers(), 1);
  ASSERT_TRUE(Pump([&] { return Identified(SERIAL); })) << net.Log();
  // Holds back the removal that the lost link posts, so that the port check gets to the printer
  // first.
  FRunQueue = false;
  net.Stop();
  ASSERT_TRUE(Pump([&] { return !FQueued.empty(); }));
  // A port change runs the search, whose step 3 removes the printer without a link.
  FPorts.Add("/dev/ttyS0", "", 0, 0);
  FTimers.Advance(TIMER_CHECK_COM_MS);
  EXPECT_EQ(Printers(), 0);
  EXPECT_EQ(FForm.FRemoved, 1);
  const size_t lines = FForm.FLog.size();
  RunQueued();
  EXPECT_EQ(FForm.FRemoved, 1);
  EXPECT_EQ(FTabs.FNoPrinters, 1);
  EXPECT_EQ(FForm.FLog.size(), lines);
  // Nor does the next check search again for it.
  FTimers.Advance(TIMER_CHECK_COM_MS);
  // One search at Start and one for the port change; the late queued removal must not cause a
  // third.
  EXPECT_EQ(LogCount("Look for com ports..."), 2);
}

using PrinterReconnectTest = PrinterManagerFixture;

TEST_F(PrinterReconnectTest, ANetworkPrinterThatDroppedComesBackAtTheNextAnswer) {
  auto sim = std::make_unique<TSim>();
  StartNetworkSim(*sim);
  Start();
  // Start has already used TIMER_POST_INIT_MS, so advancing by the rest puts the first answer
  // exactly 10 s after the start.
  FTimers.Advance(TIMER_CHECK_UPD_SERVERS_MS - TIMER_POST_INIT_MS);
  Answer(FAddress);
  ASSERT_EQ(Printers(), 1);
  ASSERT_TRUE(Pump([&] { return Identified(SERIAL); })) << sim->Log();

  sim->Stop();
  ASSERT_TRUE(Pump([&] { return Printers() == 0 && FForm.FTabs.empty(); }));
  EXPECT_FALSE(Received(FAddress)->FEvaluated);  // re-armed at once

  sim = std::make_unique<TSim>();
  StartNetworkSim(*sim);
  FTimers.Advance(TIMER_CHECK_UPD_SERVERS_MS);
  Answer(FAddress);
  ASSERT_EQ(Printers(), 1);
  EXPECT_TRUE(Pump([&] { return Identified(SERIAL); })) << sim->Log();
  // The second tab comes one 10 s period after the first, without a longer wait, because the lost
  // link had carried packets; compare the next test, where the second attempt waits until 30.
  EXPECT_EQ(FTabs.FMadeAt, (std::vector<uint64_t>{10, 20}));
}

TEST_F(PrinterReconnectTest, ALinkThatNeverCarriesAPacketBacksOffUpToTheCap) {
  TSim sim;
  StartNetworkSim(sim, {"--close-after", "1"});
  Start();
  FTimers.Advance(TIMER_CHECK_UPD_SERVERS_MS - TIMER_POST_INIT_MS);
  size_t attempts = 0;
  for (uint64_t t = 10; t <= 620; t += 10) {
    // The first 10 s have passed before the loop, so `t` stays equal to the seconds that FMadeAt
    // records.
    if (t > 10) FTimers.Advance(TIMER_CHECK_UPD_SERVERS_MS);
    EXPECT_EQ(Printers(), 0) << "a tab between attempts at " << t << " s";
    Answer(FAddress);
    // No new tab means that this answer came inside the waiting time and was passed over, so there
    // is no link to wait for.
    if (FTabs.FMadeAt.size() == attempts) continue;
    attempts = FTabs.FMadeAt.size();
    ASSERT_TRUE(Pump([&] { return Printers() == 0; })) << "the link at " << t << " s stayed";
  }
  // The gaps are 20, 40, 80, 160 and 300 s: each doubles until the cap, where 320 becomes 300.
  // Without the cap the last attempt would fall at 630, after the loop's end at 620, and be
  // absent.
  EXPECT_EQ(FTabs.FMadeAt, (std::vector<uint64_t>{10, 30, 70, 150, 310, 610}));
}

}  // namespace
}  // namespace lumet::test
