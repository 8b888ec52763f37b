// The headless shell on a manual clock: start-up order and its log, the processing tick, the
// timers that wait for their objects, the failed lock, printer removal after a lost link, the
// balloon and the parameter hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/app_shell.h"
#include "app/korvel_options.h"
#include "app/program_classes.h"
#include "link_pair.h"
#include "platform/registry_store.h"
#include "platform/timer.h"
#include "shell_fakes.h"
#include "test_support.h"
#include "wire.h"

namespace lumet::test {
namespace {

// Gives discovery one fixed local address, so the tests do not depend on the network interfaces of
// the machine that runs them.
class TFakeAddresses final : public TLocalAddressSource {
 public:
  std::vector<std::string> LocalIPv4Addresses() override { return {"10.1.2.3"}; }
};
// Counts the requests and reports each as sent, so nothing goes out on the network. The count
// belongs to the fixture and carries on when a test replaces the shell.
class TFakeSender final : public TDiscoverySender {
 public:
  bool SendRequest(const std::string&, const TDiscoveryRequest&) override {
    ++FSent;
    return true;
  }
  int FSent = 0;
};
// The shell owns this object and destroys it with itself, so the checks are counted through a
// reference to an integer in the fixture, which can still be read after a reset.
class TFakeComPorts final : public TShellComPorts {
 public:
  explicit TFakeComPorts(int& checks) : FChecks(checks) {}
  void LookForComPorts() override {}
  void LookForPrinters() override {}
  void CheckIfComPortsAreChanged() override { ++FChecks; }
  int& FChecks;
};

class AppShellFixture : public ::testing::Test {
 protected:
  // UseFoldersBelow runs in the body, after FDir and FFolders exist and before a test can build a
  // shell, so the folders a shell is given lie below the temporary one.
  AppShellFixture()
      : FClock(5000000),
        FTimers(FClock),
        FServiceClock(FClock, "service", FRecord),
        FMachineReg(RegRoot::LocalMachine, FMachineStore) {
    UseFoldersBelow(FFolders, FDir.path());
  }
  // The shell holds pointers to the tray, the sender and other fakes, so it goes first, while
  // those members are still alive.
  ~AppShellFixture() override { FShell.reset(); }

  // Builds a fresh set of ports from the current state of the fixture. FWithTray and
  // FWithDiscovery are read here, so a test has to set them before it calls Start or Ports; a
  // later change does not reach a shell that was already built.
  TShellPorts Ports() {
    TShellPorts p = BasicShellPorts(FServiceClock, FTimers, FFolders, FLocks);
    p.FTray = FWithTray ? &FTray : nullptr;
    // The caller gets ownership of the link, while FLinks keeps a plain pointer so that a test can
    // fire the link's callbacks. Such a pointer is good just as long as the printer's connection
    // keeps the link. FLinks and FLinkTargets grow together, so an index means the same connection
    // in both.
    p.FLinkFactory = [this](const std::string& address, uint16_t port, TLogFunc) {
      auto link = std::make_unique<TLinkEnd>();
      FLinks.push_back(link.get());
      FLinkTargets.push_back(address + ":" + std::to_string(port));
      return std::unique_ptr<TByteLink>(std::move(link));
    };
    // These three go in together or not at all. Without them a test gets a shell that was given no
    // means to send requests or to listen for answers.
    if (FWithDiscovery) {
      p.FAddressSource = &FAddresses;
      p.FDiscoverySender = &FSender;
      p.FListenerFactory = [] { return std::make_unique<TAnswerListener>(); };
    }
    // Posted calls are held back until RunQueued, so a test can put further events, or the end of
    // the shell, between the posting and the call.
    p.FPostQueuedCall = [this](std::function<void()> call) { FQueued.push_back(std::move(call)); };
    p.FEchoToStdErr = false;
    p.FSlots.ComPorts = [this](AppShell&) { return std::make_unique<TFakeComPorts>(FComChecks); };
    return p;
  }

  // Form and shell point at each other, and the form gets its pointer before FormCreate, which may
  // already call back into it. Tests that start twice reset FShell first: the assignment alone
  // would build the new shell while the old one is still alive.
  void Start(TKorvelOptions options = {}) {
    FShell = std::make_unique<AppShell>(Ports(), std::move(options));
    FForm.FShell = FShell.get();
    FShell->FormCreate(&FForm);
  }
  // Each call is moved out and erased before it runs, so a call may post another without upsetting
  // the vector. The loop also runs what was posted meanwhile and ends when the queue is empty.
  void RunQueued() {
    while (!FQueued.empty()) {
      auto call = std::move(FQueued.front());
      FQueued.erase(FQueued.begin());
      call();
    }
  }
  // The log with the temporary folder written as "<tmp>".
  std::vector<std::string> MaskedLog() const {
    std::vector<std::string> out;
    const std::string tmp = FDir.path().string();
    // The line is taken by value, so masking leaves the form's own log as it was. The inner loop
    // searches again after each replacement and so catches a path that occurs twice in one line.
    for (std::string line : FForm.FLog) {
      for (size_t at; (at = line.find(tmp)) != std::string::npos;) line.replace(at, tmp.size(), "<tmp>");
      out.push_back(line);
    }
    return out;
  }
  // Finds the text anywhere in a line. FForm outlives a shell, so its log still holds the lines of
  // earlier shells; tests that look for a line after each of several starts clear it first.
  bool LogHas(const std::string& text) const {
    return std::any_of(FForm.FLog.begin(), FForm.FLog.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }

  // The order of these members matters. The timers and the service clock are built on FClock, the
  // service clock also writes to FRecord, and each registry scope needs its store, so each comes
  // after what it refers to. FShell stands last because it uses nearly everything above it.
  TempDir FDir;
  ManualClock FClock;
  ManualTimers FTimers;
  std::vector<std::string> FRecord;
  TRecordingClock FServiceClock;
  MemoryRegistryStore FUserStore;
  ScopedProgramRegistry FUserReg{RegRoot::CurrentUser, FUserStore};
  MemoryRegistryStore FMachineStore{"HKEY_LOCAL_MACHINE"};
  ScopedProgramRegistry FMachineReg;
  TFixedProgramFolders FFolders;
  TFakeLocks FLocks;
  TFakeTray FTray;
  TFakeAddresses FAddresses;
  TFakeSender FSender;
  bool FWithTray = true;
  bool FWithDiscovery = false;
  int FComChecks = 0;
  // Not owned; see the link factory in Ports.
  std::vector<TLinkEnd*> FLinks;
  std::vector<std::string> FLinkTargets;
  std::vector<std::function<void()>> FQueued;
  TFakeForm FForm;
  std::unique_ptr<AppShell> FShell;
};

using AppShellTest = AppShellFixture;

TEST_F(AppShellTest, StartUpAndPostInitialisationLogTheGoldenSequence) {
  // The installation's interface and language files beside the program, as a build puts them.
  const std::filesystem::path data = std::filesystem::path(LUMET_SOURCE_DIR) / "data";
  std::filesystem::copy(data / "intf", FFolders.FProgramFolder / "intf");
  std::filesystem::copy(data / "locale", FFolders.FProgramFolder / "locale");
  TKorvelOptions options;
  // Keeps discovery from sending, so the log holds just the lines of start-up itself.
  options.NoDiscovery = true;
  Start(options);
  // Fires the post-initialisation timer. The golden text therefore covers both halves: the lines
  // up to "Path Profiles" come from FormCreate, and "PostInitTimer" and the one after it from this
  // step.
  FTimers.Advance(TIMER_POST_INIT_MS);
  ASSERT_TRUE(FShell->PostInitialised());
  const std::vector<std::string> golden = {
      "true true <tmp>/etc/korvel/korvel.cfg",
      "false true <tmp>/config/korvel/korvel.cfg",
      "true false <tmp>/etc/korvel.cfg",
      "false false <tmp>/config/korvel.cfg",
      "",
      "true <tmp>/etc/korvel/",
      "false <tmp>/config/korvel/",
      "",
      "Local app data:<tmp>/data",
      "Enable PostInitTimer",
      "Path Profiles:<tmp>/data/Korvel/",
      "PostInitTimer",
      "After Set driver registry",
  };
  // The whole log is compared, so an added, missing or moved line fails the test as much as a
  // changed one.
  EXPECT_EQ(MaskedLog(), golden);
  EXPECT_EQ(FForm.FCaption, "Lumet");
  EXPECT_TRUE(FForm.FLogPageShown);
  EXPECT_TRUE(FForm.FShown);
  EXPECT_TRUE(std::filesystem::is_directory(FFolders.FProgramFolder / "scripts"));
  EXPECT_TRUE(std::filesystem::is_directory(FFolders.FLocalAppData / "Korvel"));
  // Both locks are asked for, the plain name first and then the same name with the Global prefix.
  // The failed-lock test relies on the same two names.
  EXPECT_EQ(FLocks.FAsked, (std::vector<std::string>{"Ondrix_Lumet_01", "Global\\Ondrix_Lumet_01"}));
}


TEST_F(AppShellTest, IdleProcRunsEveryTabInTabOrderThenTheService) {
  Start();
  std::vector<std::unique_ptr<TRecordingClock>> clocks;
  // Declared after the clocks so that the modules are destroyed first; each holds a reference to
  // its clock.
  std::vector<std::unique_ptr<THostModule>> modules;
  for (const char* name : {"A", "B", "C"}) {
    clocks.push_back(std::make_unique<TRecordingClock>(FClock, name, FRecord));
    modules.push_back(std::make_unique<THostModule>(ProgramTypeRegistry(), *clocks.back()));
    modules.back()->SetModuleID('H');
    FForm.MakeNewPrinterTab(*modules.back());
  }
  // A frame left half-received in every module: only the host module's own Process drops it,
  // and reading its age tells the recording clock who ran.
  auto tick = [&] {
    for (auto& m : modules) {
      m->OnTCPDataReceived("M");
      ASSERT_EQ(m->FPackDrv->FStatus, PK_RECEIVING);
    }
    // One millisecond past the limit, so the half frame is overdue and Process has to drop it.
    FClock.Advance(INTERCHAR_TIMEOUT_MS + 1);
    // Cleared after the feeding, because a clock read while the bytes came in would otherwise be
    // recorded as a run.
    FRecord.clear();
    bool done = true;
    FShell->IdleProc(done);
    for (auto& m : modules) EXPECT_NE(m->FPackDrv->FStatus, PK_RECEIVING);
  };
  tick();
  EXPECT_EQ(FRecord, (std::vector<std::string>{"A", "B", "C", "service"}));
  // Moves the last tab to the front, turning A, B, C into C, A, B. The modules vector keeps its
  // order, so the changed record shows that IdleProc follows the tabs and not the order of
  // creation.
  FForm.MoveTab(2, 0);
  tick();
  EXPECT_EQ(FRecord, (std::vector<std::string>{"C", "A", "B", "service"}));
  // The modules are locals and die before the form. The pointers from module to tab are cut first,
  // while the tabs can still be walked, and then the tabs go, so neither side is left pointing at
  // a destroyed object.
  for (auto& t : FForm.FTabs) t->FModule->FFormTabPrinter = nullptr;
  FForm.FTabs.clear();
}

TEST_F(AppShellTest, AModuleThatThrowsIsLoggedAndTheNextStillRuns) {
  Start();
  std::vector<std::unique_ptr<TRecordingClock>> clocks;
  std::vector<std::unique_ptr<THostModule>> modules;
  for (const char* name : {"A", "B"}) {
    clocks.push_back(std::make_unique<TRecordingClock>(FClock, name, FRecord));
    modules.push_back(std::make_unique<THostModule>(ProgramTypeRegistry(), *clocks.back()));
    modules.back()->SetModuleID('H');
    FForm.MakeNewPrinterTab(*modules.back());
    modules.back()->OnTCPDataReceived("M");
  }
  FClock.Advance(INTERCHAR_TIMEOUT_MS + 1);
  // Set after both modules were fed, so a clock read during the feeding cannot throw outside the
  // tick. The throwing clock leaves no entry, which is why A is missing from the record below
  // although its tick was attempted.
  clocks[0]->FThrow = true;
  FRecord.clear();
  FTimers.Advance(0);  // the overdue processing timer, which must not let the exception out
  EXPECT_TRUE(LogHas("IdleProc: A clock broke"));
  EXPECT_EQ(FRecord, (std::vector<std::string>{"B", "service"}));
  for (auto& t : FForm.FTabs) t->FModule->FFormTabPrinter = nullptr;
  FForm.FTabs.clear();
}

TEST_F(AppShellTest, ComAndNetworkTimersWaitForTheirObjects) {
  FWithDiscovery = true;
  FLocks.FFailing = "Ondrix_Lumet_01";  // start-up stops before any object is made
  Start();
  // Two full cycles pass with neither the COM port object nor discovery made. The ticks have to
  // notice that and do nothing; both counters stay at 0, which also gives the second half of the
  // test a clean starting point.
  FTimers.Advance(TIMER_CHECK_UPD_SERVERS_MS * 2);
  EXPECT_EQ(FComChecks, 0);
  EXPECT_EQ(FSender.FSent, 0);
  EXPECT_EQ(FShell->FNetworkDiscovery, nullptr);

  // A normal start: the objects exist after post-initialisation, and the timers use them.
  FShell.reset();
  FLocks.FFailing.clear();
  Start();
  EXPECT_NE(FShell->FNetworkDiscovery, nullptr);
  FTimers.Advance(TIMER_POST_INIT_MS);
  // Setting up may already have sent requests, so the count is taken here and the next cycle has
  // to raise it. That separates the timer's own sending from the first one.
  const int afterSetup = FSender.FSent;
  FTimers.Advance(TIMER_CHECK_UPD_SERVERS_MS);
  EXPECT_GT(FSender.FSent, afterSetup);
  EXPECT_GE(FComChecks, 3);
}

TEST_F(AppShellTest, NoDiscoverySendsNothing) {
  FWithDiscovery = true;
  TKorvelOptions options;
  options.NoDiscovery = true;
  Start(options);
  FTimers.Advance(TIMER_CHECK_UPD_SERVERS_MS * 3);
  EXPECT_TRUE(FShell->PostInitialised());
  EXPECT_EQ(FSender.FSent, 0);
  // The discovery object is still made with the option set, as this line reads through it; what is
  // left out is the listener thread, and with it the requests.
  EXPECT_EQ(FShell->FNetworkDiscovery->FTCPListenerServerGetUPDThread, nullptr);
}

TEST_F(AppShellTest, AFailedLockStopsStartUpAndTheTicksSkipWhatWasNeverMade) {
  // Each lock fails in turn. The second case matters because the first lock has by then been
  // obtained, and start-up must stop all the same.
  for (const char* failing : {"Ondrix_Lumet_01", "Global\\Ondrix_Lumet_01"}) {
    SCOPED_TRACE(failing);
    FForm.FLog.clear();
    FLocks.FFailing = failing;
    Start();
    EXPECT_TRUE(LogHas(std::string("Could not create the lock ") + failing + ": access denied"));
    EXPECT_EQ(FShell->FPrinterSide, nullptr);
    EXPECT_EQ(FShell->FPrnMng, nullptr);
    // Fifty processing ticks on a shell whose printer side and printer manager are null. A tick
    // that used either without a check would crash here.
    for (int i = 0; i < 50; ++i) FTimers.Advance(TIMER_PROCESS_MS);
    EXPECT_FALSE(FShell->PostInitialised());
    EXPECT_FALSE(FForm.FShown);
    // The tray was hidden: no balloon.
    FShell->DoBalloonHint("x");
    EXPECT_TRUE(FTray.FBalloons.empty());
    FShell.reset();
  }
}

TEST_F(AppShellTest, AddressPrintersGetATabAndLossesRemoveEachOnceThroughWeakHandles) {
  TKorvelOptions options;
  options.NoDiscovery = true;
  // One port is given outright and the other is the default, which the link targets below show to
  // be 29011.
  options.AddPrinters = {{"127.0.0.1", 5000}, {"127.0.0.2", TCPPORT}};
  Start(options);
  FTimers.Advance(TIMER_POST_INIT_MS);
  ASSERT_EQ(FForm.FTabs.size(), 2u);
  EXPECT_EQ(FLinkTargets, (std::vector<std::string>{"127.0.0.1:5000", "127.0.0.2:29011"}));
  EXPECT_EQ(FForm.FTabs[0]->FCaption, " (127.0.0.1)");
  EXPECT_TRUE(FForm.FTabs[1]->FFirstConnection);
  ASSERT_EQ(FLinks.size(), 2u);
  // Both links end before the queued removals run, and the first says so twice.
  TLinkEnd* first = FLinks[0];
  TLinkEnd* second = FLinks[1];
  // A copy of the callback, so that the loss can be reported twice however the shell treats the
  // link's own handler after the first report.
  auto lost0 = first->FOnLinkLost;
  lost0(first);
  lost0(first);
  second->FOnLinkLost(second);
  // Nothing is removed inside the callback: it is called from the link that is to be destroyed.
  // The losses are just queued, and both printers are still there.
  EXPECT_EQ(FShell->FPrnMng->Count(), 2);
  RunQueued();
  EXPECT_EQ(FShell->FPrnMng->Count(), 0);
  EXPECT_TRUE(FForm.FTabs.empty());
  // Three reports lead to two removals. The repeated one finds its weak handle expired, since the
  // first removal destroyed the printer, and does nothing.
  EXPECT_EQ(FForm.FRemoved, 2);
  EXPECT_TRUE(LogHas("Connection Lost:127.0.0.1"));
  EXPECT_TRUE(LogHas("Connection Lost:127.0.0.2"));
  EXPECT_TRUE(FShell->AddressPrinters()[0].expired());
}

TEST_F(AppShellTest, AnAddressPrinterComesBackAfterItsBackoffOrAtTheNextCycle) {
  TKorvelOptions options;
  options.NoDiscovery = true;
  options.AddPrinters = {{"127.0.0.1", 5000}};
  Start(options);
  FTimers.Advance(TIMER_POST_INIT_MS);  // t = 1 s
  ASSERT_EQ(FLinks.size(), 1u);
  // Refused before any packet: left alone for 20 s.
  FLinks[0]->FOnLinkLost(FLinks[0]);
  RunQueued();
  EXPECT_TRUE(FForm.FTabs.empty());
  EXPECT_TRUE(LogHas("127.0.0.1 closed its link before it answered; it is tried again in 20 s."));
  FTimers.Advance(TIMER_CHECK_UPD_SERVERS_MS * 2 - TIMER_POST_INIT_MS);  // the cycles at 10, 20 s
  EXPECT_EQ(FLinks.size(), 1u);
  EXPECT_TRUE(FForm.FTabs.empty());
  FTimers.Advance(TIMER_CHECK_UPD_SERVERS_MS);  // 30 s
  ASSERT_EQ(FLinks.size(), 2u);
  EXPECT_EQ(FLinkTargets[1], "127.0.0.1:5000");
  ASSERT_EQ(FForm.FTabs.size(), 1u);
  EXPECT_FALSE(FShell->AddressPrinters()[0].expired());
  // A link that carried a packet comes back at the next cycle. The driver takes the printer's
  // frames as a command waiting for a reply has it do.
  ASSERT_EQ(FShell->FPrnMng->Count(), 1);
  SetUpHostDriver(*FShell->FPrnMng->Get(0)->FModule->FPackDrv);
  // One complete frame from the printer is enough for the link to count as having carried packets.
  // The loss that follows at 30 s then brings no 20 s wait, and the cycle at 40 s opens the third
  // link.
  FLinks[1]->FOnData(FLinks[1], PrinterFrame(1, 1, 'A'));
  EXPECT_TRUE(FShell->FPrnMng->Get(0)->LinkCarriedPackets());
  FLinks[1]->FOnLinkLost(FLinks[1]);
  RunQueued();
  EXPECT_TRUE(FShell->AddressPrinters()[0].expired());
  FTimers.Advance(TIMER_CHECK_UPD_SERVERS_MS);  // 40 s
  EXPECT_EQ(FLinks.size(), 3u);
  EXPECT_EQ(FForm.FTabs.size(), 1u);
  // The new connection takes the place of the expired handle, so reconnecting does not lengthen
  // the list.
  EXPECT_EQ(FShell->AddressPrinters().size(), 1u);
}

TEST_F(AppShellTest, AQueuedRemovalAfterShutDownDoesNothing) {
  TKorvelOptions options;
  options.AddPrinters = {{"127.0.0.1", TCPPORT}};
  Start(options);
  FTimers.Advance(TIMER_POST_INIT_MS);
  ASSERT_EQ(FLinks.size(), 1u);
  FLinks[0]->FOnLinkLost(FLinks[0]);
  FShell.reset();
  RunQueued();  // the shell and its printer are gone; the call must not touch them
  // There is no result left to compare. The test passes when the queued call returns without using
  // the destroyed shell, which a memory checker shows most clearly.
  SUCCEED();
}

TEST_F(AppShellTest, ShutDownSavesTheProgramValues) {
  Start();
  FShell->FRegValues.FLastLangUsed = "IT";
  FShell->FormClose();
  // Read back through a second object, so the value must have gone through the registry and not
  // just have stayed in the shell's copy.
  TProgramRegValues read;
  read.LoadRegIni();
  EXPECT_EQ(read.FLastLangUsed, "IT");
}

TEST_F(AppShellTest, BalloonHintNeedsNotificationsAndATray) {
  struct TCase {
    bool notifications;
    bool tray;
    bool shown;
  };
  for (const TCase& c : {TCase{true, true, true}, TCase{false, true, false},
                         TCase{true, false, false}, TCase{false, false, false}}) {
    SCOPED_TRACE(std::to_string(c.notifications) + std::to_string(c.tray));
    FTray.FBalloons.clear();
    FWithTray = c.tray;
    Start();
    // Set after Start, as the configuration object belongs to the shell. The flag is looked at
    // when the balloon is asked for, so a change takes effect without a restart.
    FShell->FIntfConfig->FShowNotifications = c.notifications;
    // The text holds a backslash and the letter n, two characters and no real line break. The
    // shell turns the pair into the carriage return and line feed expected below.
    FShell->DoBalloonHint("Done\\nNext");
    if (c.shown) {
      EXPECT_EQ(FTray.FBalloons, (std::vector<std::string>{"Done\r\nNext"}));
    } else {
      EXPECT_TRUE(FTray.FBalloons.empty());
    }
    FShell.reset();
  }
}

// Records what the driver hand-off is given.
class TFakeTempFiles final : public TShellTempFiles {
 public:
  explicit TFakeTempFiles(std::vector<std::string>& params) : FParams(params) {}
  void AddInFilesToPrint(const std::string&) override {}
  void ProcessParam(const std::string& param) override { FParams.push_back(param); }
  // Refers to a vector in the test, because the shell owns this object and destroys it while the
  // test still wants to read the list.
  std::vector<std::string>& FParams;
};

using TrayMenuTest = AppShellFixture;

TEST_F(TrayMenuTest, InUseOnlyWithUseSysTrayADesktopTrayAndTheLocks) {
  struct Case {
    const char* name;
    const char* useSysTray;
    bool desktopTray;
    const char* failingLock;
    bool inUse;
  } const cases[] = {
      {"tray", "1", true, "", true},
      {"UseSysTray off", "0", true, "", false},
      {"no tray on the desktop", "1", false, "", false},
      {"failed lock", "1", true, "Ondrix_Lumet_01", false},
  };
  std::filesystem::create_directories(FFolders.FProgramFolder / "intf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written before each start, since the shell takes UseSysTray and both names from it while
    // starting. AppTitle becomes the icon's hint and PrinterName its title.
    WriteFile(FFolders.FProgramFolder / "intf" / "interface.cfg",
              std::string("[default]\nAppTitle=Monitor\nPrinterName=Tags\n[interface]\nUseSysTray=") +
                  c.useSysTray + "\n");
    // Assigned in place, so the icon, hint and handler of the previous case are wiped before the
    // next shell is given the same tray.
    FTray = TFakeTray();
    FTray.FDesktopHasTray = c.desktopTray;
    FLocks.FFailing = c.failingLock;
    Start();
    EXPECT_EQ(FShell->TrayInUse(), c.inUse);
    EXPECT_EQ(FTray.FShown, c.inUse);
    EXPECT_EQ(FTray.FOnChoice != nullptr, c.inUse);
    EXPECT_EQ(FTray.FHint, c.inUse ? "Monitor" : "");
    EXPECT_EQ(FTray.FTitle, c.inUse ? "Tags" : "");
    FShell.reset();
    EXPECT_FALSE(FTray.FShown);  // shut-down takes the icon away with the shell
  }
}

TEST_F(TrayMenuTest, ItemsDoWhatTheySay) {
  Start();
  ASSERT_TRUE(FShell->TrayInUse());
  struct Row {
    const char* caption;
    bool visible;
    bool shows;
    bool closes;
  } const expected[] = {
      {"Configuration", true, true, false},  // the main form stands in for the configuration
      {"Show Main Form", false, true, false},
      {"Exit", true, false, true},
  };
  // An assertion that ends the test, because the loop uses the index of the menu to read the
  // expected rows as well.
  ASSERT_EQ(FTray.FMenu.size(), std::size(expected));
  for (size_t i = 0; i < FTray.FMenu.size(); ++i) {
    const TTrayMenuRow& row = FTray.FMenu[i];
    SCOPED_TRACE(row.Caption);
    EXPECT_STREQ(row.Caption, expected[i].caption);
    EXPECT_EQ(row.Visible, expected[i].visible);
    FForm.FShown = false;
    FForm.FClosed = false;
    // The handler is called directly, without regard to visibility, so the hidden "Show Main Form"
    // row is tried too and must still show the form.
    FTray.FOnChoice(row.Item);
    EXPECT_EQ(FForm.FShown, expected[i].shows);
    EXPECT_EQ(FForm.FClosed, expected[i].closes);
  }
}

using SingleInstanceShellTest = AppShellFixture;

TEST_F(SingleInstanceShellTest, ALaterStartsFirstParameterAfterTheOptionsGoesToTheHandOff) {
  struct Case {
    std::vector<std::string> params;
    // In the second case "x.png" is used up as the value of --screenshot, so "a.png" is the first
    // parameter and "b.png" is dropped. An unknown option makes the parse fail, and then not even
    // "job.png" is handed on.
    std::vector<std::string> handedOff;
  } const cases[] = {
      {{"--no-discovery", "job.png"}, {"job.png"}},
      {{"--screenshot", "x.png", "a.png", "b.png"}, {"a.png"}},
      {{"--add-printer", "10.0.0.7", "/s"}, {"/s"}},
      {{"--no-discovery"}, {}},
      {{"--unknown", "job.png"}, {}},
  };
  std::vector<std::string> handedOff;
  for (bool withHandOff : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.params.size() > 1 ? c.params[1] : c.params[0]);
      FForm.FLog.clear();
      handedOff.clear();
      // The ports are built by hand here because Start offers no way to fill the TempFiles slot.
      // With the slot empty the shell can just log the parameter; with it filled the parameter
      // goes to the hand-off and is not logged.
      TShellPorts ports = Ports();
      if (withHandOff) {
        ports.FSlots.TempFiles = [&handedOff](AppShell&) {
          return std::make_unique<TFakeTempFiles>(handedOff);
        };
      }
      FShell = std::make_unique<AppShell>(std::move(ports), TKorvelOptions{});
      FShell->FormCreate(&FForm);
      FShell->UniqueInstance1OtherInstance(c.params);
      const bool logged = LogHas("Parameter of a later start:");
      if (withHandOff) {
        EXPECT_EQ(handedOff, c.handedOff);
        EXPECT_FALSE(logged);
      } else if (!c.handedOff.empty()) {
        EXPECT_TRUE(LogHas("Parameter of a later start: " + c.handedOff[0]));
      } else {
        EXPECT_FALSE(logged);
      }
      if (c.params[0] == "--unknown") {
        EXPECT_TRUE(LogHas("unknown option --unknown"));
      }
      FShell.reset();
    }
  }
}

TEST_F(SingleInstanceShellTest, OnlyTheFirstInstanceProcessesItsOwnFirstParameter) {
  std::vector<std::string> handedOff;
  for (bool first : {false, true}) {
    SCOPED_TRACE(first);
    handedOff.clear();
    TShellPorts ports = Ports();
    ports.FSlots.TempFiles = [&handedOff](AppShell&) {
      return std::make_unique<TFakeTempFiles>(handedOff);
    };
    TKorvelOptions options;
    options.Params = {"job.png", "more.png"};
    FShell = std::make_unique<AppShell>(std::move(ports), options);
    // Said before FormCreate and before the timer runs, so the shell knows its role by the time
    // post-initialisation looks at the parameters. Without this call "job.png" is not processed;
    // "more.png" is left out in both cases.
    if (first) FShell->UniqueInstance1FirstInstance();
    FShell->FormCreate(&FForm);
    FTimers.Advance(TIMER_POST_INIT_MS);
    ASSERT_TRUE(FShell->PostInitialised());
    EXPECT_EQ(handedOff, first ? std::vector<std::string>{"job.png"} : std::vector<std::string>{});
    FShell.reset();
  }
}

TEST_F(AppShellTest, StoredPrintMngSlotIsWhatThePrinterSideReports) {
  TShellPorts ports = Ports();
  ports.FSlots.StoredPrints = [](AppShell&) { return std::make_unique<TStoredPrintsSlot>(); };
  FShell = std::make_unique<AppShell>(std::move(ports), TKorvelOptions{});
  FShell->FormCreate(&FForm);
  auto* slot = dynamic_cast<TStoredPrintsSlot*>(FShell->FStoredPrintMng.get());
  ASSERT_NE(slot, nullptr);
  ASSERT_NE(FShell->FPrinterSide, nullptr);
  // The addresses are compared, not the contents: the printer side has to work on the slot's own
  // object, so that a stored print added there is seen through the shell.
  EXPECT_EQ(FShell->FPrinterSide->FClientsMng->FEnv.StoredPrints, &slot->FStoredPrnMng);
}

TEST_F(AppShellTest, BalloonMessagesComeFromTheTable) {
  Start();
  // The blanks around the number are ignored. A text without an entry in the table, be it a number
  // such as 3 or a word, comes back unchanged and can be shown as it is.
  EXPECT_EQ(FShell->GetBalloonMess(" 2 "), "Operation finished");
  for (const char* text : {"0", "3", "abc"}) EXPECT_EQ(FShell->GetBalloonMess(text), text);
}

// --- parameter hooks ---

using ShellHooksTest = AppShellFixture;

TEST_F(ShellHooksTest, IdentityTypesFillTheirControlsWhileUpdating) {
  TKorvelOptions options;
  options.AddPrinters = {{"127.0.0.1", TCPPORT}};
  Start(options);
  FTimers.Advance(TIMER_POST_INIT_MS);
  ASSERT_EQ(FForm.FTabs.size(), 1u);
  TFakeTab& tab = *FForm.FTabs[0];
  // A parameter reaches its tab through its command and that command's module, so any command of
  // this tab's module will do.
  TBaseCommand* command = tab.FModule->Prototypes().front();
  struct TCase {
    TParamType type;
    TIdentityControl control;
    TIdentityValue value;
  };
  const TCase cases[] = {
      {PT_GET_PRINTERID, ic_EPrinterID, std::string("sVirtual")},
      {PT_GET_PRINTERVERSION, ic_EPrinterVers, int32_t{7}},
      {PT_GET_MACHINEID, ic_EMacID, std::string("Virtual")},
      {PT_GET_MACHINECODE, ic_EMacCode, int32_t{3}},
      {PT_GET_MACHINEVERS, ic_EMacVers, int32_t{1}},
      {PT_GET_LASTUPDATE, ic_ELastUpdate, int32_t{20240101}},
      {PT_GET_DISPLAYMODEL, ic_EDisplayModel, std::string("NX4832")},
      {PT_GET_DISPLAYSERNO, ic_EDisplaySerNo, std::string("D123")},
      {PT_GET_HASWIFI, ic_CKHasWIFI, true},
      {PR_GET_FTDISERNO, ic_ECommSerial, std::string("VK1234567XL2")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    // The kind of value picks the parameter class, so each type is set through a parameter of its
    // own kind. Setting the value is what calls the hook.
    if (const auto* s = std::get_if<std::string>(&c.value)) {
      TModParamString p("", command, c.type);
      p.SetValue(*s);
    } else if (const auto* i = std::get_if<int32_t>(&c.value)) {
      TModParamInt p("", command, c.type);
      p.SetValue(*i);
    } else {
      TModParamBool p("", command, c.type);
      p.SetValue(std::get<bool>(c.value));
    }
    ASSERT_TRUE(tab.FValues.count(c.control));
    EXPECT_EQ(tab.FValues[c.control], c.value);
    // FUpdating is raised just while the control is filled. The tab notes the flag at each fill,
    // and the ten true entries checked at the end show that it was up each time.
    EXPECT_FALSE(FShell->FUpdating);
  }
  EXPECT_EQ(tab.FValues.size(), 10u);
  EXPECT_EQ(tab.FUpdatingSeen, std::vector<bool>(10, true));
}

TEST_F(ShellHooksTest, OtherTypesAndParametersWithoutATabAreIgnored) {
  TKorvelOptions options;
  options.AddPrinters = {{"127.0.0.1", TCPPORT}};
  Start(options);
  FTimers.Advance(TIMER_POST_INIT_MS);
  TFakeTab& tab = *FForm.FTabs[0];
  TBaseCommand* command = tab.FModule->Prototypes().front();
  {
    // Has a command and a tab, but its type belongs to no identity control, so the type alone must
    // stop it.
    TModParamString p("", command, PT_GET_PRINTERSTATUS);
    p.SetValue("x");
  }
  {
    TModParamString p("", nullptr, PT_GET_PRINTERID);  // no command, so no tab
    p.SetValue("x");
  }
  {
    // A module that no tab shows.
    THostModule loose(ProgramTypeRegistry(), FClock);
    TModParamString p("", loose.Prototypes().front(), PT_GET_PRINTERID);
    p.SetValue("x");
  }
  EXPECT_TRUE(tab.FValues.empty());
  // The hooks go when the shell goes.
  FShell.reset();
  // The hook is a global function object. If it stayed set, a later parameter would call into a
  // shell that no longer exists.
  EXPECT_FALSE(OnParamSendToExternal);
}

// --- options ---

TEST(AppShellOptionsTest, OptionsAreTakenBeforeTheParameters) {
  struct TCase {
    std::vector<std::string> args;
    bool ok;
    std::vector<TPrinterAddress> printers;
    bool noDiscovery;
    std::string screenshot;
    std::vector<std::string> params;
  };
  const TCase cases[] = {
      {{}, true, {}, false, "", {}},
      {{"--add-printer", "127.0.0.1:5000", "--add-printer", "10.0.0.9", "/s"},
       true, {{"127.0.0.1", 5000}, {"10.0.0.9", 29011}}, false, "", {"/s"}},
      {{"--no-discovery", "--screenshot", "a.png", "page.png"}, true, {}, true, "a.png",
       {"page.png"}},
      {{"--add-printer", "300.0.0.1"}, false, {}, false, "", {}},
      {{"--add-printer", "printer.local"}, false, {}, false, "", {}},
      {{"--add-printer", "127.0.0.1:"}, false, {}, false, "", {}},
      {{"--add-printer", "127.0.0.1:0"}, false, {}, false, "", {}},
      {{"--add-printer", "127.0.0.1:65536"}, false, {}, false, "", {}},
      {{"--add-printer", "127.0.0.1:80x"}, false, {}, false, "", {}},
      {{"--add-printer"}, false, {}, false, "", {}},
      {{"--screenshot"}, false, {}, false, "", {}},
      {{"--bogus"}, false, {}, false, "", {}},
  };
  for (const TCase& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    TKorvelOptions o;
    std::string error;
    ASSERT_EQ(ParseKorvelOptions(c.args, o, error), c.ok);
    // After a refusal just the message is checked; what the options hold by then is left open.
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(o.AddPrinters, c.printers);
    EXPECT_EQ(o.NoDiscovery, c.noDiscovery);
    EXPECT_EQ(o.Screenshot, c.screenshot);
    EXPECT_EQ(o.Params, c.params);
  }
}


// The WLAN list reaches the printer side through the shell's slot: the identity reply tells the
// host whether there is Wi-Fi and whether it can be an access point.
using WLanInfoMngShell = AppShellFixture;

TEST_F(WLanInfoMngShell, TheIdentityReplyCarriesTheListsTwoAnswers) {
  const struct {
    const char* name;
    std::function<void(TWLanInfoMng&)> fill;
    bool hasWifi, canBeAP;
  } cases[] = {
      {"the shipped empty list", [](TWLanInfoMng&) {}, false, false},
      {"one interface that can be an access point",
       [](TWLanInfoMng& w) { w.Add("wlan0", "phy0", true); }, true, true},
      {"interfaces none of which can be an access point",
       [](TWLanInfoMng& w) {
         // Two interfaces and no access point among them: the first answer depends on the list
         // having an entry, the second on an entry that allows it.
         w.Add("wlan0", "phy0", false);
         w.Add("wlan1", "phy1", false);
       },
       true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TShellPorts ports = Ports();
    // The slot's factory makes and fills the list for this case, and the shell takes ownership of
    // it. This is why the ports are built here and not in Start.
    ports.FSlots.WlanList = [&c](AppShell&) {
      auto list = std::make_unique<TWLanInfoMng>();
      c.fill(*list);
      return list;
    };
    FShell = std::make_unique<AppShell>(std::move(ports), TKorvelOptions{});
    FForm.FShell = FShell.get();
    FShell->FormCreate(&FForm);
    ASSERT_NE(FShell->FPrinterSide, nullptr);

    TLinkPair link;
    TModClient& client = *FShell->FPrinterSide->FModClient;
    client.SetTCPConnection(&link.FPrinter);
    // The host end asks for the identity with a real frame, so the answers are read from the bytes
    // of the reply and not from the list itself.
    link.FHost.WriteData(HostFrame(1, HC_GET_ID, ' ', TPayload().Str("FT1").Data()));
    ASSERT_TRUE(link.Pump());
    TReadFrames read = ReadFrames(link.FHost.TakeReceived());
    // Detached while the link is still alive. The link is a local and the shell a member, so an
    // assertion that leaves the test below would destroy the link first and leave the client with
    // a dangling pointer.
    client.SetTCPConnection(nullptr);
    ASSERT_EQ(read.Frames.size(), 1u);
    const TPrinterIdentity id =
        ReadPayload(read.Frames[0].Data, [](TPackDriver& d) { return ReadIdentityReply(d); });
    EXPECT_EQ(id.HasWiFi, c.hasWifi);
    EXPECT_EQ(id.WiFiAPSupported, c.canBeAP);
    FShell.reset();
  }
}

}  // namespace
}  // namespace lumet::test
