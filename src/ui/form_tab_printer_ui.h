// The script tab of one printer, as far as the shell needs it today: the printer's host module,
// the ten identity controls the identity replies fill, the module's command log, running a
// script of the scripts folder by name, the first-connection handshake ("GetPrinterInfo"
// until the printer has told its identifier) and the script editor (ui/script_editor_ui.h),
// whose listing of the scripts folder is the one scripts resolve through. The queue and
// preview join it later.
#pragma once

#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/shell_form.h"
#include "platform/timer.h"

class QPlainTextEdit;

namespace lumet {

class THostModule;
class TScriptEditorPanel;

// The script run to identify a newly connected printer, and how often it is tried again.
constexpr const char* FIRST_CONNECTION_SCRIPT = "GetPrinterInfo";
constexpr uint32_t TIMER_FIRST_CONNECTION_MS = 5000;
// The largest number an identity number edit shows.
constexpr int IDENTITY_NUMBER_MAX = 10000;

class TFormTabPrinter : public QWidget {
  Q_OBJECT

 public:
  TFormTabPrinter(TTimerFactory& timers, std::filesystem::path scriptsFolder,
                  QWidget* parent = nullptr);
  ~TFormTabPrinter() override;

  // Shows this module; its command lines go to the tab's log and its scripts resolve through
  // the tab's listing of the scripts folder. Nil unbinds.
  void SetModule(THostModule* module);
  THostModule* Module() const { return FModule; }

  // Lists the scripts folder afresh and runs the script of that name; false when it does not
  // resolve or load (the module's fatal path says why).
  bool LoadAndRunScript(const std::string& name);
  void SetFirstConnection(bool value);
  bool FirstConnection() const { return FFirstConnection; }
  // One turn of the handshake (the 5 s timer).
  void TimerFirstConnectionTimer();

  void SetIdentity(TIdentityControl control, const TIdentityValue& value);
  // The text of EPrinterID.
  std::string PrinterID() const;
  QWidget* IdentityControl(TIdentityControl control) const { return FIdentity.at(control); }
  QPlainTextEdit* CommandLog() const { return FCommandLog; }
  TScriptEditorPanel* ScriptEditor() const { return FEditor; }

  QWidget* FTabSheet = nullptr;  // the sheet that carries this tab
  // Also told every command log line (the program writes them to standard error).
  std::function<void(const std::string& line)> FOnCommandLog;

 private:
  void AppendCommandLog(const std::string& line);

  TTimerFactory& FTimers;
  std::filesystem::path FScriptsFolder;
  THostModule* FModule = nullptr;
  TScriptEditorPanel* FEditor = nullptr;
  bool FFirstConnection = false;
  std::unique_ptr<TTimer> TimerFirstConnection;
  std::array<QWidget*, 10> FIdentity{};
  QPlainTextEdit* FCommandLog = nullptr;
};

}  // namespace lumet
