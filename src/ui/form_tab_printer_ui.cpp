/*
 * Joins one printer's host module to the widgets that show it: the script editor, the identity
 * controls and the command log. SetModule hooks the tab into the module's callbacks and unhooks it
 * again, and everything that runs a script needs a bound module. The first-connection handshake
 * runs its script at once and then on timer ticks, until the identifier edit has text. That edit
 * is the handshake's only sign of success, so SetIdentity is what ends it.
 */
#include "ui/form_tab_printer_ui.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "hostcmd/host_module.h"
#include "ui/script_editor_ui.h"

namespace lumet {

TFormTabPrinter::TFormTabPrinter(TTimerFactory& timers, std::filesystem::path scriptsFolder,
                                 QWidget* parent)
    : QWidget(parent), FTimers(timers), FScriptsFolder(std::move(scriptsFolder)) {
  auto* layout = new QVBoxLayout(this);
  FEditor = new TScriptEditorPanel(FScriptsFolder, this);
  layout->addWidget(FEditor, 3);
  auto* identity = new QGroupBox(QStringLiteral("Printer"), this);
  auto* form = new QFormLayout(identity);
  // The table drives the controls: its kind picks the widget and its Control value the slot in
  // FIdentity. They are for display only, so the edits are read-only and the check boxes disabled;
  // code can still set them.
  for (const TIdentityRow& row : IdentityTable()) {
    QWidget* control = nullptr;
    switch (row.Kind) {
      case TIdentityKind::Text: {
        auto* edit = new QLineEdit(identity);
        edit->setReadOnly(true);
        control = edit;
        break;
      }
      case TIdentityKind::Number: {
        auto* spin = new QSpinBox(identity);
        spin->setRange(0, IDENTITY_NUMBER_MAX);
        spin->setReadOnly(true);
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        control = spin;
        break;
      }
      case TIdentityKind::Check: {
        auto* check = new QCheckBox(QString::fromUtf8(row.Caption), identity);
        check->setEnabled(false);
        control = check;
        break;
      }
    }
    control->setObjectName(QString::fromLatin1(row.Name));
    FIdentity.at(row.Control) = control;
    // A check box carries its caption itself, so its row gets no separate label.
    if (row.Kind == TIdentityKind::Check) {
      form->addRow(control);
    } else {
      form->addRow(QString::fromUtf8(row.Caption), control);
    }
  }
  layout->addWidget(identity);
  FCommandLog = new QPlainTextEdit(this);
  FCommandLog->setObjectName(QStringLiteral("MemoCommandLog"));
  FCommandLog->setReadOnly(true);
  layout->addWidget(FCommandLog, 1);

  TimerFirstConnection = FTimers.CreateTimer(TIMER_FIRST_CONNECTION_MS);
  TimerFirstConnection->FOnTimer = [this] { TimerFirstConnectionTimer(); };
}

TFormTabPrinter::~TFormTabPrinter() {
  // The timer goes first so that no tick can reach a tab being taken down. The module is then
  // unbound because its callbacks capture this object; the editor child still exists here, as
  // QWidget deletes children later.
  TimerFirstConnection.reset();
  SetModule(nullptr);
}

void TFormTabPrinter::SetModule(THostModule* module) {
  if (FModule != nullptr) {
    FModule->FOnModuleLogCom = nullptr;
    FModule->FErrOccurred = nullptr;
    // Another tab may have bound the module since; its back pointer is cleared only while it still
    // names this tab.
    if (FModule->FFormTabPrinter == this) FModule->FFormTabPrinter = nullptr;
  }
  FModule = module;
  // The editor is told about nil too, so it does not keep the module that was just left.
  FEditor->SetModule(module);
  if (FModule == nullptr) return;
  FModule->FFormTabPrinter = this;
  FModule->FOnModuleLogCom = [this](TModule*, TBaseCommand*, const std::string& text) {
    AppendCommandLog(text);
  };
  FModule->FErrOccurred = [this](TPackDriver*, TErrType, const std::string& text) {
    AppendCommandLog(text);
  };
}

bool TFormTabPrinter::LoadAndRunScript(const std::string& name) {
  if (FModule == nullptr) return false;
  // The folder is listed again before each run, so a script added since the last listing can be
  // found by name.
  FEditor->Editor().ParseScripts();
  return FModule->LoadAndRunScript(name);
}

// Turning it on starts the timer and also runs the script now, rather than after the first 5
// seconds. With no module bound that first run does nothing, and the ticks try again.
void TFormTabPrinter::SetFirstConnection(bool value) {
  FFirstConnection = value;
  TimerFirstConnection->SetEnabled(value);
  if (value) LoadAndRunScript(FIRST_CONNECTION_SCRIPT);
}

void TFormTabPrinter::TimerFirstConnectionTimer() {
  // A script's last command still waiting for its reply counts as running.
  if (FModule == nullptr || FModule->FRunning || !FModule->FActiveCom.empty()) return;
  if (!PrinterID().empty()) {
    FFirstConnection = false;
    TimerFirstConnection->SetEnabled(false);
    return;
  }
  LoadAndRunScript(FIRST_CONNECTION_SCRIPT);
}

// The value must hold the type its control shows; any other type is ignored. Numbers are clamped
// by the spin box range, so 12000 shows as 10000.
void TFormTabPrinter::SetIdentity(TIdentityControl control, const TIdentityValue& value) {
  QWidget* w = FIdentity.at(control);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    if (const auto* s = std::get_if<std::string>(&value)) edit->setText(QString::fromStdString(*s));
  } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
    if (const auto* i = std::get_if<int32_t>(&value)) spin->setValue(*i);
  } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
    if (const auto* b = std::get_if<bool>(&value)) check->setChecked(*b);
  }
}

std::string TFormTabPrinter::PrinterID() const {
  // The cast is used unchecked, so the identity table must keep this control's row a Text one.
  return qobject_cast<QLineEdit*>(FIdentity.at(ic_EPrinterID))->text().toStdString();
}

void TFormTabPrinter::AppendCommandLog(const std::string& line) {
  FCommandLog->appendPlainText(QString::fromStdString(line));
  if (FOnCommandLog) FOnCommandLog(line);
}

}  // namespace lumet
