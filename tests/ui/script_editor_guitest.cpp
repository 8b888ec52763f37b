// The script editor's widgets, offscreen: a double-click inserts a command, Ctrl+C and Ctrl+V
// duplicate the selection, the property grid edits a Boolean through its check box, the
// controls follow a running script, the save dialog stays open on a refused entry, and the
// gallery writes pictures that load.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <string>

#include "engine/flow_control.h"
#include "hostcmd/host_module.h"
#include "hostcmd/status_commands.h"
#include "host_registry.h"
#include "platform/clock.h"
#include "scripted_prompts.h"
#include "test_support.h"
#include "ui/form_save_script_ui.h"
#include "ui/script_editor_shots_ui.h"
#include "ui/script_editor_ui.h"

namespace lumet::test {
namespace {

namespace fs = std::filesystem;

// Members are built in declaration order and destroyed in reverse. FPanel stands last because it
// takes FDir's path and the address of FPrompts, and it goes first at teardown, while the module
// is still alive.
class EditorWidgets : public ::testing::Test {
 protected:
  // The panel already exists when this body runs, so the scripts folder is created after the panel
  // got its path. It is resized and shown here because the mouse helpers need lines with real
  // rectangles.
  EditorWidgets() : FModule(HostRegistry(), FClock) {
    fs::create_directories(FDir / "scripts");
    FPanel.SetModule(&FModule);
    FPanel.resize(1000, 500);
    FPanel.show();
  }
  // The body runs before any member is destroyed, so the panel lets go of the module while both
  // still exist.
  ~EditorWidgets() override { FPanel.SetModule(nullptr); }

  // Double-clicks the line of LBCommands that shows `name`.
  void DoubleClickCommand(const std::string& name) {
    // The match is exact because one command's name can begin another's, as F_Do does F_Do
    // until_printer_ready.
    const auto items = FPanel.LBCommands->findItems(QString::fromStdString(name), Qt::MatchExactly);
    ASSERT_FALSE(items.isEmpty()) << name;
    // visualItemRect answers in viewport coordinates, so the clicks go to the viewport and not to
    // the list itself.
    const QRect r = FPanel.LBCommands->visualItemRect(items.front());
    ASSERT_TRUE(r.isValid()) << name << " is not visible";
    // An item view reports a double-click only on the index it last saw pressed, hence the single
    // click first.
    QTest::mouseClick(FPanel.LBCommands->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(FPanel.LBCommands->viewport(), Qt::LeftButton, {}, r.center());
  }
  // `row` must be an existing line. A plain click replaces the selection, while one with
  // ControlModifier adds the line to it.
  void ClickLine(int row, Qt::KeyboardModifiers modifiers = {}) {
    const QRect r = FPanel.LBScript->visualItemRect(FPanel.LBScript->item(row));
    QTest::mouseClick(FPanel.LBScript->viewport(), Qt::LeftButton, modifiers, r.center());
  }
  // Reads the texts from the widget and not from the script, so a comparison also shows whether
  // the list was refreshed.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (int i = 0; i < FPanel.LBScript->count(); ++i) {
      out.push_back(FPanel.LBScript->item(i)->text().toStdString());
    }
    return out;
  }
  // Looks the button up by its Qt object name. findChild gives null for an unknown name and
  // callers use the result directly, so a renamed button must be renamed in the tests too.
  QToolButton* Button(const char* name) const {
    return FPanel.findChild<QToolButton*>(QString::fromLatin1(name));
  }

  TempDir FDir;
  ManualClock FClock{1000};
  THostModule FModule;
  TScriptedPrompts FPrompts;
  TScriptEditorPanel FPanel{FDir / "scripts", nullptr, &FPrompts};
};

TEST_F(EditorWidgets, ADoubleClickOnACommandInsertsIt) {
  DoubleClickCommand("Printer_Get_ID");
  // Fatal, because the lines below read Command(0).
  ASSERT_EQ(FModule.FScript->Count(), 1);
  EXPECT_EQ(FModule.FScript->Command(0)->FName, "Printer_Get_ID");
  EXPECT_EQ(Lines(), std::vector<std::string>{FModule.FScript->Command(0)->GetIndentDisplayName()});
  EXPECT_TRUE(FModule.FScript->FModified);
  EXPECT_EQ(FPanel.LBScript->currentRow(), 0);
  EXPECT_GT(FPanel.PropGridCom->model()->rowCount(), 0);  // the new command is shown
}

TEST_F(EditorWidgets, CtrlCThenCtrlVDuplicatesTheSelection) {
  DoubleClickCommand("Printer_Get_ID");
  DoubleClickCommand("F_Remark");
  ClickLine(0);
  ClickLine(1, Qt::ControlModifier);
  ASSERT_EQ(FPanel.Editor().SelectedLines(), (std::vector<int>{0, 1}));
  FPanel.LBScript->setFocus();
  QTest::keyClick(FPanel.LBScript, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(FPanel.LBScript, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(FModule.FScript->Count(), 4);
  const std::vector<std::string> lines = Lines();
  EXPECT_EQ(lines[2], lines[0]);
  EXPECT_EQ(lines[3], lines[1]);
  EXPECT_NE(FModule.FScript->Command(2), FModule.FScript->Command(0));  // clones
  QList<QListWidgetItem*> selected = FPanel.LBScript->selectedItems();
  // Two selected lines in all, and they are 2 and 3, so the selection has moved from the originals
  // to the copies.
  EXPECT_EQ(selected.size(), 2);
  EXPECT_TRUE(FPanel.LBScript->item(2)->isSelected());
  EXPECT_TRUE(FPanel.LBScript->item(3)->isSelected());
}

TEST_F(EditorWidgets, ThePropertyGridShowsTheSelectedCommandAndItsCheckBoxEditsABoolean) {
  DoubleClickCommand("F_Remark");
  DoubleClickCommand("Printer_Get_ID");
  // Both insertions marked the script, so the flag is cleared to let the last check speak for the
  // check box alone.
  FModule.FScript->FModified = false;
  ClickLine(0);
  ClickLine(1, Qt::ControlModifier);
  // The pointer is kept over several selection changes, so the panel must refill this model and
  // not put another in its place.
  QAbstractItemModel* grid = FPanel.PropGridCom->model();
  EXPECT_EQ(grid->rowCount(), 0);  // two lines selected
  ClickLine(1);
  auto* id = dynamic_cast<TCom_Prn_GetID*>(FModule.FScript->Command(1));
  ASSERT_NE(id, nullptr);
  // The row is found by its label, so the order of the properties doesn't matter. If none matches,
  // -1 stops the test before an index is built from it.
  int row = -1;
  for (int r = 0; r < grid->rowCount(); ++r) {
    if (grid->index(r, 0).data().toString() == QStringLiteral("HasWiFi")) row = r;
  }
  ASSERT_GE(row, 0);
  const QModelIndex value = grid->index(row, 1);
  // Column 0 holds the label and column 1 the value, which a Boolean shows as a check state.
  EXPECT_TRUE(grid->flags(value) & Qt::ItemIsUserCheckable);
  EXPECT_EQ(value.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_FALSE(id->FHasWiFi->GetParamValue());

  // A click on the check box, as the view hands it to the model.
  const QRect cell = FPanel.PropGridCom->visualRect(value);
  // Qt's standard delegate toggles only when the click falls inside the check box, so its
  // rectangle is asked of the style and the middle of the cell isn't used.
  QStyleOptionViewItem option;
  option.initFrom(FPanel.PropGridCom);
  option.rect = cell;
  // Without this feature flag the style lays out no check box and its rectangle would be empty.
  option.features |= QStyleOptionViewItem::HasCheckIndicator;
  const QRect box = FPanel.PropGridCom->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator,
                                                                 &option, FPanel.PropGridCom);
  QTest::mouseClick(FPanel.PropGridCom->viewport(), Qt::LeftButton, {}, box.center());
  EXPECT_TRUE(id->FHasWiFi->GetParamValue());
  // The index is built again, because a plain QModelIndex must not be relied on once the model has
  // changed.
  EXPECT_EQ(grid->index(row, 1).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_TRUE(FModule.FScript->FModified);
}

// F_Delay keeps the script running until the test moves the clock, which leaves time to look at
// the controls in the running state.
TEST_F(EditorWidgets, TheControlsFollowARunningScript) {
  DoubleClickCommand("F_Delay");
  ClickLine(0);
  const QModelIndex value = FPanel.PropGridCom->model()->index(0, 1);
  EXPECT_TRUE(FPanel.PropGridCom->model()->flags(value) & Qt::ItemIsEditable);
  FModule.ExecuteScript();
  ASSERT_TRUE(FModule.FRunning);
  FPanel.RefreshRunState();
  // These buttons change or replace the script and are locked during a run. Those of the next loop
  // only read it and stay enabled.
  for (const char* name : {"BtnUp", "BtnDown", "BtnDelCom", "BtnScriptNew", "BtnEditScript",
                           "BtnImportText"}) {
    EXPECT_FALSE(Button(name)->isEnabled()) << name;
  }
  for (const char* name : {"BtnScriptSave", "BtnScriptSaveAs", "BtnExportText"}) {
    EXPECT_TRUE(Button(name)->isEnabled()) << name;
  }
  EXPECT_FALSE(FPanel.PropGridCom->model()->flags(value) & Qt::ItemIsEditable);
  FPanel.PreparePopupMenu();
  EXPECT_FALSE(FPanel.MenuDisable->isEnabled());
  FPanel.LBScript->setFocus();
  // Ctrl+X must be refused as well, so the single command is still there.
  QTest::keyClick(FPanel.LBScript, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(FModule.FScript->Count(), 1);

  // Each pass moves the clock by 200 and gives the module one turn. The limit of 20 passes, 4000
  // in all, keeps a script that doesn't end from hanging the test.
  for (int i = 0; i < 20 && FModule.FRunning; ++i) {
    FClock.Advance(200);
    bool idle = true;
    FModule.Process(idle);
  }
  FPanel.RefreshRunState();
  EXPECT_TRUE(Button("BtnDelCom")->isEnabled());
  FPanel.PreparePopupMenu();
  EXPECT_TRUE(FPanel.MenuDisable->isEnabled());
}

// The two files are never created, so the menu is built from the recorded paths alone. Tool was
// added last and comes first, and "Park.2.scc" is shown without folder, revision and extension.
TEST_F(EditorWidgets, ThePopupMenuListsTheRecentScriptsByName) {
  FPanel.Editor().AddInPreviousLoadedScript((FDir / "scripts" / "Park.2.scc").string());
  FPanel.Editor().AddInPreviousLoadedScript((FDir / "scripts" / "Tool.1.scc").string());
  FPanel.PreparePopupMenu();
  FPanel.PreparePopupMenu();  // the entries of the last opening are removed first
  QStringList captions;
  for (QAction* a : FPanel.PopupMenuScript->actions()) captions << a->text();
  EXPECT_EQ(captions, (QStringList{"Disable all selected commands", "Enable all selected commands",
                                   "", "Load the script under cursor", "-------  Reload ------",
                                   "Tool", "Park"}));
  EXPECT_FALSE(FPanel.MenuDisable->isEnabled());  // no current line
}

// The dialog is shown without exec, so the test can drive it and read its result. The callback
// decides whether OK may close it. It refers to `dir` and `prompts`, which are declared first and
// so outlive the dialog.
TEST(EditorWidgetsSaveDialog, ARefusedEntryKeepsItOpenAndTheRevisionTakesFourDigits) {
  TempDir dir;
  TScriptedPrompts prompts;
  TFormSaveScript dialog;
  dialog.Prepare("Park", "1", [&](const std::string& n, const std::string& r) {
    return SaveScriptCloseQuery(dir.path(), n, r, prompts);
  });
  dialog.show();
  dialog.ERevNum->clear();
  dialog.ERevNum->setFocus();
  // Keys arrive one at a time: the letters are dropped, 1 to 4 fill the field, and the 5 no longer
  // fits.
  QTest::keyClicks(dialog.ERevNum, "1a2b3c4d5");
  EXPECT_EQ(dialog.ERevNum->text(), QStringLiteral("1234"));
  dialog.ERevNum->clear();
  // insert() offers the text in one piece, so it's refused whole and not cut down to "12".
  dialog.ERevNum->insert(QStringLiteral("12x"));  // a paste that is not all digits
  EXPECT_EQ(dialog.ERevNum->text(), QString());

  // The revision is valid here, so the message can only come from the blank name.
  dialog.EScriptName->setText(QStringLiteral("   "));
  dialog.ERevNum->setText(QStringLiteral("3"));
  QTest::mouseClick(dialog.Button1, Qt::LeftButton);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(prompts.FMessages, std::vector<std::string>{"Wrong script name!"});

  dialog.EScriptName->setText(QStringLiteral("Park"));
  // The folder holds no Park.3.scc, so no overwrite question comes up and the dialog closes at
  // once.
  QTest::mouseClick(dialog.Button1, Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  // The same dialog object is prepared again, so Cancel must also replace the Accepted result of
  // the first round.
  dialog.Prepare("", "", [&](const std::string& n, const std::string& r) {
    return SaveScriptCloseQuery(dir.path(), n, r, prompts);
  });
  dialog.show();
  QTest::mouseClick(dialog.Button2, Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(prompts.FMessages.size(), 1u);  // Cancel asks nothing
}

// Checks that both pictures exist, decode and have a plausible size, not what they show.
TEST(EditorWidgetsShots, TheGalleryWritesPicturesThatLoad) {
  TempDir dir;
  ShotScriptEditor(dir.path());
  for (const char* file : {"script_editor.png", "save_script.png"}) {
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString((dir / file).string()))) << file;
    EXPECT_GT(image.width(), 100) << file;
    EXPECT_GT(image.height(), 50) << file;
  }
}

}  // namespace
}  // namespace lumet::test
