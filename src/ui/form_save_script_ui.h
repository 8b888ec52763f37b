// "Save Script": the modal dialog that asks for the name and revision a script is saved under.
// The revision field takes digits only, at most four, however they arrive (typed or pasted).
// OK closes the dialog only when the close query lets it (ui/script_editor.h); Cancel, Escape
// and the window's close button cancel without asking.
#pragma once

#include <QDialog>
#include <string>

#include "ui/script_editor.h"

class QLineEdit;
class QPushButton;

namespace lumet {

class TFormSaveScript : public QDialog {
  Q_OBJECT

 public:
  explicit TFormSaveScript(QWidget* parent = nullptr);

  // Fills the fields and installs the close query; Execute shows the dialog modally and gives
  // back what was entered on OK.
  void Prepare(const std::string& name, const std::string& revision, TSaveCloseQuery closeQuery);
  bool Execute(std::string& name, std::string& revision, const TSaveCloseQuery& closeQuery);

  void done(int result) override;

  QLineEdit* EScriptName = nullptr;
  QLineEdit* ERevNum = nullptr;
  QPushButton* Button1 = nullptr;  // Ok
  QPushButton* Button2 = nullptr;  // Cancel
  bool FCancel = false;

 private:
  TSaveCloseQuery FCloseQuery;
};

}  // namespace lumet
