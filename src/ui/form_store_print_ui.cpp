/*
 * Asks for a print name in a modal dialog that lives on between questions. Ask refreshes the
 * texts, sizes and centres the window, then runs it; the buttons decide whether a name or nothing
 * comes back. While it is open, each change of the edit passes through a filter, and Yes works
 * only with a name that is not blank.
 */
#include "ui/form_store_print_ui.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "config/lang_ids.h"
#include "jobs/stored_prints.h"
#include "platform/text.h"
#include "ui/style_apply_ui.h"

namespace lumet {

TFormStorePrint::TFormStorePrint(const TStyleMng* styles, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("FormStorePrint"));
  setWindowTitle(QStringLiteral("Store print"));
  auto* l = new QVBoxLayout(this);
  LStoreInfo = new QLabel(QStringLiteral(
      "Do you wanto to store this print in the printer?\r\nIf yes, you will be able to print "
      "again this work using\r\nthe control panel of the printer"), this);
  LStoreInfo->setObjectName(QStringLiteral("LStoreInfo"));
  LStoreInfo->setWordWrap(true);
  l->addWidget(LStoreInfo);
  auto* row = new QHBoxLayout();
  LStoreName = new QLabel(QStringLiteral("Name of the print:"), this);
  LStoreName->setObjectName(QStringLiteral("LStoreName"));
  EStoreName = new QLineEdit(this);
  EStoreName->setObjectName(QStringLiteral("EStoreName"));
  EStoreName->setFrame(false);
  EStoreName->setMaxLength(static_cast<int>(STORE_NAME_MAX_CHARS));
  row->addWidget(LStoreName);
  row->addWidget(EStoreName, 1);
  l->addLayout(row);
  auto* buttons = new QHBoxLayout();
  BtnNo = new QPushButton(QStringLiteral("No"), this);
  BtnNo->setObjectName(QStringLiteral("BtnNo"));
  BtnYes = new QPushButton(QStringLiteral("Yes"), this);
  BtnYes->setObjectName(QStringLiteral("BtnYes"));
  BtnYes->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(BtnNo);
  buttons->addWidget(BtnYes);
  l->addLayout(buttons);
  // The window follows the layout's size hint and cannot be resized by hand, so translated texts
  // of another length still fit.
  l->setSizeConstraint(QLayout::SetFixedSize);

  connect(EStoreName, &QLineEdit::textChanged, this, [this] { FilterName(); });
  connect(BtnYes, &QPushButton::clicked, this, [this] { BtnYesClick(); });
  connect(BtnNo, &QPushButton::clicked, this, [this] { BtnNoClick(); });
  // Styling comes last, when the child controls it may reach have been created.
  if (styles != nullptr) ApplyStyleTo(*styles, this);
}

// Runs on each textChanged. The setText below emits that signal again, and the nested call ends at
// the comparison because the text is by then already filtered.
void TFormStorePrint::FilterName() {
  const std::string text = EStoreName->text().toStdString();
  const std::string kept = FilterStoreName(text);
  if (kept == text) return;
  // The cursor keeps its place among the characters that stay.
  const std::string before = FilterStoreName(EStoreName->text().left(EStoreName->cursorPosition()).toStdString());
  EStoreName->setText(QString::fromStdString(kept));
  EStoreName->setCursorPosition(static_cast<int>(before.size()));
}

// Without strings the texts set in the constructor stay. Ask calls this on each opening, so a
// change of language shows the next time the dialog is asked.
void TFormStorePrint::SetStrings() {
  if (FStrings == nullptr) return;
  auto text = [this](TLangId<> id) { return QString::fromStdString(LangText(*FStrings, id)); };
  setWindowTitle(text(LS_STORE_CAPTION));
  LStoreInfo->setText(text(LS_STORE_INFO));
  LStoreName->setText(text(LS_STORE_NAME));
  BtnNo->setText(text(LS_STORE_NO));
  BtnYes->setText(text(LS_STORE_YES));
}

// A blank name leaves the dialog open with no message; only No, Escape or closing the window gets
// out without a name.
void TFormStorePrint::BtnYesClick() {
  if (!TrimBlanks(EStoreName->text().toStdString()).empty()) accept();
}

void TFormStorePrint::BtnNoClick() { reject(); }

std::optional<std::string> TFormStorePrint::Ask() {
  SetStrings();
  // The centring below uses size(), so the window must first take the size its current texts need.
  adjustSize();
  // The chosen window comes first, then the primary screen's usable area. With neither, the
  // rectangle is empty and the position is left to the window system.
  const QRect area = FCenterOn != nullptr ? FCenterOn->frameGeometry()
                     : QGuiApplication::primaryScreen() != nullptr
                         ? QGuiApplication::primaryScreen()->availableGeometry()
                         : QRect();
  if (!area.isEmpty()) {
    // For an area of 1920x1080 at the origin and a dialog of 400x200, the centre is (959, 539) and
    // the top left corner lands at (760, 440).
    QRect frame(QPoint(), size());
    frame.moveCenter(area.center());
    move(frame.topLeft());
  }
  if (exec() != QDialog::Accepted) return std::nullopt;
  // The edit itself is not cleared or trimmed; only the returned copy loses its outer blanks.
  return std::string(TrimBlanks(EStoreName->text().toStdString()));
}

}  // namespace lumet
