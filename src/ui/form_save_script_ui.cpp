/*
 * Builds the dialog's two fields and buttons in code and gates its closing through a
 * caller-supplied query. Execute passes its starting values to Prepare, runs the modal loop, and
 * copies the fields back after acceptance. Both buttons end in done(), which is where an OK can
 * still be refused, so the loop goes on with the field at fault focused.
 */
#include "ui/form_save_script_ui.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace lumet {

namespace {
constexpr int REVISION_MAX_LENGTH = 4;
}  // namespace

TFormSaveScript::TFormSaveScript(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormSaveScript"));
  setWindowTitle(QStringLiteral("Save Script"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  EScriptName = new QLineEdit(this);
  EScriptName->setObjectName(QStringLiteral("EScriptName"));
  ERevNum = new QLineEdit(this);
  ERevNum->setObjectName(QStringLiteral("ERevNum"));
  // The length limit also cuts text set by code: a revision of "12345" passed to Prepare shows as
  // "1234". The pattern becomes [0-9]{0,4}, so an empty revision passes the validator and is left
  // to the close query.
  ERevNum->setMaxLength(REVISION_MAX_LENGTH);
  ERevNum->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(REVISION_MAX_LENGTH)), ERevNum));
  form->addRow(QStringLiteral("Name of the script:"), EScriptName);
  form->addRow(QStringLiteral("Number of revision:"), ERevNum);
  layout->addLayout(form);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  Button1 = new QPushButton(QStringLiteral("Ok"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  Button2 = new QPushButton(QStringLiteral("Cancel"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  layout->addLayout(buttons);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, [this] {
    FCancel = true;
    reject();
  });
}

void TFormSaveScript::Prepare(const std::string& name, const std::string& revision,
                              TSaveCloseQuery closeQuery) {
  // The dialog can be reused, so a Cancel from an earlier run must be cleared; left set, it would
  // make done() skip the close query on the next OK.
  FCancel = false;
  FCloseQuery = std::move(closeQuery);
  EScriptName->setText(QString::fromStdString(name));
  ERevNum->setText(QString::fromStdString(revision));
  EScriptName->setFocus();
}

// Both strings are inputs and outputs: they fill the fields, and are overwritten only on
// acceptance, so a cancelled dialog leaves the caller's values as they were.
bool TFormSaveScript::Execute(std::string& name, std::string& revision,
                              const TSaveCloseQuery& closeQuery) {
  Prepare(name, revision, closeQuery);
  if (exec() != QDialog::Accepted) return false;
  name = EScriptName->text().toStdString();
  revision = ERevNum->text().toStdString();
  return true;
}

// QDialog::accept() and reject() both come through this virtual. Returning without calling the
// base keeps exec() running and the typed text in place; with no query installed, OK closes at
// once.
void TFormSaveScript::done(int result) {
  if (result == QDialog::Accepted && !FCancel && FCloseQuery) {
    switch (FCloseQuery(EScriptName->text().toStdString(), ERevNum->text().toStdString())) {
      case TSaveField::Name:
        EScriptName->setFocus();
        return;
      case TSaveField::Revision:
        ERevNum->setFocus();
        return;
      case TSaveField::None:
        break;
    }
  }
  QDialog::done(result);
}

}  // namespace lumet
