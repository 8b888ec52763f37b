// The editing half of the script tab as widgets over TScriptEditor (ui/script_editor.h): the
// command prototypes with their filter buttons, the scripts of the folder, the script being
// edited (a multi-selection list drawn by lineStyle), its pop-up menu, the property grid of the
// one selected command and the file buttons. The widgets hold no state of their own: after
// every change of the model they are refilled from it.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ui/script_editor.h"

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QTableView;
class QTimer;
class QToolButton;

namespace lumet {

// The prompts of the running program: message boxes, the save dialog and file choosers.
class TWidgetPrompts : public TEditorPrompts {
 public:
  TWidgetPrompts(QWidget* parent, std::filesystem::path folder)
      : FParent(parent), FFolder(std::move(folder)) {}
  TPromptAnswer Ask(const std::string& text, TPromptButtons buttons) override;
  void Message(const std::string& text) override;
  bool SaveScriptDialog(std::string& name, std::string& revision,
                        const TSaveCloseQuery& closeQuery) override;
  std::string ChooseOpenFile(const std::string& title) override;
  std::string ChooseSaveFile(const std::string& title, const std::string& suggested) override;

 private:
  QWidget* FParent;
  std::filesystem::path FFolder;
};

// PropGridCom's model: one row per property of the grid's command; Booleans are check boxes.
class TPropGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TPropGridModel(TScriptEditor& editor, QObject* parent = nullptr)
      : QAbstractTableModel(parent), FEditor(editor) {}
  // Follows the editor: a new command resets the rows, the same one refreshes their values.
  void Reload();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 private:
  TScriptEditor& FEditor;
  const TBaseCommand* FCommand = nullptr;
  std::vector<TPropRow> FRows;
};

// LBScript's lines in the colours of lineStyle, the text LINE_TEXT_INDENT pixels in.
class TScriptLineDelegate : public QStyledItemDelegate {
 public:
  TScriptLineDelegate(const TScriptEditor& editor, QObject* parent)
      : QStyledItemDelegate(parent), FEditor(editor) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  const TScriptEditor& FEditor;
};

class TScriptEditorPanel : public QWidget {
  Q_OBJECT

 public:
  // `prompts` nil: the panel asks with message boxes and dialogs of its own.
  TScriptEditorPanel(std::filesystem::path scriptsFolder, QWidget* parent = nullptr,
                     TEditorPrompts* prompts = nullptr);
  ~TScriptEditorPanel() override;

  void SetModule(TModule* module);
  TScriptEditor& Editor() { return *FEditor; }

  // Refills every control from the model.
  void Refresh();
  // A script may have started, ended or been replaced under the editor: the lines and the
  // controls follow (also polled every 200 ms).
  void RefreshRunState();
  // Prepares PopupMenuScript as opening it does (ClearMenuRecent, the entries' states, the
  // recent scripts); the menu is shown by a right click.
  void PreparePopupMenu();
  void ClearMenuRecent();

  QListWidget* LBCommands = nullptr;
  QListWidget* LBAllScripts = nullptr;
  QListWidget* LBScript = nullptr;
  QLabel* LScriptName = nullptr;
  QTableView* PropGridCom = nullptr;
  QMenu* PopupMenuScript = nullptr;
  QAction* MenuDisable = nullptr;
  QAction* MenuEnable = nullptr;
  QAction* MenuLoadUnderCursor = nullptr;
  QToolButton* BtnEditScript = nullptr;
  QToolButton* BtnDeleteScript = nullptr;
  QToolButton* BtnScriptNew = nullptr;
  QToolButton* BtnScriptSave = nullptr;
  QToolButton* BtnScriptSaveAs = nullptr;
  QToolButton* BtnUp = nullptr;
  QToolButton* BtnDown = nullptr;
  QToolButton* BtnDelCom = nullptr;
  QToolButton* BtnExportText = nullptr;
  QToolButton* BtnImportText = nullptr;
  std::vector<QAction*> FMenuRecent;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QToolButton* MakeButton(const char* name, const char* text, const char* hint);
  void RefreshScriptLines();
  void ScriptSelectionChanged();

  std::unique_ptr<TWidgetPrompts> FOwnPrompts;
  std::unique_ptr<TScriptEditor> FEditor;
  TPropGridModel* FGridModel = nullptr;
  QTimer* FPoll = nullptr;
  bool FRefreshing = false;
  bool FWasRunning = false;
};

}  // namespace lumet
