// The store-print dialog: one for the whole program, made at start. The queue asks it for the
// name a job is stored under at the printer.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "config/lang_strings.h"
#include "config/style_mng.h"
#include "jobs/spool_mng.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace lumet {

class TFormStorePrint final : public QDialog, public TSpoolStoreDialog {
  Q_OBJECT

 public:
  // `styles` may be nil.
  explicit TFormStorePrint(const TStyleMng* styles, QWidget* parent = nullptr);

  // The window the dialog opens centred on (the configuration window); nil for the screen.
  void SetCenterOn(QWidget* window) { FCenterOn = window; }
  // The strings of the current language; nil keeps the built-in texts.
  void SetLangStrings(const TLangStrings* strings) { FStrings = strings; }
  void SetStrings();

  // --- TSpoolStoreDialog ---
  // Shown modally: the trimmed name on "yes", nothing on "cancel". The name stays for the next
  // time.
  std::optional<std::string> Ask() override;

  void BtnYesClick();
  void BtnNoClick();

  QLabel* LStoreInfo;
  QLabel* LStoreName;
  QLineEdit* EStoreName;
  QPushButton* BtnNo;
  QPushButton* BtnYes;

 private:
  // Every edit, typed or pasted, keeps only what a store name may hold.
  void FilterName();

  QWidget* FCenterOn = nullptr;
  const TLangStrings* FStrings = nullptr;
};

}  // namespace lumet
