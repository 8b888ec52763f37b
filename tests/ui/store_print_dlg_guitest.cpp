// The store-print dialog: the name it accepts and what it hands the queue.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "config/lang_strings.h"
#include "ui/form_store_print_ui.h"

namespace lumet::test {
namespace {

// Runs Ask with `act` done on the open dialog.
std::optional<std::string> AskAnd(TFormStorePrint& dlg, std::function<void()> act) {
  // Armed before Ask because Ask does not come back until the dialog closes; the zero-delay shot
  // then fires from the event loop that Ask runs. `act` has to end by closing the dialog, or the
  // test hangs here.
  QTimer::singleShot(0, &dlg, std::move(act));
  return dlg.Ask();
}

TEST(StorePrintDlg, BuiltInTextsAndShape) {
  TFormStorePrint dlg(nullptr);
  EXPECT_EQ(dlg.windowTitle(), "Store print");
  EXPECT_EQ(dlg.LStoreInfo->text(),
            "Do you wanto to store this print in the printer?\r\nIf yes, you will be able to "
            "print again this work using\r\nthe control panel of the printer");
  EXPECT_TRUE(dlg.LStoreInfo->wordWrap());
  EXPECT_EQ(dlg.LStoreName->text(), "Name of the print:");
  EXPECT_EQ(dlg.BtnNo->text(), "No");
  EXPECT_EQ(dlg.BtnYes->text(), "Yes");
  EXPECT_FALSE(dlg.EStoreName->hasFrame());
  EXPECT_EQ(dlg.EStoreName->maxLength(), 20);
  EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);

  TLangStrings strings;
  // Five different values for the title, the info text, the name label, No and Yes, so two
  // captions swapped in SetStrings would show.
  strings.LoadFromString("140: c140\n141: c141\n142: c142\n143: c143\n144: c144\n");
  dlg.SetLangStrings(&strings);
  dlg.SetStrings();
  EXPECT_EQ(dlg.windowTitle(), "c140");
  EXPECT_EQ(dlg.LStoreInfo->text(), "c141");
  EXPECT_EQ(dlg.LStoreName->text(), "c142");
  EXPECT_EQ(dlg.BtnNo->text(), "c143");
  EXPECT_EQ(dlg.BtnYes->text(), "c144");
}

TEST(StorePrintDlg, NameKeepsOnlyItsCharactersTypedOrPasted) {
  struct TCase {
    const char* Name;
    std::function<void(QLineEdit*)> Enter;
    const char* Kept;
  };
  const TCase cases[] = {
      {"typed with a blank", [](QLineEdit* e) { QTest::keyClicks(e, "a b"); }, "ab"},
      {"pasted path", [](QLineEdit* e) {
         // The two dots, the slash and the blank all go, which leaves "xy": a paste is cleaned
         // character by character, not refused as a whole.
         QApplication::clipboard()->setText("../x y");
         e->paste();
       }, "xy"},
      {"set as a whole", [](QLineEdit* e) { e->setText("tag;01\\|*?"); }, "tag01"},
      {"25 characters", [](QLineEdit* e) { QTest::keyClicks(e, QString(25, 'k')); },
       "kkkkkkkkkkkkkkkkkkkk"},
  };
  for (const TCase& c : cases) {
    // A new dialog per case, so text kept from one case cannot run into the next.
    TFormStorePrint dlg(nullptr);
    c.Enter(dlg.EStoreName);
    EXPECT_EQ(dlg.EStoreName->text().toStdString(), c.Kept) << c.Name;
  }
}

TEST(StorePrintDlg, YesNeedsANameNoCancelsAndTheNameIsOfferedAgain) {
  TFormStorePrint dlg(nullptr);
  // Blanks typed are dropped, so Yes with them leaves the dialog open; No then cancels.
  bool stayedOpen = false;
  auto r = AskAnd(dlg, [&] {
    QTest::keyClicks(dlg.EStoreName, "   ");
    dlg.BtnYes->click();
    // Read inside the callback: once Ask has returned the dialog is closed whichever button did
    // it.
    stayedOpen = dlg.isVisible();
    dlg.BtnNo->click();
  });
  EXPECT_TRUE(stayedOpen);
  EXPECT_FALSE(r.has_value());

  r = AskAnd(dlg, [&] {
    // The field is still empty here, since the blanks of the first round never got in; "Tag 7"
    // loses its blank and gives exactly "Tag7".
    QTest::keyClicks(dlg.EStoreName, "Tag 7");
    dlg.BtnYes->click();
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, "Tag7");

  std::string offered;
  r = AskAnd(dlg, [&] {
    // Taken before any key is sent, so the text can only come from the previous round.
    offered = dlg.EStoreName->text().toStdString();
    dlg.BtnYes->click();
  });
  EXPECT_EQ(offered, "Tag7");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, "Tag7");

  r = AskAnd(dlg, [&] { dlg.BtnNo->click(); });
  EXPECT_FALSE(r.has_value());
  EXPECT_EQ(dlg.EStoreName->text(), "Tag7") << "a cancel keeps the name too";
}

}  // namespace
}  // namespace lumet::test
