// The two tabs of a printer as the shell makes and frees them: the script tab on the main form
// and the printer tab in the configuration window. The user interface implements it; the shell
// reaches both tabs only as opaque pointers it hands back.
#pragma once

#include <filesystem>
#include <string>

#include "app/shell_form.h"

namespace lumet {

class TFormTabPrinterConf;
class TKorvelPrn;
class TPrnConf;

class TPrinterTabFactory {
 public:
  virtual ~TPrinterTabFactory() = default;

  // A new script tab over `module` (module.FFormTabPrinter refers to it).
  virtual TFormTabPrinter* MakeNewPrinterTab(THostModule& module) = 0;
  // The printer tab in the configuration window, nil while there is none.
  virtual TFormTabPrinterConf* MakeNewPrinterTabConf(THostModule& module) = 0;
  // Both sheets get the caption (the printer tab may be nil).
  virtual void SetTabCaptions(TFormTabPrinter* tab, TFormTabPrinterConf* conf,
                              const std::string& caption) = 0;
  // The printer tab's title and connection text.
  virtual void SetPrinterTabTexts(TFormTabPrinterConf* conf, const std::string& title,
                                  const std::string& connection) = 0;
  // The configuration window realigns its buttons and selects this printer's.
  virtual void SelectPrinterButton(TFormTabPrinterConf* conf) = 0;
  // The printer tab whose button is selected, nil for none.
  virtual TFormTabPrinterConf* SelectedPrinterButton() const = 0;
  // The printer's settings go to its printer tab; the script tab refers to the printer tab.
  virtual void SetPrinterConf(TFormTabPrinter* tab, TFormTabPrinterConf* conf,
                              TPrnConf* prnConf) = 0;
  virtual void SetFirstConnection(TFormTabPrinter* tab, bool value) = 0;
  // The script tab's print queue takes its spool folder and the printer tab; refreshed when
  // `onlyPrinterTab` and the settings do not say the printer is not to be used.
  virtual void SetUpPrinterQueue(TKorvelPrn& printer, const std::filesystem::path& spoolFolder,
                                 bool onlyPrinterTab) = 0;
  // Frees both tabs (either may be nil) and the printer's button.
  virtual void RemovePrinterTabs(TFormTabPrinter* tab, TFormTabPrinterConf* conf) = 0;
  // No printer is left: "LNoPrinters" shows, "BtnStatus" hides.
  virtual void ShowNoPrinters() = 0;
};

// The factory of a program without a configuration window: the script tab on the main form,
// nothing for the printer tab.
class TFormPrinterTabs final : public TPrinterTabFactory {
 public:
  explicit TFormPrinterTabs(TShellForm& form) : FForm(form) {}
  TFormTabPrinter* MakeNewPrinterTab(THostModule& module) override {
    return FForm.MakeNewPrinterTab(module);
  }
  TFormTabPrinterConf* MakeNewPrinterTabConf(THostModule&) override { return nullptr; }
  void SetTabCaptions(TFormTabPrinter* tab, TFormTabPrinterConf*,
                      const std::string& caption) override {
    if (tab != nullptr) FForm.SetPrinterTabCaption(tab, caption);
  }
  void SetPrinterTabTexts(TFormTabPrinterConf*, const std::string&, const std::string&) override {}
  void SelectPrinterButton(TFormTabPrinterConf*) override {}
  TFormTabPrinterConf* SelectedPrinterButton() const override { return nullptr; }
  void SetPrinterConf(TFormTabPrinter*, TFormTabPrinterConf*, TPrnConf*) override {}
  void SetFirstConnection(TFormTabPrinter* tab, bool value) override {
    if (tab != nullptr) FForm.SetFirstConnection(tab, value);
  }
  // The script tab has no print queue yet.
  void SetUpPrinterQueue(TKorvelPrn&, const std::filesystem::path&, bool) override {}
  void RemovePrinterTabs(TFormTabPrinter* tab, TFormTabPrinterConf*) override {
    if (tab != nullptr) FForm.RemovePrinterTab(tab);
  }
  void ShowNoPrinters() override {}

 private:
  TShellForm& FForm;
};

}  // namespace lumet
