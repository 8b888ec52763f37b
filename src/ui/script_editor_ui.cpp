/*
 * Shows a TScriptEditor as Qt lists, buttons and a property grid, and turns clicks, keys and
 * selections into calls on it. Control runs in a circle: a widget signal calls the editor, the
 * editor's FOnChanged notice calls Refresh, and Refresh refills the widgets. FRefreshing breaks
 * that circle, because filling the lists emits the same signals as a user's click. A timer asks
 * the editor as well, so that the start or end of a script shows without a notice. Construction
 * order matters: the prompts come before the editor, the editor before the delegate and grid model
 * that refer to it, and the notice is hooked up last.
 */
#include "ui/script_editor_ui.h"

#include <QAction>
#include <algorithm>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/command.h"
#include "ui/form_save_script_ui.h"

namespace lumet {

namespace {

constexpr int RUN_STATE_POLL_MS = 200;

// Only the pair is replaced, so "a\r\nb" becomes "a\nb", while a lone \r or \n stays as it is.
QString Shown(const std::string& text) {
  QString s = QString::fromStdString(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

// Takes red from bits 16-23, green from 8-15 and blue from 0-7, so 0xFF8000 gives (255, 128, 0).
// Bits above 23 are ignored.
QColor Rgb(uint32_t rgb) {
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// The filter buttons: hint and filter.
struct TFilterButton {
  // Becomes the button's Qt object name, so style sheets and findChild lookups see this spelling.
  const char* Name;
  const char* Text;
  const char* Hint;
  TCommandFilter Filter;
};

// The constructor makes one button per row, left to right in this order, so a new filter needs
// only a new row here.
const TFilterButton FILTER_BUTTONS[] = {
    {"BtrnAllCom", "All", "Show all commands", {TCommandFilter::All}},
    {"BtnNoCom", "None", "Hide all commands", {TCommandFilter::None}},
    {"BtnFCom", "F", "Show commands F (Functions)", TCommandFilter::ByLetter('F')},
    {"BtnHCom", "H", "Show commands H (Head)", TCommandFilter::ByLetter('H')},
    {"BtnPCom", "P", "Show commands P (Print)", TCommandFilter::ByLetter('P')},
    {"BtnXCom", "X", "Show commands X (X parameter)", TCommandFilter::ByLetter('X')},
    {"BtnYCom", "Y", "Show commands Y (Y parameter)", TCommandFilter::ByLetter('Y')},
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Prompts

TPromptAnswer TWidgetPrompts::Ask(const std::string& text, TPromptButtons buttons) {
  QMessageBox::StandardButtons b = QMessageBox::Yes | QMessageBox::No;
  if (buttons == TPromptButtons::YesNoCancel) b |= QMessageBox::Cancel;
  switch (QMessageBox::warning(FParent, QStringLiteral("Warning"), Shown(text), b)) {
    case QMessageBox::Yes:
      return TPromptAnswer::Yes;
    case QMessageBox::No:
      return TPromptAnswer::No;
    // Reached for Cancel and for any result other than Yes or No. A two-button question has no
    // Cancel for its caller to handle, so there the answer falls back to No.
    default:
      return buttons == TPromptButtons::YesNo ? TPromptAnswer::No : TPromptAnswer::Cancel;
  }
}

void TWidgetPrompts::Message(const std::string& text) {
  QMessageBox::information(FParent, QString(), Shown(text));
}

// The dialog exists for this one call. Both name and revision are passed on by non-const
// reference, so a caller has to expect that they may come back changed.
bool TWidgetPrompts::SaveScriptDialog(std::string& name, std::string& revision,
                                      const TSaveCloseQuery& closeQuery) {
  TFormSaveScript dialog(FParent);
  return dialog.Execute(name, revision, closeQuery);
}

// Starts in FFolder. Cancelling the chooser gives an empty string, because Qt returns a null
// QString then.
std::string TWidgetPrompts::ChooseOpenFile(const std::string& title) {
  return QFileDialog::getOpenFileName(FParent, QString::fromStdString(title),
                                      QString::fromStdString(FFolder.string()),
                                      QStringLiteral("Script texts (*.txt);;All files (*)"))
      .toStdString();
}

// The suggested name is joined to FFolder and preselected: folder "scripts" and "a.txt" open on
// "scripts/a.txt". An absolute suggestion would replace the folder, as path's operator/ does.
// Cancelling gives an empty string.
std::string TWidgetPrompts::ChooseSaveFile(const std::string& title,
                                           const std::string& suggested) {
  return QFileDialog::getSaveFileName(FParent, QString::fromStdString(title),
                                      QString::fromStdString((FFolder / suggested).string()),
                                      QStringLiteral("Script texts (*.txt);;All files (*)"))
      .toStdString();
}

// ---------------------------------------------------------------------------------------------
// The property grid

void TPropGridModel::Reload() {
  std::vector<TPropRow> rows = FEditor.GridRows();
  // A reset makes the view forget its current cell and selection, so it is kept for a different
  // command or a different number of rows. The stored command pointer is only compared here, not
  // followed.
  if (FEditor.GridCommand() != FCommand || rows.size() != FRows.size()) {
    beginResetModel();
    FCommand = FEditor.GridCommand();
    FRows = std::move(rows);
    endResetModel();
    return;
  }
  // Same command and same row count: the values are swapped in place and the view is told to
  // redraw both columns. With 3 rows the range is (0,0) to (2,1). With no rows there is no valid
  // index to report, hence the test.
  FRows = std::move(rows);
  if (!FRows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 1));
}

// The table is flat: cells have no children, so a valid parent has 0 rows and 0 columns. Qt's
// model rules expect this of a table model.
int TPropGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TPropGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant TPropGridModel::data(const QModelIndex& index, int role) const {
  // Rejects a row past the end as well, so a stale index cannot read outside FRows.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TPropRow& r = FRows[static_cast<size_t>(index.row())];
  if (index.column() == 0) {
    return role == Qt::DisplayRole ? QVariant(QString::fromStdString(r.FLabel)) : QVariant();
  }
  // A Boolean cell answers only the check state and gives no text, so the view draws the box
  // alone. The comparison is exact: "True" is checked and every other spelling is unchecked.
  if (r.IsBoolean()) {
    if (role == Qt::CheckStateRole) return r.Text() == "True" ? Qt::Checked : Qt::Unchecked;
    return {};
  }
  if (role == Qt::DisplayRole || role == Qt::EditRole) return QString::fromStdString(r.Text());
  return {};
}

QVariant TPropGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == 0 ? QStringLiteral("Property") : QStringLiteral("Value");
}

// CanEdit is asked on every call, so the cells lock and unlock with the editor without a reset of
// the model. An invalid index has column -1 and leaves at the first test.
Qt::ItemFlags TPropGridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() != 1 || index.row() >= rowCount() || !FEditor.CanEdit()) return f;
  return f | (FRows[static_cast<size_t>(index.row())].IsBoolean() ? Qt::ItemIsUserCheckable
                                                                  : Qt::ItemIsEditable);
}

bool TPropGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (index.column() != 1 || index.row() >= rowCount()) return false;
  const bool boolean = FRows[static_cast<size_t>(index.row())].IsBoolean();
  std::string text;
  // Each kind of cell accepts just its own role: a check state for Booleans, edited text for the
  // rest, and anything else is refused. "True" and "False" are written in the spelling that data()
  // compares with.
  if (boolean && role == Qt::CheckStateRole) {
    text = value.toInt() == Qt::Checked ? "True" : "False";
  } else if (!boolean && role == Qt::EditRole) {
    text = value.toString().toStdString();
  } else {
    return false;
  }
  // The editor's change notice refreshes the rows (Reload keeps them while the command stays).
  return FEditor.SetGridProperty(index.row(), text);
}

// ---------------------------------------------------------------------------------------------
// The script lines

void TScriptLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  // Draws the whole line itself without calling the base class, so no focus frame, icon or check
  // mark appears. The row number doubles as the editor's line number, which holds because
  // RefreshScriptLines keeps one item per line in the same order.
  const bool selected = (option.state & QStyle::State_Selected) != 0;
  const TLineStyle style = FEditor.LineStyleAt(index.row(), selected);
  // The view uses one painter for all its items, so the pen and font set here must not leak into
  // the next one.
  painter->save();
  painter->fillRect(option.rect, style.HighlightBackground ? option.palette.highlight()
                                                           : QBrush(Rgb(style.Background)));
  painter->setPen(Rgb(style.Text));
  painter->setFont(option.font);
  const QRect text = option.rect.adjusted(LINE_TEXT_INDENT, 0, 0, 0);
  painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    index.data(Qt::DisplayRole).toString());
  painter->restore();
}

// ---------------------------------------------------------------------------------------------
// The panel

TScriptEditorPanel::TScriptEditorPanel(std::filesystem::path scriptsFolder, QWidget* parent,
                                       TEditorPrompts* prompts)
    : QWidget(parent) {
  setObjectName(QStringLiteral("ScriptEditor"));
  // Prompts passed in stay the caller's property. The panel's own are kept in FOwnPrompts, which
  // is declared before FEditor and therefore destroyed after it.
  if (prompts == nullptr) {
    // The folder is copied here because the next statement but one moves it into the editor.
    FOwnPrompts = std::make_unique<TWidgetPrompts>(this, scriptsFolder);
    prompts = FOwnPrompts.get();
  }
  FEditor = std::make_unique<TScriptEditor>(std::move(scriptsFolder), *prompts);

  auto* layout = new QHBoxLayout(this);
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  layout->addWidget(splitter);

  // Commands and scripts of the folder.
  auto* left = new QWidget(splitter);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  auto* filters = new QHBoxLayout();
  for (const TFilterButton& f : FILTER_BUTTONS) {
    QToolButton* b = MakeButton(f.Name, f.Text, f.Hint);
    // Captured by value, so each button keeps its own filter after the loop has moved on.
    const TCommandFilter filter = f.Filter;
    connect(b, &QToolButton::clicked, this, [this, filter] { FEditor->SetCommandFilter(filter); });
    filters->addWidget(b);
  }
  filters->addStretch(1);
  leftLayout->addLayout(filters);
  LBCommands = new QListWidget(left);
  LBCommands->setObjectName(QStringLiteral("LBCommands"));
  leftLayout->addWidget(LBCommands, 2);
  auto* scriptButtons = new QHBoxLayout();
  BtnEditScript = MakeButton("BtnEditScript", "Edit", "Edit script");
  BtnDeleteScript = MakeButton("BtnDeleteScript", "Delete", "Delete script");
  scriptButtons->addWidget(BtnEditScript);
  scriptButtons->addWidget(BtnDeleteScript);
  scriptButtons->addStretch(1);
  leftLayout->addLayout(scriptButtons);
  LBAllScripts = new QListWidget(left);
  LBAllScripts->setObjectName(QStringLiteral("LBAllScripts"));
  leftLayout->addWidget(LBAllScripts, 1);
  splitter->addWidget(left);

  // The script being edited.
  auto* middle = new QWidget(splitter);
  auto* midLayout = new QVBoxLayout(middle);
  midLayout->setContentsMargins(0, 0, 0, 0);
  LScriptName = new QLabel(middle);
  LScriptName->setObjectName(QStringLiteral("LScriptName"));
  midLayout->addWidget(LScriptName);
  auto* editButtons = new QHBoxLayout();
  BtnScriptNew = MakeButton("BtnScriptNew", "New", "New script");
  BtnScriptSave = MakeButton("BtnScriptSave", "Save", "Save script");
  BtnScriptSaveAs = MakeButton("BtnScriptSaveAs", "Save As", "Save script with new name");
  BtnUp = MakeButton("BtnUp", "Up", "Move command up");
  BtnDown = MakeButton("BtnDown", "Down", "Moce command down");
  BtnDelCom = MakeButton("BtnDelCom", "Del", "Delete command");
  BtnExportText = MakeButton("BtnExportText", "Export as text…", "Export as text…");
  BtnImportText = MakeButton("BtnImportText", "Import text…", "Import text…");
  for (QToolButton* b : {BtnScriptNew, BtnScriptSave, BtnScriptSaveAs, BtnUp, BtnDown, BtnDelCom,
                         BtnExportText, BtnImportText}) {
    editButtons->addWidget(b);
  }
  editButtons->addStretch(1);
  midLayout->addLayout(editButtons);
  LBScript = new QListWidget(middle);
  LBScript->setObjectName(QStringLiteral("LBScript"));
  LBScript->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // A view does not own its delegate, so the list is given as parent to have it deleted. The grid
  // model below gets its view as parent for the same reason.
  LBScript->setItemDelegate(new TScriptLineDelegate(*FEditor, LBScript));
  LBScript->setContextMenuPolicy(Qt::CustomContextMenu);
  // Lets eventFilter see the list's keys before the list handles them.
  LBScript->installEventFilter(this);
  midLayout->addWidget(LBScript, 1);
  splitter->addWidget(middle);

  PropGridCom = new QTableView(splitter);
  PropGridCom->setObjectName(QStringLiteral("PropGridCom"));
  FGridModel = new TPropGridModel(*FEditor, PropGridCom);
  PropGridCom->setModel(FGridModel);
  PropGridCom->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  PropGridCom->horizontalHeader()->setStretchLastSection(true);
  PropGridCom->verticalHeader()->hide();
  splitter->addWidget(PropGridCom);
  // Only the middle part has a stretch factor, so it takes the extra width when the panel grows.
  // The sizes below set the starting proportions.
  splitter->setStretchFactor(1, 2);
  splitter->setSizes({260, 560, 380});

  PopupMenuScript = new QMenu(this);
  PopupMenuScript->setObjectName(QStringLiteral("PopupMenuScript"));
  MenuDisable = PopupMenuScript->addAction(QStringLiteral("Disable all selected commands"));
  MenuEnable = PopupMenuScript->addAction(QStringLiteral("Enable all selected commands"));
  PopupMenuScript->addSeparator();
  MenuLoadUnderCursor = PopupMenuScript->addAction(QStringLiteral("Load the script under cursor"));
  // A disabled entry that serves as a heading. It has to stay the last fixed entry, because
  // PreparePopupMenu appends the recent scripts at the end of the menu.
  PopupMenuScript->addAction(QStringLiteral("-------  Reload ------"))->setEnabled(false);
  connect(MenuDisable, &QAction::triggered, this, [this] { FEditor->SetSelectedEnabled(false); });
  connect(MenuEnable, &QAction::triggered, this, [this] { FEditor->SetSelectedEnabled(true); });
  connect(MenuLoadUnderCursor, &QAction::triggered, this,
          [this] { FEditor->LoadScriptUnderCursor(); });
  // The position comes in the coordinates of the list's viewport, so that is the widget that maps
  // it to the screen. The entries are prepared first because exec does not return until the menu
  // closes.
  connect(LBScript, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    PreparePopupMenu();
    PopupMenuScript->exec(LBScript->viewport()->mapToGlobal(pos));
  });

  connect(LBCommands, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { FEditor->InsertCommand(LBCommands->row(item)); });
  connect(LBAllScripts, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { FEditor->InsertSubScript(LBAllScripts->row(item)); });
  // Clearing the list in Refresh reports row -1. Without the guard that would overwrite the
  // editor's selected script before Refresh has read it back.
  connect(LBAllScripts, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!FRefreshing) FEditor->SetSelectedScript(row);
  });
  // Two signals lead to one handler because either can change alone: Ctrl with an arrow key moves
  // the current row and leaves the selection as it was.
  connect(LBScript, &QListWidget::itemSelectionChanged, this,
          &TScriptEditorPanel::ScriptSelectionChanged);
  connect(LBScript, &QListWidget::currentRowChanged, this,
          &TScriptEditorPanel::ScriptSelectionChanged);
  connect(BtnEditScript, &QToolButton::clicked, this, [this] { FEditor->EditScript(); });
  connect(BtnDeleteScript, &QToolButton::clicked, this, [this] { FEditor->DeleteScript(); });
  connect(BtnScriptNew, &QToolButton::clicked, this, [this] { FEditor->NewScript(); });
  connect(BtnScriptSave, &QToolButton::clicked, this, [this] { FEditor->ScriptSaveOk(); });
  connect(BtnScriptSaveAs, &QToolButton::clicked, this, [this] { FEditor->ScriptSaveAsOk(); });
  connect(BtnUp, &QToolButton::clicked, this, [this] { FEditor->MoveUp(); });
  connect(BtnDown, &QToolButton::clicked, this, [this] { FEditor->MoveDown(); });
  connect(BtnDelCom, &QToolButton::clicked, this, [this] { FEditor->DeleteCommands(); });
  connect(BtnExportText, &QToolButton::clicked, this, [this] { FEditor->ExportText(); });
  connect(BtnImportText, &QToolButton::clicked, this, [this] { FEditor->ImportText(); });

  // Set only now that every control exists, because Refresh touches nearly all of them. The call
  // at the end does the first fill.
  FEditor->FOnChanged = [this] { Refresh(); };
  FPoll = new QTimer(this);
  FPoll->setInterval(RUN_STATE_POLL_MS);
  connect(FPoll, &QTimer::timeout, this, &TScriptEditorPanel::RefreshRunState);
  FPoll->start();
  Refresh();
}

// The notice is dropped first, so nothing that SetModule does can call Refresh on a panel that is
// being destroyed.
TScriptEditorPanel::~TScriptEditorPanel() {
  FEditor->FOnChanged = nullptr;
  FEditor->SetModule(nullptr);
}

// The panel is the parent only for a moment: the button moves under the left or middle widget once
// its row of buttons joins that widget's layout.
QToolButton* TScriptEditorPanel::MakeButton(const char* name, const char* text, const char* hint) {
  auto* b = new QToolButton(this);
  b->setObjectName(QString::fromLatin1(name));
  b->setText(QString::fromUtf8(text));
  b->setToolTip(QString::fromUtf8(hint));
  return b;
}

void TScriptEditorPanel::SetModule(TModule* module) {
  FEditor->SetModule(module);
  Refresh();
}

void TScriptEditorPanel::Refresh() {
  // A notice that arrives during a refill is dropped, not queued. The flag also silences the
  // selection handlers until the end of this method.
  if (FRefreshing) return;
  FRefreshing = true;
  const TScriptEditor& e = *FEditor;

  // The rows must keep the editor's order, since a double click passes the bare row number to
  // InsertCommand. The same goes for LBAllScripts and InsertSubScript.
  const auto& commands = e.CommandLines();
  LBCommands->clear();
  for (const TBaseCommand* c : commands) LBCommands->addItem(QString::fromStdString(c->FName));

  LBAllScripts->clear();
  for (const TScriptListLine& l : e.AllScripts()) {
    // Giving the list as parent already appends the item, so no addItem follows.
    auto* item = new QListWidgetItem(QString::fromStdString(l.FText), LBAllScripts);
    item->setData(Qt::UserRole, QString::fromStdString(l.FPath));
  }
  std::string file;
  int selected = -1;
  // Clearing the list lost the current row, so it is set again from the editor. When GetSelScript
  // returns false, no row is current.
  if (e.GetSelScript(file, selected)) LBAllScripts->setCurrentRow(selected);

  LScriptName->setText(QString::fromStdString(e.NameScriptText()));
  RefreshScriptLines();
  FGridModel->Reload();

  // Two separate conditions: changing lines follows CanEdit, while putting another script in place
  // needs a module and no running script. The other buttons stay enabled whatever the state.
  const bool editable = e.CanEdit();
  const bool replaceable = e.Module() != nullptr && !e.ScriptRunning();
  for (QToolButton* b : {BtnUp, BtnDown, BtnDelCom}) b->setEnabled(editable);
  for (QToolButton* b : {BtnScriptNew, BtnEditScript, BtnImportText}) b->setEnabled(replaceable);
  // Remembers the run state the buttons now show, for RefreshRunState to compare with.
  FWasRunning = e.ScriptRunning();
  FRefreshing = false;
}

void TScriptEditorPanel::RefreshScriptLines() {
  const TScriptEditor& e = *FEditor;
  // Items are reused, not cleared, which keeps the scroll position. Surplus ones go from the end,
  // so 5 items for 3 lines lose items 4 and 3, and missing ones are added empty. takeItem hands
  // over ownership, hence the delete. FRefreshing must be set during all this, or the signals
  // would send a half-built selection to the editor.
  LBScript->setUpdatesEnabled(false);
  while (LBScript->count() > e.LineCount()) delete LBScript->takeItem(LBScript->count() - 1);
  while (LBScript->count() < e.LineCount()) LBScript->addItem(QString());
  QItemSelection selection;
  for (int i = 0; i < e.LineCount(); ++i) {
    QListWidgetItem* item = LBScript->item(i);
    const QString text = QString::fromStdString(e.LineText(i));
    if (item->text() != text) item->setText(text);
    if (e.IsSelected(i)) {
      const QModelIndex index = LBScript->model()->index(i, 0);
      selection.select(index, index);
    }
  }
  QItemSelectionModel* sm = LBScript->selectionModel();
  // NoUpdate moves the current row without touching the selection, which is set as a whole just
  // below. A negative ItemIndex gives an invalid index, meaning no current row.
  sm->setCurrentIndex(e.ItemIndex() >= 0 ? LBScript->model()->index(e.ItemIndex(), 0)
                                         : QModelIndex(),
                      QItemSelectionModel::NoUpdate);
  // Replaces the old selection in one step. An empty one simply deselects everything.
  sm->select(selection, QItemSelectionModel::ClearAndSelect);
  LBScript->setUpdatesEnabled(true);
  // The delegate asks the editor for colours while painting, so a line can look different although
  // its text, and thus its item, did not change.
  LBScript->viewport()->update();
}

void TScriptEditorPanel::ScriptSelectionChanged() {
  if (FRefreshing) return;
  std::vector<int> selected;
  for (const QModelIndex& i : LBScript->selectionModel()->selectedRows()) {
    selected.push_back(i.row());
  }
  // Qt does not promise an order for selectedRows, so rows clicked as 5 and then 2 are passed on
  // as {2, 5}. The current row goes separately: it is -1 when there is none, and it need not be
  // selected.
  std::sort(selected.begin(), selected.end());
  FEditor->SetSelection(LBScript->currentRow(), selected);
}

void TScriptEditorPanel::RefreshRunState() {
  const bool replaced = FEditor->SyncWithModule();  // refreshes through the change notice
  // If a script starts while FWasRunning is false, one Refresh follows and sets it to true, so
  // later ticks do nothing until the script ends.
  if (!replaced && FEditor->ScriptRunning() != FWasRunning) Refresh();
}

// Removes just the entries added for recent scripts. The list of pointers is emptied with them,
// since they are dangling after the delete.
void TScriptEditorPanel::ClearMenuRecent() {
  for (QAction* a : FMenuRecent) {
    PopupMenuScript->removeAction(a);
    delete a;
  }
  FMenuRecent.clear();
}

void TScriptEditorPanel::PreparePopupMenu() {
  // Comes first, or the recent scripts of the last opening would stay and pile up.
  ClearMenuRecent();
  const TPopupState st = FEditor->PopupState();
  MenuDisable->setEnabled(st.FDisableEnabled);
  MenuEnable->setEnabled(st.FEnableEnabled);
  MenuLoadUnderCursor->setEnabled(st.FLoadUnderCursorEnabled);
  const bool replaceable = !FEditor->ScriptRunning();
  for (size_t i = 0; i < st.FRecentCaptions.size(); ++i) {
    QAction* a = PopupMenuScript->addAction(QString::fromStdString(st.FRecentCaptions[i]));
    a->setEnabled(replaceable);
    // The position among the captions is the number OpenRecent receives, so the entries must be
    // added in the order PopupState gives them.
    const int index = static_cast<int>(i);
    connect(a, &QAction::triggered, this, [this, index] { FEditor->OpenRecent(index); });
    FMenuRecent.push_back(a);
  }
}

bool TScriptEditorPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == LBScript && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Tests the Ctrl bit alone, so Ctrl+Shift+C counts as Ctrl+C too. Returning true below ends
    // the event there, which keeps the list from also running its own Ctrl+C, a copy of the
    // current item's text.
    if ((key->modifiers() & Qt::ControlModifier) != 0) {
      switch (key->key()) {
        case Qt::Key_C:
          FEditor->CopyCommands();
          return true;
        case Qt::Key_V:
          FEditor->PasteCommands();
          return true;
        case Qt::Key_X:
          FEditor->CutCommands();
          return true;
        default:
          break;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace lumet
