/*
 * Builds a throwaway script in memory, shows it in the real editor panel and saves grabs of the
 * panel and of the save dialog as PNG files. Commands go straight into the module's script, so the
 * editor must be refreshed before its lines can be selected.
 */
#include "ui/script_editor_shots_ui.h"

#include <QTemporaryDir>
#include <string>

#include "app/program_classes.h"
#include "engine/flow_control.h"
#include "engine/object_stream.h"
#include "hostcmd/host_module.h"
#include "platform/atomic_file.h"
#include "ui/form_save_script_ui.h"
#include "ui/script_editor_ui.h"

namespace lumet {

namespace {

// Returns null when no prototype has this name; the script then gets no line and later line
// indexes shift down by one.
TBaseCommand* Add(THostModule& module, const char* name) {
  TBaseCommand* proto = module.FCommands.GetCommand(name);
  if (proto == nullptr) return nullptr;
  TBaseCommand* c = module.CloneCommand(proto).release();
  module.FScript->Insert(c);
  return c;
}

}  // namespace

// Creates widgets, so a QApplication must already exist.
void ShotScriptEditor(const std::filesystem::path& outDir) {
  std::filesystem::create_directories(outDir);
  QTemporaryDir scratch;
  const std::filesystem::path scripts = scratch.path().toStdString();
  THostModule module(ProgramTypeRegistry());
  {
    // A few scripts for the folder's list (empty scripts are enough to be listed).
    TObjectStream empty(ProgramTypeRegistry());
    TCommScript none;
    empty.Put(none);
    for (const char* file : {"GetPrinterInfo.1.scc", "Park.10.scc", "transfer.3.scc"}) {
      (void)WriteFileAtomic(scripts / file, empty.Data());
    }
  }

  TScriptEditorPanel panel(scripts);
  panel.SetModule(&module);
  // No Demo.4.scc is written, so the folder's list holds just the three scripts above.
  module.FScript->SetFileName((scripts / "Demo.4.scc").string());
  if (auto* r = dynamic_cast<TCom_Prn_Remark*>(Add(module, "F_Remark"))) {
    r->FRemark->SetParamValue("Identify the printer, send the image, wait for the print");
  }
  Add(module, "Printer_Get_ID");                   // immediate: black (shown selected)
  Add(module, "Printer_Get_Version");              // immediate: black
  Add(module, "F_Do");
  Add(module, "Printer_Transfer_img_data");        // not immediate: dark red
  if (TBaseCommand* d = Add(module, "F_Delay")) d->FEnabled = false;  // disabled: grey
  Add(module, "F_Do until_end_transfer_img_data");
  Add(module, "F_Do until_printer_ready");         // a closer without opener: purple
  TScriptEditor& editor = panel.Editor();
  editor.ParseScripts();
  // Empties the selection, so it has to run before SetSelection.
  editor.UpdateLBScript();
  editor.UpdateIndentation();
  editor.SetSelection(7, {7});
  // Index 1 in the list sorted without case: GetPrinterInfo, Park, transfer.
  editor.InsertSubScript(1);  // "F_Script Park.10" after the last line
  // Exactly one selected line fills the property grid, here with Printer_Get_ID.
  editor.SetSelection(1, {1});
  panel.resize(1200, 520);
  panel.grab().save(QString::fromStdString((outDir / "script_editor.png").string()));

  TFormSaveScript dialog;
  dialog.Prepare("Demo", "5", {});
  dialog.adjustSize();
  dialog.grab().save(QString::fromStdString((outDir / "save_script.png").string()));
  panel.SetModule(nullptr);
}

}  // namespace lumet
