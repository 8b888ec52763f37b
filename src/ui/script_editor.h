// The editing half of a printer's script tab, without widgets: the command prototypes, the
// listing of the scripts folder, the module's current script as lines with a selection, the
// editing actions, the property rows of the one selected command, the script files (new, edit,
// save, save as, delete, export and import as text) and the recent scripts. The widgets
// (ui/script_editor_ui.h) show this model and pass the user's clicks and keys to it; every
// question, message and file chooser goes through TEditorPrompts, so tests script the answers.
//
// Run guard: the runner holds an index into the running script, so while the module runs a
// script nothing may insert, move, delete, paste, cut, enable/disable or edit a property of the
// shown script, and nothing may replace it (New, Edit, a recent entry, Import, the script
// under the cursor). Those actions are refused, leaving every byte of the script as it was.
// Copy, Save, Save As and Export only read the script and still work.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/script_dir.h"

namespace lumet {

class TModule;
class TBaseCommand;
class TBaseModPar;
class TCommScript;
struct TParamProperty;

constexpr int MaxRecentScripts = 10;

// ---------------------------------------------------------------------------------------------
// Questions, messages and file choosers

enum class TPromptButtons : uint8_t { YesNo, YesNoCancel };
enum class TPromptAnswer : uint8_t { Yes, No, Cancel };

// Which field of the save dialog refused the entry (the dialog stays open with the focus
// there); None lets it close.
enum class TSaveField : uint8_t { None, Name, Revision };
using TSaveCloseQuery =
    std::function<TSaveField(const std::string& name, const std::string& revision)>;

// Texts may hold "\r\n"; a dialog shows it as a line break.
class TEditorPrompts {
 public:
  virtual ~TEditorPrompts() = default;
  // A warning dialog titled "Warning" with these buttons.
  virtual TPromptAnswer Ask(const std::string& text, TPromptButtons buttons) = 0;
  // A message with an OK button.
  virtual void Message(const std::string& text) = 0;
  // The save dialog, filled with `name` and `revision`. Pressing OK asks `closeQuery` with
  // what was entered, and the dialog closes only when it answers None. True (with what was
  // entered) for OK, false for Cancel.
  virtual bool SaveScriptDialog(std::string& name, std::string& revision,
                                const TSaveCloseQuery& closeQuery) = 0;
  // A file to read, or to write (suggested: a file name to start from); empty when cancelled.
  virtual std::string ChooseOpenFile(const std::string& title) = 0;
  virtual std::string ChooseSaveFile(const std::string& title, const std::string& suggested) = 0;
};

// The close query of the save dialog: the revision must be 1 to 4 digits ("Wrong revision
// number!"), the name without its blanks at both ends must be non-empty and hold no "/", "\"
// or control character ("Wrong script name!"), and an existing file of that name and revision
// asks whether to overwrite it.
TSaveField SaveScriptCloseQuery(const std::filesystem::path& folder, const std::string& name,
                                const std::string& revision, TEditorPrompts& prompts);
// The file a save dialog entry is written to: folder / trimmed name + "." + revision (as a
// number) + ".scc". Empty for an entry the close query refuses.
std::filesystem::path SaveScriptPath(const std::filesystem::path& folder, const std::string& name,
                                     const std::string& revision);

// ---------------------------------------------------------------------------------------------
// How a script line is drawn

// Colours as 0xRRGGBB.
constexpr uint32_t LINE_WHITE = 0xFFFFFF;
constexpr uint32_t LINE_BLACK = 0x000000;
constexpr uint32_t LINE_PURPLE = 0x800080;
constexpr uint32_t LINE_GREEN = 0x008000;
constexpr uint32_t LINE_GREY = 0x808080;
constexpr uint32_t LINE_DARK_RED = 0x800000;
// The text starts this many pixels from the left edge of the line.
constexpr int LINE_TEXT_INDENT = 2;

struct TLineFacts {
  bool Selected = false;
  bool NestingError = false;
  bool Remark = false;
  bool Enabled = true;
  bool Immediate = true;
};

struct TLineStyle {
  bool HighlightBackground = false;  // the system's highlight colour; Background unused then
  uint32_t Background = LINE_WHITE;
  uint32_t Text = LINE_BLACK;
  bool operator==(const TLineStyle&) const = default;
};

// The first case that applies: selected, nesting error, remark, any other command.
TLineStyle lineStyle(const TLineFacts& facts);
TLineFacts LineFactsOf(const TBaseCommand& command, bool selected);

// ---------------------------------------------------------------------------------------------
// The model

// One line of LBAllScripts.
struct TScriptListLine {
  std::string FText;  // name + " (" + revision + ")"
  std::string FPath;  // the file's full path
};

// The command-filter buttons: every prototype, none, or those whose name begins with a letter.
struct TCommandFilter {
  enum Kind : uint8_t { All, None, Letter } FKind = All;
  char FLetter = 0;
  static TCommandFilter ByLetter(char c) { return {Letter, c}; }
};

// One row of the property grid: a published property of one declared parameter.
struct TPropRow {
  std::string FLabel;  // the parameter's key, then "." + the property for all but "Value"
  TBaseModPar* FParam = nullptr;
  const TParamProperty* FProperty = nullptr;
  bool IsBoolean() const;
  std::string Text() const;
};

// What the pop-up menu of the script list offers when it opens.
struct TPopupState {
  bool FDisableEnabled = false;
  bool FEnableEnabled = false;
  bool FLoadUnderCursorEnabled = false;
  std::vector<std::string> FRecentCaptions;  // the recent scripts' names, newest first
};

class TScriptEditor {
 public:
  TScriptEditor(std::filesystem::path scriptsFolder, TEditorPrompts& prompts);
  ~TScriptEditor();
  TScriptEditor(const TScriptEditor&) = delete;
  TScriptEditor& operator=(const TScriptEditor&) = delete;

  // Shows this module: its script names resolve through this editor's listing, then
  // ParseScripts, UpdateNameScript, UpdateCommandList and the script's lines. Nil unbinds (the
  // copy buffer, bound to the old module, is emptied).
  void SetModule(TModule* module);
  TModule* Module() const { return FModule; }
  const std::filesystem::path& ScriptsFolder() const { return FScriptsFolder; }

  // Called after every change the widgets must show.
  std::function<void()> FOnChanged;

  // --- the scripts folder (LBAllScripts) ---
  void ParseScripts();
  const TScriptDir& ScriptDir() const { return FScripts; }
  // Sorted by text, ignoring case.
  const std::vector<TScriptListLine>& AllScripts() const { return FAllScripts; }
  void SetSelectedScript(int index) { FSelScript = index; }
  // The selected line's path and index; false (empty, -1) when none is selected.
  bool GetSelScript(std::string& file, int& index) const;

  // --- the command prototypes (LBCommands) ---
  void UpdateCommandList();
  void SetCommandFilter(TCommandFilter filter);
  const std::vector<TBaseCommand*>& CommandLines() const { return FCommandLines; }

  // --- the script (LBScript, LScriptName) ---
  // "Script: " + name + "." + revision.
  std::string NameScriptText() const;
  // The lines refilled from the module's script; the selection is emptied.
  void UpdateLBScript();
  // The indentation pass; the lines are rewritten only when it changed something. True then.
  bool UpdateIndentation();
  int LineCount() const { return static_cast<int>(FLines.size()); }
  const std::string& LineText(int line) const { return FLines.at(static_cast<size_t>(line)); }
  // The command shown on a line; nil when the module's script was replaced since the lines
  // were made (the widgets then refresh).
  TBaseCommand* LineCommand(int line) const;
  TLineStyle LineStyleAt(int line, bool selected) const;
  bool IsSelected(int line) const;
  std::vector<int> SelectedLines() const;
  int ItemIndex() const { return FItemIndex; }
  // A click on LBScript: the current line and the selection; the property grid shows the
  // command when exactly one line is selected, else nothing.
  void SetSelection(int itemIndex, const std::vector<int>& selected);
  // The lines of the module's script may have been replaced under the editor (a script run by
  // name loads another): then they are refilled. True when they were.
  bool SyncWithModule();

  // --- the property grid (PropGridCom) ---
  TBaseCommand* GridCommand() const { return FGridCommand; }
  std::vector<TPropRow> GridRows() const;
  // Sets a property of the grid's command from text; the script is marked modified and the
  // command's line rewritten. False when refused (running, or text the property does not take).
  bool SetGridProperty(int row, std::string_view text);

  // --- the run guard ---
  bool ScriptRunning() const;
  bool CanEdit() const;

  // --- editing; false when refused or nothing changed ---
  // Double-click on LBCommands: a clone of that line's prototype after the current line.
  bool InsertCommand(int commandLine);
  // Double-click on LBAllScripts: an "F_Script" for that line's script after the current line.
  bool InsertSubScript(int scriptLine);
  bool MoveUp();
  bool MoveDown();
  bool DeleteCommands();
  bool CopyCommands();
  bool PasteCommands();
  bool CutCommands();
  // The pop-up menu's "Disable/Enable all selected commands".
  bool SetSelectedEnabled(bool enabled);
  int BufferCount() const { return static_cast<int>(FBuffer.size()); }

  // --- the pop-up menu ---
  TPopupState PopupState() const;
  bool LoadScriptUnderCursor();

  // --- script files ---
  bool NewScript();
  bool EditScript();  // BtnEditScriptClick
  bool CheckScriptModifOk();
  bool ScriptSaveOk();
  bool ScriptSaveAsOk();
  bool DeleteScript();  // BtnDeleteScriptClick
  bool ExportText();
  bool ImportText();

  // --- recent scripts, newest first ---
  void AddInPreviousLoadedScript(const std::string& file);
  const std::vector<std::string>& PreviousLoadedScripts() const { return FPreviousLoadedScript; }
  bool OpenRecent(int index);

 private:
  TCommScript* Script() const;
  void Changed();
  void ClearGrid() { FGridCommand = nullptr; }
  std::string RenderLine(int line) const;
  void MarkModifiedAndIndent();
  // Inserts the command after the current line (at the top without one); it becomes current
  // and the only selection.
  int InsertAfterCurrent(TBaseCommand* command);
  // The selection onto the commands' flags, and back.
  void FlagsFromSelection();
  void SelectionFromFlags();
  // The file the script is saved to: its file name, in the scripts folder when it has none.
  std::string SaveFileOf(const TCommScript& script) const;
  bool SaveTo(TCommScript& script, const std::string& file);
  // What New, Edit, a recent entry and the script under the cursor share: the modified check,
  // and the script being left recorded as recent when its file exists.
  bool LeaveScript();
  bool OpenFile(const std::string& file);

  std::filesystem::path FScriptsFolder;
  TEditorPrompts& FPrompts;
  TModule* FModule = nullptr;
  TScriptDir FScripts;
  std::vector<TScriptListLine> FAllScripts;
  int FSelScript = -1;
  TCommandFilter FFilter;
  std::vector<TBaseCommand*> FCommandLines;
  const TCommScript* FShownScript = nullptr;
  std::vector<std::string> FLines;
  std::vector<bool> FSelected;
  int FItemIndex = -1;
  TBaseCommand* FGridCommand = nullptr;
  std::vector<std::unique_ptr<TBaseCommand>> FBuffer;
  std::vector<std::string> FPreviousLoadedScript;
};

}  // namespace lumet
