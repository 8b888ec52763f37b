// The main form: caption "Lumet", the page control with the "Main" log page and one sheet per
// printer's script tab. It implements the shell's view of it (TShellForm); closing it saves the
// program values and ends the program.
#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/shell_form.h"
#include "config/prn_conf.h"
#include "platform/timer.h"

class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace lumet {

class AppShell;
class TFormTabPrinter;

// The main window's size when the interface configuration does not give one.
constexpr int MAIN_FORM_WIDTH = 820;
constexpr int MAIN_FORM_HEIGHT = 620;

class TFormMain final : public QWidget, public TShellForm {
  Q_OBJECT

 public:
  // Script tabs resolve their scripts in `scriptsFolder` and take their timers from `timers`.
  TFormMain(TTimerFactory& timers, std::filesystem::path scriptsFolder, QWidget* parent = nullptr);
  ~TFormMain() override;

  // The shell whose FormClose runs when the form closes; nil for none.
  void SetShell(AppShell* shell) { FShell = shell; }
  // The status the program ends with when the form closes.
  void SetExitCode(int code) { FExitCode = code; }
  // The unit of measure, stored and saved by the program values.
  void SetMeasure(TMeasure measure);

  // --- TShellForm ---
  void SetCaption(const std::string& caption) override;
  void AppendLog(const std::string& line) override;
  void ShowLogPage() override;
  void ShowMainForm() override;
  void CloseMainForm() override;
  TFormTabPrinter* MakeNewPrinterTab(THostModule& module) override;
  void SetPrinterTabCaption(TFormTabPrinter* tab, const std::string& caption) override;
  void SetFirstConnection(TFormTabPrinter* tab, bool value) override;
  void RemovePrinterTab(TFormTabPrinter* tab) override;
  std::vector<TFormTabPrinter*> PrinterTabs() const override;
  THostModule* ModuleOf(TFormTabPrinter* tab) const override;
  void SetIdentityControl(TFormTabPrinter* tab, TIdentityControl control,
                          const TIdentityValue& value) override;

  // Makes the tab's sheet the active page.
  void SelectPrinterTab(TFormTabPrinter* tab);
  QTabWidget* PageCtrPrinters() const { return FPages; }
  QPlainTextEdit* LogMemo() const { return FLog; }
  QPushButton* ClearLogButton() const { return FClearLog; }
  // Given to every new script tab as its FOnCommandLog.
  std::function<void(const std::string& line)> FOnPrinterLog;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  TTimerFactory& FTimers;
  std::filesystem::path FScriptsFolder;
  AppShell* FShell = nullptr;
  int FExitCode = 0;
  QTabWidget* FPages = nullptr;
  QWidget* FMainPage = nullptr;
  QPlainTextEdit* FLog = nullptr;
  QPushButton* FClearLog = nullptr;
  bool FClosed = false;
};

}  // namespace lumet
