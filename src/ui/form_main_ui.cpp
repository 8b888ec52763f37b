/*
 * Keeps the log page and the printers' sheets in one page control and carries out what the shell
 * asks of them. A sheet stores a pointer to its script tab and the tab points back to its sheet,
 * so no separate list is kept: PrinterTabs walks the pages, while calls that need a page find it
 * through the tab's sheet. The first close of the form runs the shell's FormClose, if there is a
 * shell, and then ends the event loop with the stored exit code.
 */
#include "ui/form_main_ui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/app_shell.h"
#include "hostcmd/host_module.h"
#include "ui/form_tab_printer_ui.h"

namespace lumet {
namespace {

// The sheet's "tag": the script tab it carries.
constexpr const char* SHEET_TAB_PROPERTY = "tag";

// The pointer is stored as a void* made from a TFormTabPrinter*, so it has to be cast back to
// exactly that type. The log page has no such property: its invalid QVariant yields null, which is
// how PrinterTabs leaves that page out.
TFormTabPrinter* TabOfSheet(QWidget* sheet) {
  if (sheet == nullptr) return nullptr;
  return static_cast<TFormTabPrinter*>(sheet->property(SHEET_TAB_PROPERTY).value<void*>());
}

}  // namespace

TFormMain::TFormMain(TTimerFactory& timers, std::filesystem::path scriptsFolder, QWidget* parent)
    : QWidget(parent), FTimers(timers), FScriptsFolder(std::move(scriptsFolder)) {
  setObjectName(QStringLiteral("FormMain"));
  resize(MAIN_FORM_WIDTH, MAIN_FORM_HEIGHT);
  auto* layout = new QVBoxLayout(this);
  FPages = new QTabWidget(this);
  FPages->setObjectName(QStringLiteral("PageCtrPrinters"));
  // The user can drag the tabs into another order, so a page index holds only for the moment; it
  // is looked up from the sheet each time and never stored.
  FPages->setMovable(true);
  layout->addWidget(FPages);

  FMainPage = new QWidget(FPages);
  auto* mainLayout = new QVBoxLayout(FMainPage);
  FLog = new QPlainTextEdit(FMainPage);
  FLog->setObjectName(QStringLiteral("MemoLog"));
  FLog->setReadOnly(true);
  mainLayout->addWidget(FLog, 1);
  auto* buttons = new QHBoxLayout();
  FClearLog = new QPushButton(QStringLiteral("Clear Log"), FMainPage);
  FClearLog->setObjectName(QStringLiteral("BtnClearLog"));
  buttons->addWidget(FClearLog);
  buttons->addStretch(1);
  mainLayout->addLayout(buttons);
  FPages->addTab(FMainPage, QStringLiteral("Main"));
  connect(FClearLog, &QPushButton::clicked, FLog, &QPlainTextEdit::clear);
}

TFormMain::~TFormMain() = default;

void TFormMain::SetMeasure(TMeasure measure) {
  if (FShell != nullptr) FShell->SetMeasure(measure);
}

void TFormMain::SetCaption(const std::string& caption) {
  setWindowTitle(QString::fromStdString(caption));
}

void TFormMain::AppendLog(const std::string& line) {
  FLog->appendPlainText(QString::fromStdString(line));
}

void TFormMain::ShowLogPage() { FPages->setCurrentWidget(FMainPage); }

void TFormMain::ShowMainForm() {
  show();
  raise();
}

void TFormMain::CloseMainForm() { close(); }

TFormTabPrinter* TFormMain::MakeNewPrinterTab(THostModule& module) {
  auto* sheet = new QWidget(FPages);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* tab = new TFormTabPrinter(FTimers, FScriptsFolder, sheet);
  layout->addWidget(tab);
  tab->FTabSheet = sheet;
  // Assigned once, at creation: a handler put into FOnPrinterLog later does not reach the tabs
  // that already exist.
  tab->FOnCommandLog = FOnPrinterLog;
  sheet->setProperty(SHEET_TAB_PROPERTY, QVariant::fromValue(static_cast<void*>(tab)));
  FPages->addTab(sheet, QStringLiteral("DynPage"));
  tab->SetModule(&module);
  return tab;
}

void TFormMain::SetPrinterTabCaption(TFormTabPrinter* tab, const std::string& caption) {
  const int index = FPages->indexOf(tab->FTabSheet);
  if (index >= 0) FPages->setTabText(index, QString::fromStdString(caption));
}

void TFormMain::SetFirstConnection(TFormTabPrinter* tab, bool value) {
  tab->SetFirstConnection(value);
}

void TFormMain::RemovePrinterTab(TFormTabPrinter* tab) {
  QWidget* sheet = tab->FTabSheet;
  tab->SetModule(nullptr);
  const int index = FPages->indexOf(sheet);
  // removeTab takes the page out of the control but leaves the widget alive, hence the delete that
  // follows. The caller's tab pointer must not be used after this call.
  if (index >= 0) FPages->removeTab(index);
  delete sheet;  // and the tab on it
}

std::vector<TFormTabPrinter*> TFormMain::PrinterTabs() const {
  std::vector<TFormTabPrinter*> tabs;
  for (int i = 0; i < FPages->count(); ++i) {
    if (TFormTabPrinter* tab = TabOfSheet(FPages->widget(i))) tabs.push_back(tab);
  }
  return tabs;
}

THostModule* TFormMain::ModuleOf(TFormTabPrinter* tab) const { return tab->Module(); }

void TFormMain::SetIdentityControl(TFormTabPrinter* tab, TIdentityControl control,
                                   const TIdentityValue& value) {
  tab->SetIdentity(control, value);
}

void TFormMain::SelectPrinterTab(TFormTabPrinter* tab) {
  if (tab != nullptr && tab->FTabSheet != nullptr) FPages->setCurrentWidget(tab->FTabSheet);
}

void TFormMain::closeEvent(QCloseEvent* event) {
  event->accept();
  if (FClosed) return;
  // Set before FormClose, so that a close arriving from inside it, or any later one, is accepted
  // without running the shell or the exit again.
  FClosed = true;
  if (FShell != nullptr) FShell->FormClose();
  QCoreApplication::exit(FExitCode);
}

}  // namespace lumet
