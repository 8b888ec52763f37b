// What the shell asks of the main form and of the tray. The main form is a window of the user
// interface, which sits above the shell: it implements TShellForm, and the shell reaches a script
// tab only as an opaque TFormTabPrinter* that it hands back to the form.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "engine/mod_param.h"

namespace lumet {

class THostModule;
class TFormTabPrinter;

// The script tab's identity controls, in the order of the tab's layout.
enum TIdentityControl : uint8_t {
  ic_EPrinterID,
  ic_EPrinterVers,
  ic_EMacID,
  ic_EMacCode,
  ic_EMacVers,
  ic_ELastUpdate,
  ic_EDisplayModel,
  ic_EDisplaySerNo,
  ic_ECommSerial,
  ic_CKHasWIFI,
};

enum class TIdentityKind : uint8_t { Text, Number, Check };

struct TIdentityRow {
  TParamType Type;           // the parameter type whose value the control shows
  TIdentityControl Control;
  TIdentityKind Kind;
  const char* Name;          // the control's name
  const char* Caption;       // its label on the tab
};

// The ten identity controls: which parameter type fills which control, and their captions.
const std::array<TIdentityRow, 10>& IdentityTable();
// The row of a parameter type, or nil when the type fills no control.
const TIdentityRow* IdentityRowOf(TParamType type);

using TIdentityValue = std::variant<std::string, int32_t, bool>;

class TShellForm {
 public:
  virtual ~TShellForm() = default;

  virtual void SetCaption(const std::string& caption) = 0;
  // One line at the end of the log page.
  virtual void AppendLog(const std::string& line) = 0;
  // The "Main" (log) page becomes the active page.
  virtual void ShowLogPage() = 0;
  // Shows the main window (in place of the configuration window, which does not exist yet).
  virtual void ShowMainForm() = 0;
  // Closes the main window, which ends the program.
  virtual void CloseMainForm() = 0;

  // A new "DynPage" sheet holding a script tab over `module`, linked both ways
  // (module.FFormTabPrinter refers to the tab).
  virtual TFormTabPrinter* MakeNewPrinterTab(THostModule& module) = 0;
  virtual void SetPrinterTabCaption(TFormTabPrinter* tab, const std::string& caption) = 0;
  virtual void SetFirstConnection(TFormTabPrinter* tab, bool value) = 0;
  // Frees the sheet and the tab; the module's link to the tab is cleared.
  virtual void RemovePrinterTab(TFormTabPrinter* tab) = 0;
  // The script tabs in the order of their sheets.
  virtual std::vector<TFormTabPrinter*> PrinterTabs() const = 0;
  virtual THostModule* ModuleOf(TFormTabPrinter* tab) const = 0;
  // Shows a value in one identity control of the tab.
  virtual void SetIdentityControl(TFormTabPrinter* tab, TIdentityControl control,
                                  const TIdentityValue& value) = 0;
};

// The tray icon's menu.
enum class TTrayMenuItem : uint8_t { Configuration, ShowMainForm, Exit };
struct TTrayMenuRow {
  TTrayMenuItem Item;
  const char* Caption;
  bool Visible;
};
// The menu in its order: "Configuration", "Show Main Form" (hidden), "Exit".
const std::array<TTrayMenuRow, 3>& TrayMenuTable();

// The tray icon. It is shown only once the shell puts it in use.
class TShellTray {
 public:
  virtual ~TShellTray() = default;
  // Whether the desktop shows tray icons at all.
  virtual bool DesktopHasTray() const = 0;
  // Shows the icon with the menu; a chosen item comes back through `onChoice`.
  virtual void Show(const std::array<TTrayMenuRow, 3>& menu,
                    std::function<void(TTrayMenuItem)> onChoice) = 0;
  // Hides the icon and forgets `onChoice`.
  virtual void Hide() = 0;
  virtual void SetHint(const std::string& hint) = 0;
  virtual void SetBalloonTitle(const std::string& title) = 0;
  // The text becomes the balloon's text and the balloon is shown (a click on the icon shows it
  // again).
  virtual void ShowBalloon(const std::string& text) = 0;
};

}  // namespace lumet
