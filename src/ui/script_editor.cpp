/*
 * Edits the script of a module: inserts, moves, copies and deletes its lines, sets command
 * properties, and loads, saves, imports and exports whole scripts. The script itself stays in the
 * module; FLines, FSelected and FItemIndex mirror it by line number, so an edit has to change both
 * sides together. Because the module may replace its script on its own, the methods that edit
 * lines first call SyncWithModule and then ask CanEdit. Before the user's own choice replaces a
 * script, the question about unsaved changes is asked. FGridCommand only borrows a command and is
 * cleared when lines are deleted or rebuilt.
 */
#include "ui/script_editor.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>

#include "engine/flow_control.h"
#include "engine/mod_param.h"
#include "engine/declared_param.h"
#include "engine/module.h"
#include "engine/script_file.h"
#include "engine/script_text.h"
#include "engine/sub_script.h"
#include "platform/atomic_file.h"
#include "platform/text.h"

namespace lumet {

namespace {

constexpr const char* NEW_SCRIPT_FILE = "NewScript.1.scc";
constexpr size_t MAX_REVISION_DIGITS = 4;

// Separators are refused so that the name cannot lead out of the scripts folder. The cast matters:
// bytes from 0x80 on, as in UTF-8 letters, would be negative in a signed char and fail the control
// character test.
bool ValidScriptName(std::string_view trimmed) {
  if (trimmed.empty()) return false;
  for (char ch : trimmed) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '/' || ch == '\\' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Checking each character first keeps out signs, blanks and mixed texts such as +1 or 2a, and four
// digits cannot exceed 9999.
std::optional<int> RevisionNumber(std::string_view revision) {
  if (revision.empty() || revision.size() > MAX_REVISION_DIGITS) return std::nullopt;
  for (char ch : revision) {
    if (ch < '0' || ch > '9') return std::nullopt;
  }
  return ParseDecimal<int>(revision, 0, 9999);
}

// name + "." + revision of a script file, as the dialogs and the label show it.
std::string ScriptTitle(const std::string& file) {
  std::string name;
  int32_t revision = 0;
  if (ScriptExtractNameNum(file, name, revision)) return name + "." + std::to_string(revision);
  return std::filesystem::path(file).stem().string();
}

bool FileExists(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}

bool ReadWholeText(const std::filesystem::path& file, std::string& text, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "it cannot be opened";
    return false;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // An empty file sets the failure on the output stream alone, so this test lets it pass and the
  // text is empty.
  if (in.bad()) {
    error = "it cannot be read";
    return false;
  }
  text = bytes.str();
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The save dialog's rules

TSaveField SaveScriptCloseQuery(const std::filesystem::path& folder, const std::string& name,
                                const std::string& revision, TEditorPrompts& prompts) {
  // The checks run revision, name, then existing file, and the first one that fails names the
  // field the dialog returns to; None lets it close. Refusing to overwrite leads back to the name.
  const std::optional<int> number = RevisionNumber(revision);
  if (!number) {
    prompts.Message("Wrong revision number!");
    return TSaveField::Revision;
  }
  const std::string trimmed(TrimBlanks(name));
  if (!ValidScriptName(trimmed)) {
    prompts.Message("Wrong script name!");
    return TSaveField::Name;
  }
  if (FileExists(SaveScriptPath(folder, name, revision))) {
    const std::string text = "The script " + trimmed + "." + std::to_string(*number) + "\r\n" +
                             "Already exists!" + "\r\n" + "Do you want overwite it?";
    if (prompts.Ask(text, TPromptButtons::YesNo) != TPromptAnswer::Yes) return TSaveField::Name;
  }
  return TSaveField::None;
}

std::filesystem::path SaveScriptPath(const std::filesystem::path& folder, const std::string& name,
                                     const std::string& revision) {
  // Applies the same two tests as the close query, so texts that passed there never give an empty
  // path here. The file name is made of the trimmed name and the parsed number, not of the typed
  // text.
  const std::optional<int> number = RevisionNumber(revision);
  const std::string trimmed(TrimBlanks(name));
  if (!number || !ValidScriptName(trimmed)) return {};
  return folder / (trimmed + "." + std::to_string(*number) + SCRIPTEXT);
}

// ---------------------------------------------------------------------------------------------
// Line styles

TLineStyle lineStyle(const TLineFacts& facts) {
  // The first match wins: a selected line hides a nesting error, and a remark stays green even
  // when it is disabled.
  if (facts.Selected) return {true, LINE_WHITE, LINE_WHITE};
  if (facts.NestingError) return {false, LINE_PURPLE, LINE_WHITE};
  if (facts.Remark) return {false, LINE_WHITE, LINE_GREEN};
  if (!facts.Enabled) return {false, LINE_WHITE, LINE_GREY};
  return {false, LINE_WHITE, facts.Immediate ? LINE_BLACK : LINE_DARK_RED};
}

TLineFacts LineFactsOf(const TBaseCommand& command, bool selected) {
  TLineFacts f;
  f.Selected = selected;
  f.NestingError = command.FNestingError;
  f.Remark = dynamic_cast<const TCom_Prn_Remark*>(&command) != nullptr;
  f.Enabled = command.FEnabled;
  f.Immediate = command.FImmediateCommand;
  return f;
}

// ---------------------------------------------------------------------------------------------
// Property rows

bool TPropRow::IsBoolean() const { return FProperty != nullptr && FProperty->Kind == pkBoolean; }

std::string TPropRow::Text() const {
  return FProperty != nullptr && FParam != nullptr ? FProperty->Get(*FParam) : std::string();
}

// ---------------------------------------------------------------------------------------------
// The editor

TScriptEditor::TScriptEditor(std::filesystem::path scriptsFolder, TEditorPrompts& prompts)
    : FScriptsFolder(std::move(scriptsFolder)), FPrompts(prompts) {}

// Detaching takes the callbacks out of the module and frees the clones, so a module still set must
// be alive here. FOnChanged is raised once more on the way.
TScriptEditor::~TScriptEditor() { SetModule(nullptr); }

void TScriptEditor::SetModule(TModule* module) {
  FBuffer.clear();  // clones bound to the old module die before it
  FGridCommand = nullptr;
  if (FModule != nullptr) {
    FModule->FOnGetScriptRealFileName = nullptr;
    FModule->FOnRequestToUpdateScriptListBox = nullptr;
  }
  FModule = module;
  FShownScript = nullptr;
  FLines.clear();
  FSelected.clear();
  FItemIndex = -1;
  FCommandLines.clear();
  if (FModule == nullptr) {
    Changed();
    return;
  }
  FScripts.AttachTo(*FModule);
  // A script run by name replaces the module's script: the lines must follow before anything
  // reads them again.
  FModule->FOnRequestToUpdateScriptListBox = [this](TModule*) { UpdateLBScript(); };
  ParseScripts();
  UpdateCommandList();
  UpdateLBScript();
}

void TScriptEditor::Changed() {
  if (FOnChanged) FOnChanged();
}

TCommScript* TScriptEditor::Script() const { return FModule != nullptr ? FModule->FScript : nullptr; }

// --- the scripts folder ---

void TScriptEditor::ParseScripts() {
  FScripts.ParseScripts(FScriptsFolder);
  FAllScripts.clear();
  for (const TScriptFileEntry& e : FScripts.Files()) {
    FAllScripts.push_back({e.FName + " (" + std::to_string(e.FRevision) + ")", e.FFileName});
  }
  std::stable_sort(FAllScripts.begin(), FAllScripts.end(),
                   [](const TScriptListLine& a, const TScriptListLine& b) {
                     // Case is ignored first and decides only between texts that are otherwise
                     // equal. Revisions compare as text: Wash (10) comes before Wash (2).
                     const std::string la = LowerCaseAscii(a.FText);
                     const std::string lb = LowerCaseAscii(b.FText);
                     return la != lb ? la < lb : a.FText < b.FText;
                   });
  // The old index could point at another file in the new list.
  FSelScript = -1;
  Changed();
}

bool TScriptEditor::GetSelScript(std::string& file, int& index) const {
  if (FSelScript < 0 || FSelScript >= static_cast<int>(FAllScripts.size())) {
    file.clear();
    index = -1;
    return false;
  }
  file = FAllScripts[static_cast<size_t>(FSelScript)].FPath;
  index = FSelScript;
  return true;
}

// --- the command prototypes ---

void TScriptEditor::UpdateCommandList() {
  FCommandLines.clear();
  if (FModule != nullptr && FFilter.FKind != TCommandFilter::None) {
    for (int i = 0; i < FModule->FCommands.Count(); ++i) {
      TBaseCommand* c = FModule->FCommands.Command(i);
      // Letters match without regard to ASCII case, and a command without a name never matches
      // one. The pointers stay the module's; InsertCommand later clones from them by line.
      if (FFilter.FKind == TCommandFilter::Letter &&
          (c->FName.empty() || LowerAscii(c->FName.front()) != LowerAscii(FFilter.FLetter))) {
        continue;
      }
      FCommandLines.push_back(c);
    }
  }
  Changed();
}

void TScriptEditor::SetCommandFilter(TCommandFilter filter) {
  FFilter = filter;
  UpdateCommandList();
}

// --- the script lines ---

std::string TScriptEditor::NameScriptText() const {
  const TCommScript* s = Script();
  return s != nullptr ? "Script: " + ScriptTitle(s->FFileName) : std::string("Script: ");
}

std::string TScriptEditor::RenderLine(int line) const {
  return Script()->Command(line)->GetIndentDisplayName();
}

void TScriptEditor::UpdateLBScript() {
  FGridCommand = nullptr;
  // Remembering which script the lines were made from is what lets SyncWithModule and LineCommand
  // notice a later replacement.
  FShownScript = Script();
  FLines.clear();
  if (FShownScript != nullptr) {
    for (int i = 0; i < FShownScript->Count(); ++i) FLines.push_back(RenderLine(i));
  }
  FSelected.assign(FLines.size(), false);
  FItemIndex = -1;
  Changed();
}

bool TScriptEditor::SyncWithModule() {
  // Compares only the script's address and its number of lines; a change within a line is not
  // noticed here. True means that the lines were rebuilt and the selection is gone.
  if (Script() == FShownScript &&
      (FShownScript == nullptr || FShownScript->Count() == LineCount())) {
    return false;
  }
  UpdateLBScript();
  return true;
}

bool TScriptEditor::UpdateIndentation() {
  // Line texts contain the indentation, so all are rendered again when IndentScript reports a
  // change. Otherwise nothing is raised, and callers that need a notice raise Changed themselves.
  if (FModule == nullptr || !FModule->IndentScript()) return false;
  for (int i = 0; i < LineCount(); ++i) FLines[static_cast<size_t>(i)] = RenderLine(i);
  Changed();
  return true;
}

TBaseCommand* TScriptEditor::LineCommand(int line) const {
  const TCommScript* s = Script();
  // Lines made from another script than the present one give nullptr, so a stale line number never
  // reaches a command of the new script.
  if (s == nullptr || s != FShownScript || line < 0 || line >= s->Count()) return nullptr;
  return s->Command(line);
}

TLineStyle TScriptEditor::LineStyleAt(int line, bool selected) const {
  const TBaseCommand* c = LineCommand(line);
  if (c == nullptr) return lineStyle(TLineFacts{selected});
  return lineStyle(LineFactsOf(*c, selected));
}

bool TScriptEditor::IsSelected(int line) const {
  return line >= 0 && line < LineCount() && FSelected[static_cast<size_t>(line)];
}

std::vector<int> TScriptEditor::SelectedLines() const {
  std::vector<int> out;
  for (int i = 0; i < LineCount(); ++i) {
    if (FSelected[static_cast<size_t>(i)]) out.push_back(i);
  }
  return out;
}

void TScriptEditor::SetSelection(int itemIndex, const std::vector<int>& selected) {
  // Lines picked in a list that showed a script since replaced mean nothing in the new one.
  if (SyncWithModule()) return;
  FSelected.assign(FLines.size(), false);
  for (int i : selected) {
    if (i >= 0 && i < LineCount()) FSelected[static_cast<size_t>(i)] = true;
  }
  FItemIndex = itemIndex >= 0 && itemIndex < LineCount() ? itemIndex : -1;
  const std::vector<int> sel = SelectedLines();
  // The grid follows the selection, not the current line: two selected lines, or none, leave it
  // empty.
  FGridCommand = sel.size() == 1 ? LineCommand(sel.front()) : nullptr;
  Changed();
}

// Puts the selection on the commands themselves, so that it travels with them when lines trade
// places; SelectionFromFlags reads it back afterwards. Needs a script whose lines match the list.
void TScriptEditor::FlagsFromSelection() {
  TCommScript* s = Script();
  s->ClearSelected();
  for (int i = 0; i < LineCount(); ++i) s->Command(i)->FSelected = FSelected[static_cast<size_t>(i)];
}

void TScriptEditor::SelectionFromFlags() {
  TCommScript* s = Script();
  for (int i = 0; i < LineCount(); ++i) FSelected[static_cast<size_t>(i)] = s->Command(i)->FSelected;
}

// --- the property grid ---

std::vector<TPropRow> TScriptEditor::GridRows() const {
  std::vector<TPropRow> rows;
  if (FGridCommand == nullptr) return rows;
  for (const TParamSlot* slot : FGridCommand->DeclaredParams()) {
    TBaseModPar* p = slot->Param();
    for (const TParamProperty& prop : p->GetProperties()) {
      const std::string name = prop.Name;
      // For a slot with key Time, its property Value gives the row Time and a property Max the row
      // Time.Max.
      rows.push_back({name == "Value" ? std::string(slot->Key()) : slot->Key() + ("." + name), p,
                      &prop});
    }
  }
  return rows;
}

bool TScriptEditor::SetGridProperty(int row, std::string_view text) {
  if (!CanEdit() || FGridCommand == nullptr) return false;
  const std::vector<TPropRow> rows = GridRows();
  if (row < 0 || row >= static_cast<int>(rows.size())) return false;
  const TPropRow& r = rows[static_cast<size_t>(row)];
  if (!r.FProperty->Set(*r.FParam, text)) return false;
  Script()->FModified = true;
  for (int i = 0; i < LineCount(); ++i) {
    if (Script()->Command(i) == FGridCommand) FLines[static_cast<size_t>(i)] = RenderLine(i);
  }
  Changed();
  return true;
}

// --- the run guard ---

bool TScriptEditor::ScriptRunning() const {
  // Any one of the three is enough: the running flag, commands still active, or a replacement
  // script still pending. CanEdit builds on this, so that the script does not change under the
  // module while it works.
  return FModule != nullptr &&
         (FModule->FRunning || !FModule->FActiveCom.empty() || FModule->HasPendingReplacement());
}

bool TScriptEditor::CanEdit() const {
  return FModule != nullptr && Script() != nullptr && !ScriptRunning();
}

// --- editing ---

void TScriptEditor::MarkModifiedAndIndent() {
  Script()->FModified = true;
  UpdateIndentation();
  // UpdateIndentation raises Changed only when the indentation moved, so the new flag and lines
  // need this one.
  Changed();
}

int TScriptEditor::InsertAfterCurrent(TBaseCommand* command) {
  const int at = FItemIndex < 0 ? 0 : FItemIndex + 1;
  Script()->AtInsert(at, command);
  // Rendering reads the command from the script, so it has to be in there first.
  FLines.insert(FLines.begin() + at, RenderLine(at));
  FSelected.assign(FLines.size(), false);
  FSelected[static_cast<size_t>(at)] = true;
  FItemIndex = at;
  return at;
}

bool TScriptEditor::InsertCommand(int commandLine) {
  SyncWithModule();
  if (!CanEdit() || commandLine < 0 || commandLine >= static_cast<int>(FCommandLines.size())) {
    return false;
  }
  // The prototype stays with the module; the script gets a clone of its own, which it takes over
  // by release.
  std::unique_ptr<TBaseCommand> clone =
      FModule->CloneCommand(FCommandLines[static_cast<size_t>(commandLine)]);
  TBaseCommand* c = clone.release();
  InsertAfterCurrent(c);
  FGridCommand = c;
  MarkModifiedAndIndent();
  return true;
}

bool TScriptEditor::InsertSubScript(int scriptLine) {
  SyncWithModule();
  if (!CanEdit() || scriptLine < 0 || scriptLine >= static_cast<int>(FAllScripts.size())) {
    return false;
  }
  std::string name;
  int32_t revision = 0;
  if (!ScriptExtractNameNum(FAllScripts[static_cast<size_t>(scriptLine)].FPath, name, revision)) {
    return false;
  }
  FGridCommand = nullptr;
  auto* c = new TCom_Script("F_Script", FModule, nullptr, name);
  FModule->CommInit(c);
  InsertAfterCurrent(c);
  Script()->FModified = true;  // the indentation is left as it was
  Changed();
  return true;
}

bool TScriptEditor::MoveUp() {
  SyncWithModule();
  if (!CanEdit() || FItemIndex <= 0) return false;
  TCommScript* s = Script();
  FlagsFromSelection();
  const std::vector<int> sel = SelectedLines();
  // A selection that touches the top cannot move as a whole, so nothing moves.
  if (sel.empty() || sel.front() == 0) return false;
  // Held by address, because its line number changes with the swaps.
  TBaseCommand* current = s->Command(FItemIndex);
  // In ascending order each selected command steps into the place just cleared: with C and D
  // selected, A B C D becomes A C B D and then A C D B.
  for (int i = sel.front(); i < s->Count(); ++i) {
    if (!s->Command(i)->FSelected) continue;
    TBaseCommand* above = s->Command(i - 1);
    s->Put(i - 1, s->Command(i));
    s->Put(i, above);
    std::swap(FLines[static_cast<size_t>(i - 1)], FLines[static_cast<size_t>(i)]);
  }
  SelectionFromFlags();
  FItemIndex = s->IndexOf(current);
  MarkModifiedAndIndent();
  return true;
}

bool TScriptEditor::MoveDown() {
  SyncWithModule();
  if (!CanEdit() || FItemIndex < 0 || FItemIndex >= LineCount() - 1) return false;
  TCommScript* s = Script();
  FlagsFromSelection();
  const std::vector<int> sel = SelectedLines();
  if (sel.empty() || sel.back() == LineCount() - 1) return false;
  TBaseCommand* current = s->Command(FItemIndex);
  // Runs from the bottom, since in ascending order the moved command would be met again at i + 1
  // and carried further. With A and B selected, A B C D becomes A C B D and then C A B D.
  for (int i = sel.back(); i >= 0; --i) {
    if (!s->Command(i)->FSelected) continue;
    TBaseCommand* below = s->Command(i + 1);
    s->Put(i + 1, s->Command(i));
    s->Put(i, below);
    std::swap(FLines[static_cast<size_t>(i + 1)], FLines[static_cast<size_t>(i)]);
  }
  SelectionFromFlags();
  FItemIndex = s->IndexOf(current);
  MarkModifiedAndIndent();
  return true;
}

bool TScriptEditor::DeleteCommands() {
  SyncWithModule();
  if (!CanEdit() || FItemIndex < 0) return false;
  // Cleared before the commands are deleted, since one of them may be in the grid.
  FGridCommand = nullptr;
  const std::vector<int> sel = SelectedLines();
  if (sel.empty()) {
    Changed();
    return false;
  }
  TCommScript* s = Script();
  // From the back, so that the line numbers still to be deleted stay right.
  for (auto it = sel.rbegin(); it != sel.rend(); ++it) {
    s->AtFree(*it);
    FLines.erase(FLines.begin() + *it);
  }
  const int first = sel.front();
  FSelected.assign(FLines.size(), false);
  if (FLines.empty()) {
    FItemIndex = -1;
  } else {
    // The line that moved up into the first gap becomes current: deleting 1 and 3 of five lines
    // gives 1, deleting 3 and 4 leaves three lines and gives 2.
    FItemIndex = first >= LineCount() ? LineCount() - 1 : first;
    if (first == 0) FSelected[0] = true;
  }
  MarkModifiedAndIndent();
  return true;
}

bool TScriptEditor::CopyCommands() {
  SyncWithModule();
  if (FModule == nullptr || Script() == nullptr) return false;
  // A copy with nothing selected still empties the buffer. The buffer holds clones, so later edits
  // or deletions do not reach it.
  FBuffer.clear();
  for (int i : SelectedLines()) FBuffer.push_back(FModule->CloneCommand(Script()->Command(i)));
  Changed();
  return true;
}

bool TScriptEditor::PasteCommands() {
  SyncWithModule();
  if (!CanEdit() || FBuffer.empty() || FItemIndex < 0) return false;
  TCommScript* s = Script();
  FSelected.assign(FLines.size(), false);
  int at = FItemIndex + 1;
  for (const auto& b : FBuffer) {
    s->AtInsert(at, FModule->CloneCommand(b.get()).release());
    FLines.insert(FLines.begin() + at, RenderLine(at));
    FSelected.insert(FSelected.begin() + at, true);
    ++at;
  }
  FGridCommand = nullptr;
  MarkModifiedAndIndent();
  return true;
}

bool TScriptEditor::CutCommands() {
  SyncWithModule();
  if (!CanEdit() || FItemIndex < 0) return false;
  // The conditions for editing are checked before copying, so a cut refused by them keeps the old
  // buffer.
  CopyCommands();
  return DeleteCommands();
}

bool TScriptEditor::SetSelectedEnabled(bool enabled) {
  SyncWithModule();
  if (!CanEdit()) return false;
  FBuffer.clear();
  for (int i : SelectedLines()) Script()->Command(i)->FEnabled = enabled;
  Changed();  // neither modified nor re-indented
  return true;
}

// --- the pop-up menu ---

TPopupState TScriptEditor::PopupState() const {
  TPopupState st;
  const TBaseCommand* current = LineCommand(FItemIndex);
  if (current != nullptr && CanEdit()) {
    st.FDisableEnabled = true;
    st.FEnableEnabled = true;
  }
  // A null current line fails this cast as well, so loading is offered only for a script call,
  // while nothing runs and its name leads to an existing file.
  if (const auto* call = dynamic_cast<const TCom_Script*>(current);
      call != nullptr && !ScriptRunning()) {
    std::string file;
    std::string display;
    st.FLoadUnderCursorEnabled = FScripts.Resolve(call->FFileName, file, display) && FileExists(file);
  }
  // The captions keep the order of the recent list, so a caption's index is the one OpenRecent
  // takes.
  for (const std::string& f : FPreviousLoadedScript) {
    std::string name;
    int32_t revision = 0;
    st.FRecentCaptions.push_back(ScriptExtractNameNum(f, name, revision)
                                     ? name
                                     : std::filesystem::path(f).filename().string());
  }
  return st;
}

bool TScriptEditor::LoadScriptUnderCursor() {
  SyncWithModule();
  // Asks the same question as the menu, and its yes also means that the current line is a script
  // call whose name could be resolved.
  if (!PopupState().FLoadUnderCursorEnabled) return false;
  const auto* call = dynamic_cast<const TCom_Script*>(LineCommand(FItemIndex));
  std::string file;
  std::string display;
  // The path is copied out now, because OpenFile replaces the script that owns the call.
  FScripts.Resolve(call->FFileName, file, display);
  FGridCommand = nullptr;
  if (!LeaveScript()) return false;
  return OpenFile(file);
}

// --- script files ---

std::string TScriptEditor::SaveFileOf(const TCommScript& script) const {
  const std::filesystem::path file(script.FFileName);
  if (file.has_parent_path()) return script.FFileName;
  return (FScriptsFolder / file).string();
}

bool TScriptEditor::SaveTo(TCommScript& script, const std::string& file) {
  try {
    FModule->SaveScriptToFile(file, script);
  } catch (const std::exception& e) {
    FPrompts.Message("The script " + ScriptTitle(file) + " was not saved:\r\n" + e.what() +
                     "\r\nIt is still marked modified: free some space or correct the "
                     "folder's permissions and save again, or save it under another name.");
    Changed();
    return false;
  }
  // Reached only once the file is written, so a failed save keeps the old name and the modified
  // flag.
  script.SetFileName(file);
  script.FModified = false;
  ParseScripts();
  return true;
}

// True means the caller may replace the script. No gives true with the changes still unsaved;
// Cancel and a save that fails or is broken off give false.
bool TScriptEditor::CheckScriptModifOk() {
  const TCommScript* s = Script();
  if (s == nullptr || !s->FModified) return true;
  const std::string text = "The script " + ScriptTitle(s->FFileName) + "\r\n" + "was modified" +
                           "\r\n" + "Do you want to save it?";
  switch (FPrompts.Ask(text, TPromptButtons::YesNoCancel)) {
    case TPromptAnswer::Yes:
      return ScriptSaveOk();
    case TPromptAnswer::No:
      return true;
    case TPromptAnswer::Cancel:
      break;
  }
  return false;
}

bool TScriptEditor::ScriptSaveOk() {
  FGridCommand = nullptr;
  TCommScript* s = Script();
  if (s == nullptr) return false;
  const std::string text =
      "Confirm the overwriting of script:\r\n" + ScriptTitle(s->FFileName) + " ?";
  switch (FPrompts.Ask(text, TPromptButtons::YesNoCancel)) {
    case TPromptAnswer::Yes:
      return SaveTo(*s, SaveFileOf(*s));
    case TPromptAnswer::No:
      // No means not this file, and offers another name instead of giving up.
      return ScriptSaveAsOk();
    case TPromptAnswer::Cancel:
      break;
  }
  Changed();
  return false;
}

bool TScriptEditor::ScriptSaveAsOk() {
  FGridCommand = nullptr;
  TCommScript* s = Script();
  if (s == nullptr) return false;
  std::string name;
  int32_t number = 0;
  // The dialog starts from the script's own name and revision, or from those of NEW_SCRIPT_FILE
  // when its name does not split.
  if (!ScriptExtractNameNum(s->FFileName, name, number)) {
    ScriptExtractNameNum(NEW_SCRIPT_FILE, name, number);
  }
  std::string revision = std::to_string(number);
  const TSaveCloseQuery query = [this](const std::string& n, const std::string& r) {
    return SaveScriptCloseQuery(FScriptsFolder, n, r, FPrompts);
  };
  if (!FPrompts.SaveScriptDialog(name, revision, query)) {
    Changed();
    return false;
  }
  const std::filesystem::path file = SaveScriptPath(FScriptsFolder, name, revision);
  if (file.empty()) {  // a dialog that closed without its close query
    FPrompts.Message("Wrong script name!");
    return false;
  }
  return SaveTo(*s, file.string());
}

bool TScriptEditor::DeleteScript() {
  std::string file;
  int index = -1;
  if (!GetSelScript(file, index)) return false;
  const std::string text = "Confirm the deletion of script:\r\n" + ScriptTitle(file) + " ?";
  if (FPrompts.Ask(text, TPromptButtons::YesNo) != TPromptAnswer::Yes) return false;
  std::error_code ec;
  // A file that is already gone is no error here, so it counts as deleted and the list is
  // refreshed.
  std::filesystem::remove(file, ec);
  if (ec) {
    FPrompts.Message("The script file " + file + " was not deleted: " + ec.message() +
                     "\r\nCorrect the folder's permissions and try again.");
  }
  ParseScripts();
  return !ec;
}

bool TScriptEditor::LeaveScript() {
  // Asked first, since saving may give the script another file, and that is the one to remember.
  if (!CheckScriptModifOk()) return false;
  if (const TCommScript* s = Script()) {
    const std::string file = SaveFileOf(*s);
    if (FileExists(file)) AddInPreviousLoadedScript(file);
  }
  return true;
}

bool TScriptEditor::OpenFile(const std::string& file) {
  std::string error;
  // Loads before anything is replaced, so a failure leaves the present script in the editor. Null
  // with an empty error is reported as a missing file.
  std::unique_ptr<TCommScript> script = FModule->LoadScriptFromFile(file, &error);
  if (script == nullptr) {
    FPrompts.Message("The script file " + file + " was not loaded" +
                     (error.empty() ? std::string(": it does not exist") : ": " + error) +
                     "\r\nChoose another script, or refresh the list of scripts.");
    Changed();
    return false;
  }
  FModule->SetScript(script.release());
  UpdateLBScript();
  UpdateIndentation();
  Changed();
  return true;
}

bool TScriptEditor::NewScript() {
  FGridCommand = nullptr;
  SyncWithModule();
  if (FModule == nullptr || ScriptRunning() || !LeaveScript()) return false;
  FModule->NewScript();
  UpdateLBScript();
  return true;
}

bool TScriptEditor::EditScript() {
  FGridCommand = nullptr;
  std::string file;
  int index = -1;
  // The path is fetched before LeaveScript, because a save there rescans the folder and clears the
  // list selection.
  if (FModule == nullptr || ScriptRunning() || !GetSelScript(file, index)) return false;
  if (!LeaveScript()) return false;
  return OpenFile(file);
}

bool TScriptEditor::ExportText() {
  SyncWithModule();
  const TCommScript* s = Script();
  if (s == nullptr) return false;
  const std::string file =
      FPrompts.ChooseSaveFile("Export as text", ScriptTitle(s->FFileName) + SCRIPTTEXTEXT);
  if (file.empty()) return false;
  std::string text;
  try {
    // The text is complete before the file is touched, so a script without text form writes
    // nothing.
    text = ExportScriptText(*s, FModule->Registry());
  } catch (const std::exception& e) {
    FPrompts.Message(std::string("The script has no text form:\r\n") + e.what());
    return false;
  }
  const TFileResult written = WriteFileAtomic(file, text);
  if (!written) {
    FPrompts.Message(written.Message());
    return false;
  }
  return true;
}

bool TScriptEditor::ImportText() {
  FGridCommand = nullptr;
  SyncWithModule();
  // Unlike LeaveScript this adds nothing to the recent scripts.
  if (FModule == nullptr || ScriptRunning() || !CheckScriptModifOk()) return false;
  const std::string file = FPrompts.ChooseOpenFile("Import text");
  if (file.empty()) return false;
  std::string text;
  std::string error;
  if (!ReadWholeText(file, text, error)) {
    FPrompts.Message("The text file " + file + " was not imported: " + error +
                     "\r\nChoose a readable text file.");
    return false;
  }
  std::unique_ptr<TCommScript> script;
  try {
    script = ImportScriptText(text, FModule->Registry(), file);
  } catch (const std::exception& e) {
    FPrompts.Message(std::string("The text was not imported:\r\n") + e.what() +
                     "\r\nCorrect that line of the text and import it again.");
    Changed();
    return false;
  }
  FModule->InitScriptAfterLoad(script.get());
  // The script gets a name in the scripts folder, not beside the text, and counts as modified so
  // that leaving it asks for a save first.
  std::string named = CompiledScriptFileName(std::filesystem::path(file).filename().string());
  if (named.empty()) named = NEW_SCRIPT_FILE;
  script->SetFileName((FScriptsFolder / named).string());
  script->FModified = true;
  FModule->SetScript(script.release());
  UpdateLBScript();
  UpdateIndentation();
  return true;
}

// --- recent scripts ---

void TScriptEditor::AddInPreviousLoadedScript(const std::string& file) {
  // The newest comes first and a path appears once. A new one pushes out the last when the list is
  // full.
  auto it = std::find(FPreviousLoadedScript.begin(), FPreviousLoadedScript.end(), file);
  if (it == FPreviousLoadedScript.end()) {
    FPreviousLoadedScript.insert(FPreviousLoadedScript.begin(), file);
    if (FPreviousLoadedScript.size() > static_cast<size_t>(MaxRecentScripts)) {
      FPreviousLoadedScript.pop_back();
    }
  } else if (it != FPreviousLoadedScript.begin()) {
    // Moves the entry to the front and keeps the order of the others: C in A B C D gives C A B D.
    std::rotate(FPreviousLoadedScript.begin(), it, it + 1);
  }
}

bool TScriptEditor::OpenRecent(int index) {
  FGridCommand = nullptr;
  SyncWithModule();
  if (FModule == nullptr || ScriptRunning() || index < 0 ||
      index >= static_cast<int>(FPreviousLoadedScript.size())) {
    return false;
  }
  // A copy, since LeaveScript may reorder the list or drop its last entry.
  const std::string file = FPreviousLoadedScript[static_cast<size_t>(index)];
  if (!LeaveScript()) return false;
  return OpenFile(file);
}

}  // namespace lumet
