// The main form under the shell, offscreen: its pages, and two printers on in-memory links to two
// printer-side dispatchers, where an identity reply reaches only its own printer's tab.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/app_shell.h"
#include "app/program_classes.h"
#include "engine/script_text.h"
#include "app/printer_side.h"
#include "link_pair.h"
#include "platform/named_lock.h"
#include "platform/registry_store.h"
#include "platform/timer.h"
#include "test_support.h"
#include "ui/form_main_ui.h"
#include "ui/form_tab_printer_ui.h"

namespace lumet::test {
namespace {

// One printer controller on the far end of a link: korvel's own printer-side service.
struct TDispatcher {
  explicit TDispatcher(Clock& clock) : FService(clock, nullptr, nullptr, {}) {
    FService.FModClient->SetTCPConnection(&FEnd);
  }
  ~TDispatcher() { FService.FModClient->SetTCPConnection(nullptr); }
  TLinkEnd FEnd;
  TPrinterSideService FService;
};

class ShellMainFormTest : public ::testing::Test {
 protected:
  ShellMainFormTest() : FClock(9000000), FTimers(FClock) {
    FFolders.FProgramFolder = FDir / "prog";
    FFolders.FLocalAppData = FDir / "data";
    FFolders.FGlobalConfig = FDir / "etc";
    FFolders.FUserConfig = FDir / "config";
    // Identity in one script, the version alone in another.
    const auto scripts = FFolders.FProgramFolder / "scripts";
    std::filesystem::create_directories(scripts);
    WriteFile(scripts / "GetPrinterInfo.1.scc",
              CompileScriptText("LumetScript 1\nTCom_Prn_GetID PackDrvTag=1\n",
                                ProgramTypeRegistry()));
    WriteFile(scripts / "GetVersion.1.scc",
              CompileScriptText("LumetScript 1\nTCom_Prn_GetVers PackDrvTag=1\n",
                                ProgramTypeRegistry()));
    FForm = std::make_unique<TFormMain>(FTimers, scripts);
  }
  ~ShellMainFormTest() override {
    FShell.reset();
    FForm.reset();
  }

  void Start(const std::vector<TPrinterAddress>& printers) {
    TShellPorts p;
    p.FClock = &FClock;
    p.FTimers = &FTimers;
    p.FFolders = &FFolders;
    p.FLocks = &FLocks;
    p.FRegistry = &ProgramTypeRegistry();
    p.FLinkFactory = [this](const std::string&, uint16_t, TLogFunc) {
      auto host = std::make_unique<TLinkEnd>();
      FDispatchers.push_back(std::make_unique<TDispatcher>(FClock));
      host->Join(&FDispatchers.back()->FEnd);
      host->FOnPass = FOnHostPass;
      FHostEnds.push_back(host.get());
      return std::unique_ptr<TByteLink>(std::move(host));
    };
    p.FPostQueuedCall = [this](std::function<void()> call) { FQueued.push_back(std::move(call)); };
    p.FEchoToStdErr = false;
    TKorvelOptions options;
    options.NoDiscovery = true;
    options.AddPrinters = printers;
    FShell = std::make_unique<AppShell>(std::move(p), options);
    FForm->SetShell(FShell.get());
    FShell->FormCreate(FForm.get());
  }
  // Ticks for `ms`, moving every byte both ways after each tick.
  void Run(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += TIMER_PROCESS_MS) {
      FTimers.Advance(TIMER_PROCESS_MS);
      for (bool moved = true; moved;) {
        moved = false;
        for (TLinkEnd* h : FHostEnds) moved |= h->Flush();
        for (auto& d : FDispatchers) moved |= d->FEnd.Flush();
      }
    }
  }
  TFormTabPrinter* Tab(int i) const { return FForm->PrinterTabs().at(static_cast<size_t>(i)); }
  int Version(int i) const {
    return qobject_cast<QSpinBox*>(Tab(i)->IdentityControl(ic_EPrinterVers))->value();
  }

  TempDir FDir;
  ManualClock FClock;
  ManualTimers FTimers;
  MemoryRegistryStore FUserStore;
  ScopedProgramRegistry FUserReg{RegRoot::CurrentUser, FUserStore};
  TFixedProgramFolders FFolders;
  TGrantingNamedLocks FLocks;
  std::vector<std::unique_ptr<TDispatcher>> FDispatchers;
  std::vector<TLinkEnd*> FHostEnds;  // owned by the printers
  std::vector<std::function<void()>> FQueued;
  std::function<TLinkEnd::TPass(std::string&)> FOnHostPass;  // given to every host end
  std::unique_ptr<TFormMain> FForm;
  std::unique_ptr<AppShell> FShell;
};

TEST_F(ShellMainFormTest, TheFormHasTheLogPageAndAPrinterSheetPerPrinter) {
  Start({{"127.0.0.1", 29011}});
  EXPECT_EQ(FForm->windowTitle(), "Lumet");
  QTabWidget* pages = FForm->PageCtrPrinters();
  ASSERT_EQ(pages->count(), 1);
  EXPECT_EQ(pages->tabText(0), "Main");
  EXPECT_FALSE(FForm->LogMemo()->toPlainText().isEmpty());
  FForm->ClearLogButton()->click();
  EXPECT_TRUE(FForm->LogMemo()->toPlainText().isEmpty());

  Run(TIMER_POST_INIT_MS);
  EXPECT_TRUE(FForm->isVisible());
  ASSERT_EQ(pages->count(), 2);
  EXPECT_EQ(pages->tabText(1), " (127.0.0.1)");
  TFormTabPrinter* tab = Tab(0);
  EXPECT_EQ(tab->FTabSheet, pages->widget(1));
  EXPECT_EQ(tab->Module()->FFormTabPrinter, tab);
  for (const TIdentityRow& row : IdentityTable()) {
    EXPECT_EQ(tab->IdentityControl(row.Control)->objectName(), row.Name);
  }
  EXPECT_TRUE(tab->FirstConnection());
  Run(2000);
  EXPECT_EQ(tab->PrinterID(), "sVirtual");
  // The handshake ends at its next turn once the identifier is there.
  Run(TIMER_FIRST_CONNECTION_MS);
  EXPECT_FALSE(tab->FirstConnection());
  EXPECT_TRUE(tab->CommandLog()->toPlainText().contains("Printer_Get_ID"));

  // The link ends: the sheet goes with the queued removal.
  FHostEnds[0]->FOnLinkLost(FHostEnds[0]);
  EXPECT_EQ(pages->count(), 2);
  for (auto& call : FQueued) call();
  EXPECT_EQ(pages->count(), 1);
  EXPECT_TRUE(FForm->PrinterTabs().empty());
}

TEST_F(ShellMainFormTest, TheHandshakeRunsAgainWhileNoIdentifierCame) {
  FOnHostPass = [](std::string&) { return TLinkEnd::TPass::Drop; };  // the printer never hears
  Start({{"127.0.0.1", 29011}});
  Run(TIMER_POST_INIT_MS);
  THostModule* module = Tab(0)->Module();
  auto busy = [module] { return module->FRunning || !module->FActiveCom.empty(); };
  ASSERT_TRUE(busy());
  // The script gives up after its retries; the handshake leaves it alone while it runs.
  for (int i = 0; i < 300 && busy(); ++i) Run(TIMER_PROCESS_MS);
  ASSERT_FALSE(busy());
  EXPECT_TRUE(Tab(0)->FirstConnection());
  // Each turn of the 5 s timer that finds it idle runs the script again.
  int restarts = 0;
  for (uint64_t t = 0; t < 3 * TIMER_FIRST_CONNECTION_MS; t += TIMER_PROCESS_MS) {
    const bool before = busy();
    Run(TIMER_PROCESS_MS);
    if (!before && busy()) ++restarts;
  }
  EXPECT_GE(restarts, 2);
  EXPECT_TRUE(Tab(0)->PrinterID().empty());
}

TEST_F(ShellMainFormTest, AVersionReplyChangesOnlyItsOwnPrintersTab) {
  Start({{"127.0.0.1", 29011}, {"127.0.0.2", 29011}});
  Run(TIMER_POST_INIT_MS + 2000);
  ASSERT_EQ(FForm->PrinterTabs().size(), 2u);
  ASSERT_EQ(Tab(0)->PrinterID(), "sVirtual");
  ASSERT_EQ(Tab(1)->PrinterID(), "sVirtual");
  // The identity reply carries the version too: clear it on both tabs first.
  for (int i : {0, 1}) Tab(i)->SetIdentity(ic_EPrinterVers, int32_t{0});

  ASSERT_TRUE(Tab(1)->LoadAndRunScript("GetVersion"));
  Run(2000);
  EXPECT_EQ(Version(1), PRINTERVERS);
  EXPECT_EQ(Version(0), 0);
  EXPECT_FALSE(FShell->FUpdating);
}

}  // namespace
}  // namespace lumet::test
