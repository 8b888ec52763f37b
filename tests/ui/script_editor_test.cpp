// The script editor's model: the listing of the scripts folder, the editing actions on a script
// of five remarks, the line colours, the file dialogs with scripted answers, the run guard on a
// manual clock, and the script text form.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/flow_control.h"
#include "engine/object_stream.h"
#include "engine/script_text.h"
#include "engine/sub_script.h"
#include "hostcmd/host_module.h"
#include "host_registry.h"
#include "platform/clock.h"
#include "scripted_prompts.h"
#include "test_support.h"
#include "ui/script_editor.h"

namespace lumet::test {
namespace {

namespace fs = std::filesystem;

// Every group of tests in this file runs on this fixture through an alias. The members depend on
// each other from top to bottom: FScripts is made from FDir, FModule uses FClock, and FEditor
// takes FScripts and FPrompts, so their order matters.
class EditorFixture : public ::testing::Test {
 protected:
  // The folder is created after the editor was built and nothing is listed here, so a test that
  // writes script files calls ParseScripts before it uses the listing.
  EditorFixture() : FModule(HostRegistry(), FClock) {
    fs::create_directories(FScripts);
    FEditor.SetModule(&FModule);
  }
  // Detaches the editor before the members are destroyed, while the module still exists.
  ~EditorFixture() override { FEditor.SetModule(nullptr); }

  // Looks the script up on each call, so it follows the module when a load, an import or New puts
  // another script in place. Don't hold the reference across such an action.
  TCommScript& Script() { return *FModule.FScript; }
  // Release hands the bare pointer to the caller, who must pass it on; the tests give it to
  // Insert. `name` must be one of the module's commands.
  TBaseCommand* Clone(const std::string& name) {
    TBaseCommand* proto = FModule.FCommands.GetCommand(name);
    EXPECT_NE(proto, nullptr) << name;
    return FModule.CloneCommand(proto).release();
  }
  TBaseCommand* Remark(const std::string& text) {
    auto* r = dynamic_cast<TCom_Prn_Remark*>(Clone("F_Remark"));
    r->FRemark->SetParamValue(text);
    return r;
  }
  // The module's script made of these remarks, shown.
  void Remarks(const std::string& letters) {
    // New is called on the module and not on the editor, so no question about saving is asked. The
    // commands go straight into the script, which is why the editor must be told to refresh its
    // lines.
    FModule.NewScript();
    for (char c : letters) Script().Insert(Remark(std::string(1, c)));
    FEditor.UpdateLBScript();
  }
  // One letter per command: the remark's text, "*" for any other command.
  std::string Order() {
    std::string out;
    for (int i = 0; i < Script().Count(); ++i) {
      // The cast gives null for a command of another class, so A, a delay and B read as "A*B". A
      // longer remark adds its whole text, so one character per command holds for one-letter
      // remarks.
      auto* r = dynamic_cast<TCom_Prn_Remark*>(Script().Command(i));
      out += r != nullptr ? r->FRemark->GetParamValue() : "*";
    }
    return out;
  }
  // The same stream form that a script file holds: WriteScript writes it to disk, and the save
  // tests compare files with it byte for byte.
  std::string Bytes(const TCommScript& s) {
    TObjectStream stream(HostRegistry());
    stream.Put(s);
    return stream.Data();
  }
  // A script file of these remarks in the scripts folder.
  fs::path WriteScript(const std::string& file, const std::string& letters) {
    // A script of its own, so writing a file leaves the module's script and the shown lines alone.
    TCommScript s;
    for (char c : letters) s.Insert(Remark(std::string(1, c)));
    const fs::path path = FScripts / file;
    WriteFile(path, Bytes(s));
    return path;
  }
  // Finds a listing line by its full text, such as "Park (10)", so tests needn't know its place in
  // the sorted list. Gives -1 if there is none.
  int LineOf(const std::string& text) {
    for (size_t i = 0; i < FEditor.AllScripts().size(); ++i) {
      if (FEditor.AllScripts()[i].FText == text) return static_cast<int>(i);
    }
    return -1;
  }
  std::vector<std::string> ListTexts() {
    std::vector<std::string> out;
    for (const auto& l : FEditor.AllScripts()) out.push_back(l.FText);
    return out;
  }

  TempDir FDir;
  fs::path FScripts = FDir / "scripts";
  ManualClock FClock{1000};
  THostModule FModule;
  TScriptedPrompts FPrompts;
  TScriptEditor FEditor{FScripts, FPrompts};
};

// ---------------------------------------------------------------------------------------------
// The listing

using SccListing = EditorFixture;

// Revisions compare as numbers: 10 beats 2, though as text "10" sorts before "2". Names sort
// without regard to case, which puts alpha ahead of Park.
TEST_F(SccListing, OneLinePerNameAtItsHighestRevisionAndSubScriptsResolveToIt) {
  WriteScript("Park.2.scc", "a");
  const fs::path park10 = WriteScript("Park.10.scc", "b");
  WriteScript("alpha.1.scc", "c");
  WriteScript("Work.3.sccw", "d");
  // A folder named like a script, a file with another extension and a script in a subfolder must
  // all stay out of the listing.
  fs::create_directories(FScripts / "Sub.1.scc");
  fs::create_directories(FScripts / "deep");
  WriteScript("deep/Deep.1.scc", "e");
  FEditor.ParseScripts();

  EXPECT_EQ(ListTexts(), (std::vector<std::string>{"alpha (1)", "Park (10)"}));
  EXPECT_EQ(FEditor.AllScripts()[1].FPath, park10.string());

  Remarks("");
  ASSERT_TRUE(FEditor.InsertSubScript(LineOf("Park (10)")));
  EXPECT_EQ(FEditor.LineText(0), "F_Script Park.10");

  // Both revisions go, so no file of that name is left for the call to resolve to.
  fs::remove(FScripts / "Park.2.scc");
  fs::remove(park10);
  FEditor.ParseScripts();
  // The listing is read again first, then the lines are refreshed, because the text of a call
  // depends on the listing.
  FEditor.UpdateLBScript();
  EXPECT_EQ(FEditor.LineText(0), "F_Script FILE NON AVAILABLE! (Park)");
  EXPECT_EQ(ListTexts(), (std::vector<std::string>{"alpha (1)"}));
}

TEST_F(SccListing, SelectedScriptAndTheScriptNameLabel) {
  const fs::path park = WriteScript("Park.4.scc", "ab");
  FEditor.ParseScripts();
  std::string file;
  int index = 0;
  // With no line selected the call fails and sets the index to -1, replacing the 0 it came in
  // with.
  EXPECT_FALSE(FEditor.GetSelScript(file, index));
  EXPECT_EQ(index, -1);
  FEditor.SetSelectedScript(0);
  ASSERT_TRUE(FEditor.GetSelScript(file, index));
  EXPECT_EQ(file, park.string());
  // The label names the script being edited, not the one selected in the listing, so it changes
  // only after EditScript.
  EXPECT_EQ(FEditor.NameScriptText(), "Script: NewScript.1");
  ASSERT_TRUE(FEditor.EditScript());
  EXPECT_EQ(FEditor.NameScriptText(), "Script: Park.4");
  EXPECT_EQ(Order(), "ab");
}

TEST_F(SccListing, CommandListKeepsTheModulesOrderAndFiltersByFirstLetter) {
  // Fatal, because the loop uses the module's count to index the editor's lines.
  ASSERT_EQ(static_cast<int>(FEditor.CommandLines().size()), FModule.FCommands.Count());
  for (int i = 0; i < FModule.FCommands.Count(); ++i) {
    EXPECT_EQ(FEditor.CommandLines()[static_cast<size_t>(i)], FModule.FCommands.Command(i));
  }
  FEditor.SetCommandFilter(TCommandFilter::ByLetter('F'));
  // Without this check an empty list would let the loop below pass without testing anything.
  ASSERT_FALSE(FEditor.CommandLines().empty());
  for (TBaseCommand* c : FEditor.CommandLines()) EXPECT_EQ(c->FName.front(), 'F') << c->FName;
  FEditor.SetCommandFilter(TCommandFilter::ByLetter('Y'));
  EXPECT_TRUE(FEditor.CommandLines().empty());  // no host command begins with Y
  FEditor.SetCommandFilter({TCommandFilter::None});
  EXPECT_TRUE(FEditor.CommandLines().empty());
  FEditor.SetCommandFilter({TCommandFilter::All});
  EXPECT_EQ(static_cast<int>(FEditor.CommandLines().size()), FModule.FCommands.Count());
}

// ---------------------------------------------------------------------------------------------
// Editing

using EditorModel = EditorFixture;

// One row of the table: Current and Selected are set before Action runs, and the fields from Done
// on are what must hold afterwards. Lines count from 0 and -1 means no current line, while the
// case names count from 1, so "2 and 4 selected" is {1, 3}.
struct TEditCase {
  const char* Name;
  int Current;
  std::vector<int> Selected;
  std::function<bool(TScriptEditor&)> Action;
  bool Done;
  const char* Order;  // of the script ABCDE afterwards
  int CurrentAfter;
  std::vector<int> SelectedAfter;
  bool Modified;
};

// Each case starts from a fresh ABCDE, so the rows don't depend on one another's edits. Besides
// the result, order, current line, selection and flag, the shown lines are compared with the
// script after each action.
TEST_F(EditorModel, EditingActionsOnFiveCommands) {
  // The three actions used by several rows are named once; the other rows bring their own lambda.
  const auto down = [](TScriptEditor& e) { return e.MoveDown(); };
  const auto up = [](TScriptEditor& e) { return e.MoveUp(); };
  const auto del = [](TScriptEditor& e) { return e.DeleteCommands(); };
  const std::vector<TEditCase> cases = {
      {"Down, first selected", 0, {0}, down, true, "BACDE", 1, {1}, true},
      {"Up, first selected", 0, {0}, up, false, "ABCDE", 0, {0}, false},
      {"Up, 2 and 4 selected", 1, {1, 3}, up, true, "BADCE", 0, {0, 2}, true},
      {"Down, 2 and 4 selected", 3, {1, 3}, down, true, "ACBED", 4, {2, 4}, true},
      {"Down, last selected", 3, {4}, down, false, "ABCDE", 3, {4}, false},
      {"Down, current is last", 4, {2}, down, false, "ABCDE", 4, {2}, false},
      {"Delete the last two", 4, {3, 4}, del, true, "ABC", 2, {}, true},
      {"Delete from line 0", 0, {0, 1}, del, true, "CDE", 0, {0}, true},
      {"Delete in the middle", 2, {1, 2}, del, true, "ADE", 1, {}, true},
      {"Delete without a current line", -1, {1}, del, false, "ABCDE", -1, {1}, false},
      {"Cut then paste at the same place", 2, {2},
       [](TScriptEditor& e) {
         if (!e.CutCommands()) return false;
         e.SetSelection(1, {1});
         return e.PasteCommands();
       },
       true, "ABCDE", 1, {2}, true},
      {"Copy then paste after the current line", 4, {0, 1},
       [](TScriptEditor& e) { return e.CopyCommands() && e.PasteCommands(); }, true, "ABCDEAB", 4,
       {5, 6}, true},
      {"Paste needs a current line", 2, {0},
       [](TScriptEditor& e) {
         e.CopyCommands();
         e.SetSelection(-1, {0});
         return e.PasteCommands();
       },
       false, "ABCDE", -1, {0}, false},
      {"Insert a prototype after the current line", 1, {1},
       [](TScriptEditor& e) { return e.InsertCommand(0); }, true, "AB*CDE", 2, {2}, true},
      {"Insert a prototype without a current line", -1, {},
       [](TScriptEditor& e) { return e.InsertCommand(0); }, true, "*ABCDE", 0, {0}, true},
      {"Disable", 1, {1, 2}, [](TScriptEditor& e) { return e.SetSelectedEnabled(false); }, true,
       "ABCDE", 1, {1, 2}, false},
      {"Enable", 1, {1, 2}, [](TScriptEditor& e) { return e.SetSelectedEnabled(true); }, true,
       "ABCDE", 1, {1, 2}, false},
  };
  // With this filter InsertCommand(0) inserts a command that Order() shows as "*", which makes its
  // place visible among the letters.
  FEditor.SetCommandFilter(TCommandFilter::ByLetter('P'));  // no remark among them
  for (const TEditCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The script comes first, because the selection refers to its lines. Inserting directly leaves
    // FModified false, which the refused cases count on.
    Remarks("ABCDE");
    FEditor.SetSelection(c.Current, c.Selected);
    EXPECT_EQ(c.Action(FEditor), c.Done);
    EXPECT_EQ(Order(), c.Order);
    EXPECT_EQ(FEditor.ItemIndex(), c.CurrentAfter);
    EXPECT_EQ(FEditor.SelectedLines(), c.SelectedAfter);
    EXPECT_EQ(Script().FModified, c.Modified);
    // Fatal, so that the loop doesn't ask the editor for lines it lacks.
    ASSERT_EQ(FEditor.LineCount(), Script().Count());
    for (int i = 0; i < Script().Count(); ++i) {
      EXPECT_EQ(FEditor.LineText(i), Script().Command(i)->GetIndentDisplayName()) << i;
    }
  }
}

TEST_F(EditorModel, EnableAndDisableEmptyTheCopyBufferAndTouchOnlyTheSelection) {
  Remarks("ABC");
  FEditor.SetSelection(0, {0});
  FEditor.CopyCommands();
  ASSERT_EQ(FEditor.BufferCount(), 1);
  FEditor.SetSelection(1, {1, 2});
  ASSERT_TRUE(FEditor.SetSelectedEnabled(false));
  EXPECT_EQ(FEditor.BufferCount(), 0);
  EXPECT_TRUE(Script().Command(0)->FEnabled);
  EXPECT_FALSE(Script().Command(1)->FEnabled);
  EXPECT_FALSE(Script().Command(2)->FEnabled);
  // A line is current, so the paste fails because the buffer is empty.
  EXPECT_FALSE(FEditor.PasteCommands());
}

TEST_F(EditorModel, InsertingReindentsButASubScriptCallDoesNot) {
  WriteScript("Park.1.scc", "x");
  FEditor.ParseScripts();
  FEditor.SetCommandFilter(TCommandFilter::ByLetter('F'));
  int doLine = -1;
  // The whole name is compared, since F_Do until_printer_ready begins the same way.
  for (size_t i = 0; i < FEditor.CommandLines().size(); ++i) {
    if (FEditor.CommandLines()[i]->FName == "F_Do") doLine = static_cast<int>(i);
  }
  ASSERT_GE(doLine, 0);
  Remarks("AB");
  ASSERT_TRUE(FEditor.InsertCommand(doLine));  // at the top: an open loop over A and B
  EXPECT_EQ(FEditor.LineText(1), "  A");
  EXPECT_TRUE(Script().Command(0)->FNestingError);
  FEditor.SetSelection(2, {2});
  ASSERT_TRUE(FEditor.InsertSubScript(0));
  EXPECT_EQ(FEditor.LineText(3), "F_Script Park.1");  // no indentation pass ran
  EXPECT_TRUE(Script().FModified);
}

// The commands are inserted directly, so FModified is still false when the grid is first edited.
// That lets the test tell a refused value, which leaves the flag alone, from an accepted one,
// which sets it.
TEST_F(EditorModel, PropertyRowsShowTheOneSelectedCommandAndAnEditMarksTheScript) {
  FModule.NewScript();
  Script().Insert(Clone("F_Delay"));
  Script().Insert(Remark("A"));
  FEditor.UpdateLBScript();
  FEditor.SetSelection(0, {0, 1});
  // The grid shows one command at a time, so two selected lines give no rows.
  EXPECT_TRUE(FEditor.GridRows().empty());
  FEditor.SetSelection(0, {0});
  const std::vector<TPropRow> rows = FEditor.GridRows();
  ASSERT_FALSE(rows.empty());
  // Both rows are found by label, and -1 marks one that is missing, so the checks below stop the
  // test before it is used as an index.
  int delay = -1;
  int external = -1;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].FLabel == "Delay") delay = static_cast<int>(i);
    if (rows[i].FLabel == "Delay.UseExternalValue") external = static_cast<int>(i);
  }
  ASSERT_GE(delay, 0);
  ASSERT_GE(external, 0);
  EXPECT_TRUE(rows[static_cast<size_t>(external)].IsBoolean());
  EXPECT_FALSE(rows[static_cast<size_t>(delay)].IsBoolean());
  EXPECT_FALSE(FEditor.SetGridProperty(delay, "not a number"));
  EXPECT_FALSE(Script().FModified);
  ASSERT_TRUE(FEditor.SetGridProperty(delay, "250"));
  EXPECT_TRUE(Script().FModified);
  // No refresh is called here, so the edit itself must have renewed the line. The search for "250"
  // then makes sure that the new value is in the text.
  EXPECT_EQ(FEditor.LineText(0), Script().Command(0)->GetIndentDisplayName());
  EXPECT_NE(FEditor.LineText(0).find("250"), std::string::npos) << FEditor.LineText(0);
}

TEST_F(EditorModel, RecentScriptsAreNewestFirstAndAtMostTen) {
  // Twelve names go in, S0 to S11. Ten are kept, so S0 and S1 drop out and S2 is the oldest left.
  for (int i = 0; i < 12; ++i) FEditor.AddInPreviousLoadedScript("S" + std::to_string(i));
  const auto& list = FEditor.PreviousLoadedScripts();
  ASSERT_EQ(list.size(), static_cast<size_t>(MaxRecentScripts));
  EXPECT_EQ(list.front(), "S11");
  EXPECT_EQ(list.back(), "S2");
  // S5 is already in the list, so it moves to the front and isn't added again: the length stays at
  // ten.
  FEditor.AddInPreviousLoadedScript("S5");
  EXPECT_EQ(list.front(), "S5");
  EXPECT_EQ(list.size(), static_cast<size_t>(MaxRecentScripts));
  EXPECT_EQ(std::count(list.begin(), list.end(), "S5"), 1);
}

// A script enters the recent list when another takes its place, not when it is opened. None of the
// scripts here is modified, so no question about saving comes up and no answers are set.
TEST_F(EditorModel, TheScriptBeingLeftIsRecordedOnlyWhenItsFileExists) {
  const fs::path park = WriteScript("Park.1.scc", "p");
  const fs::path tool = WriteScript("Tool.2.scc", "t");
  FEditor.ParseScripts();
  FEditor.SetSelectedScript(LineOf("Park (1)"));
  ASSERT_TRUE(FEditor.EditScript());  // leaves NewScript.1, which has no file
  EXPECT_TRUE(FEditor.PreviousLoadedScripts().empty());
  // Park is the script being left this time, and its file exists, so its full path is recorded
  // while the popup shows the bare name.
  FEditor.SetSelectedScript(LineOf("Tool (2)"));
  ASSERT_TRUE(FEditor.EditScript());
  EXPECT_EQ(FEditor.PreviousLoadedScripts(), (std::vector<std::string>{park.string()}));
  EXPECT_EQ(FEditor.PopupState().FRecentCaptions, (std::vector<std::string>{"Park"}));
  // The index counts in the recent list. Opening Park leaves Tool, which goes in at the front with
  // Park behind it.
  ASSERT_TRUE(FEditor.OpenRecent(0));
  EXPECT_EQ(Order(), "p");
  EXPECT_EQ(FEditor.PreviousLoadedScripts(),
            (std::vector<std::string>{tool.string(), park.string()}));
  // New leaves Park, so it moves back to the front.
  ASSERT_TRUE(FEditor.NewScript());
  EXPECT_EQ(FEditor.PreviousLoadedScripts().front(), park.string());
}

TEST_F(EditorModel, TheScriptUnderTheCursorOpensWhenItsFileExists) {
  WriteScript("Park.3.scc", "pq");
  FEditor.ParseScripts();
  Remarks("A");
  FEditor.SetSelection(0, {0});
  EXPECT_FALSE(FEditor.PopupState().FLoadUnderCursorEnabled);  // a remark
  // The inserted call becomes the current line, and its file exists, so the popup entry turns on.
  ASSERT_TRUE(FEditor.InsertSubScript(0));
  EXPECT_TRUE(FEditor.PopupState().FLoadUnderCursorEnabled);
  FPrompts.FAnswers = {TPromptAnswer::No};  // the inserted call made the script modified
  ASSERT_TRUE(FEditor.LoadScriptUnderCursor());
  EXPECT_EQ(Order(), "pq");
  EXPECT_EQ(FEditor.NameScriptText(), "Script: Park.3");
}

// ---------------------------------------------------------------------------------------------
// Line colours

TEST(EditorModelLineStyle, TheFirstCaseThatAppliesGivesTheColours) {
  // Facts are the input of lineStyle and Style is the expected answer.
  struct Case {
    const char* Name;
    TLineFacts Facts;
    TLineStyle Style;
  };
  const TLineStyle highlight{true, LINE_WHITE, LINE_WHITE};
  // The rows run from the strongest case to the weakest, and most set further facts to show which
  // one wins: a selected line is highlighted despite its nesting error, and a nesting error beats
  // a remark. The remark row isn't enabled either, yet it gets the remark's colours and not those
  // of a disabled line.
  const std::vector<Case> cases = {
      {"selected", {true, true, true, false, false}, highlight},
      {"nesting error", {false, true, true, false, true}, {false, 0x800080, 0xFFFFFF}},
      {"remark", {false, false, true, false, false}, {false, 0xFFFFFF, 0x008000}},
      {"disabled", {false, false, false, false, false}, {false, 0xFFFFFF, 0x808080}},
      {"immediate", {false, false, false, true, true}, {false, 0xFFFFFF, 0x000000}},
      {"not immediate", {false, false, false, true, false}, {false, 0xFFFFFF, 0x800000}},
  };
  for (const Case& c : cases) EXPECT_EQ(lineStyle(c.Facts), c.Style) << c.Name;
}

// ---------------------------------------------------------------------------------------------
// Dialogs

using SaveAsDlg = EditorFixture;

// New on a modified script asks first whether to save it. The cases walk through the answers and
// check what is shown and written afterwards.
TEST_F(SaveAsDlg, AModifiedScriptThenNew) {
  // Answers are used up in the order of the questions, and Entries are what is typed into the Save
  // As dialog.
  struct Case {
    const char* Name;
    std::vector<TPromptAnswer> Answers;
    std::vector<std::pair<std::string, std::string>> Entries;
    bool Done;
    std::string Order;  // of the shown script afterwards
    const char* File;   // written, or nullptr
  };
  // The first answer is for "Do you want to save it?", the second for the overwrite question. No
  // means discard at the first but choose another name at the second, which is why that row needs
  // an entry.
  const std::vector<Case> cases = {
      {"Cancel keeps it", {TPromptAnswer::Cancel}, {}, false, "AB", nullptr},
      {"No discards it", {TPromptAnswer::No}, {}, true, "", nullptr},
      {"Yes, then Yes saves", {TPromptAnswer::Yes, TPromptAnswer::Yes}, {}, true, "",
       "Park.2.scc"},
      {"Yes, then No goes on to Save As", {TPromptAnswer::Yes, TPromptAnswer::No},
       {{"Other", "3"}}, true, "", "Other.3.scc"},
      {"Yes, then Cancel keeps it", {TPromptAnswer::Yes, TPromptAnswer::Cancel}, {}, false, "AB",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The folder is emptied for each case, so the files found later are those this case wrote.
    fs::remove_all(FScripts);
    fs::create_directories(FScripts);
    // The editor keeps using this same object, so it is reset by assignment, which also clears the
    // questions recorded by the case before.
    FPrompts = TScriptedPrompts();
    FPrompts.FAnswers.assign(c.Answers.begin(), c.Answers.end());
    FPrompts.FEntries.assign(c.Entries.begin(), c.Entries.end());
    Remarks("AB");
    // The name has no folder, yet the file is expected in the scripts folder.
    Script().SetFileName("Park.2.scc");
    Script().FModified = true;
    // Taken before New, because afterwards Script() may be the new, empty script.
    const std::string before = Bytes(Script());

    EXPECT_EQ(FEditor.NewScript(), c.Done);
    EXPECT_EQ(Order(), c.Order);
    ASSERT_GE(FPrompts.FAsked.size(), 1u);
    EXPECT_EQ(FPrompts.FAsked[0], "The script Park.2\r\nwas modified\r\nDo you want to save it?");
    EXPECT_EQ(FPrompts.FButtons[0], TPromptButtons::YesNoCancel);
    if (c.Answers.size() > 1) {
      EXPECT_EQ(FPrompts.FAsked[1], "Confirm the overwriting of script:\r\nPark.2 ?");
    }
    if (c.File != nullptr) {
      EXPECT_EQ(ReadFile(FScripts / c.File), before);
      // One file and no other: after Save As under another name, Park.2.scc must not have been
      // written too.
      EXPECT_EQ(FileNames(FScripts), std::vector<std::string>{c.File});
    } else {
      EXPECT_TRUE(FileNames(FScripts).empty());
    }
    if (!c.Done) {
      EXPECT_TRUE(Script().FModified);
    }
  }
}

// Each row types one bad entry. A refusal must show its message, put the focus on the field at
// fault and write nothing.
TEST_F(SaveAsDlg, RefusedEntriesKeepTheDialogOpen) {
  struct Case {
    const char* Name;
    std::string Revision;
    const char* Message;
    TSaveField Focus;
  };
  // Names are refused when blank, or when they hold a path separator or a control character.
  // Revisions must be one to four digits, without spaces. In the last row both are wrong and the
  // message is about the revision, so that is checked first.
  const std::vector<Case> cases = {
      {"   ", "1", "Wrong script name!", TSaveField::Name},
      {"", "1", "Wrong script name!", TSaveField::Name},
      {"a/b", "1", "Wrong script name!", TSaveField::Name},
      {"..\\x", "1", "Wrong script name!", TSaveField::Name},
      {"Pa\x01rk", "1", "Wrong script name!", TSaveField::Name},
      {"Park", "", "Wrong revision number!", TSaveField::Revision},
      {"Park", "12345", "Wrong revision number!", TSaveField::Revision},
      {"Park", "1a", "Wrong revision number!", TSaveField::Revision},
      {"Park", " 1", "Wrong revision number!", TSaveField::Revision},
      {"   ", "", "Wrong revision number!", TSaveField::Revision},
  };
  Remarks("AB");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("name '") + c.Name + "' revision '" + c.Revision + "'");
    FPrompts = TScriptedPrompts();
    FPrompts.FEntries = {{c.Name, c.Revision}};
    EXPECT_FALSE(FEditor.ScriptSaveAsOk());  // the dialog stayed open and was then cancelled
    EXPECT_EQ(FPrompts.FMessages, std::vector<std::string>{c.Message});
    EXPECT_EQ(FPrompts.FFocus, std::vector<TSaveField>{c.Focus});
    // The parent folder is looked at as well, since a name such as "..\\x" could put a file
    // outside the scripts folder.
    EXPECT_TRUE(FileNames(FScripts).empty());
    EXPECT_TRUE(FileNames(FDir.path()) == std::vector<std::string>{"scripts"});
  }
  // The dialog opens with the name and revision of the current script already filled in.
  EXPECT_EQ(FPrompts.FDialogShownWith.back(),
            (std::pair<std::string, std::string>{"NewScript", "1"}));
}

TEST_F(SaveAsDlg, TheTrimmedNameIsCheckedAndWrittenAndAnExistingFileAsksFirst) {
  Remarks("AB");
  // The name loses its outer spaces and the revision its leading zeros, so the file is Park.4.scc.
  FPrompts.FEntries = {{" Park ", "0004"}};
  ASSERT_TRUE(FEditor.ScriptSaveAsOk());
  EXPECT_EQ(FileNames(FScripts), std::vector<std::string>{"Park.4.scc"});
  // After Save As the script carries the full path of the file it was written to.
  EXPECT_EQ(Script().FFileName, (FScripts / "Park.4.scc").string());
  EXPECT_FALSE(Script().FModified);
  EXPECT_EQ(LineOf("Park (4)"), 0);  // listed again

  // A new script with other contents, so the last check can tell whether the file was really
  // replaced.
  Remarks("CD");
  FPrompts = TScriptedPrompts();
  // Two entries are needed because No to the overwrite question returns to the dialog. The focus
  // then goes to the name, while the second round ends with Yes and moves no focus.
  FPrompts.FEntries = {{" Park ", "4"}, {" Park ", "4"}};
  FPrompts.FAnswers = {TPromptAnswer::No, TPromptAnswer::Yes};
  ASSERT_TRUE(FEditor.ScriptSaveAsOk());
  const std::string question = "The script Park.4\r\nAlready exists!\r\nDo you want overwite it?";
  EXPECT_EQ(FPrompts.FAsked, (std::vector<std::string>{question, question}));
  EXPECT_EQ(FPrompts.FButtons[0], TPromptButtons::YesNo);
  EXPECT_EQ(FPrompts.FFocus, (std::vector<TSaveField>{TSaveField::Name, TSaveField::None}));
  EXPECT_EQ(FileNames(FScripts), std::vector<std::string>{"Park.4.scc"});
  EXPECT_EQ(ReadFile(FScripts / "Park.4.scc"), Bytes(Script()));
}

// The same selection serves both attempts: No must leave the file and the selected line as they
// are, so that the second call asks about Park again.
TEST_F(SaveAsDlg, DeleteAsksThenRemovesTheFileAndItsLine) {
  const fs::path park = WriteScript("Park.1.scc", "a");
  WriteScript("Tool.1.scc", "b");
  FEditor.ParseScripts();
  FEditor.SetSelectedScript(LineOf("Park (1)"));
  FPrompts.FAnswers = {TPromptAnswer::No};
  EXPECT_FALSE(FEditor.DeleteScript());
  EXPECT_TRUE(fs::exists(park));
  FPrompts.FAnswers = {TPromptAnswer::Yes};
  EXPECT_TRUE(FEditor.DeleteScript());
  EXPECT_FALSE(fs::exists(park));
  // The listing is up to date without a call to ParseScripts, so the deletion renews it.
  EXPECT_EQ(ListTexts(), std::vector<std::string>{"Tool (1)"});
  EXPECT_EQ(FPrompts.FAsked.back(), "Confirm the deletion of script:\r\nPark.1 ?");
  EXPECT_EQ(FPrompts.FButtons.back(), TPromptButtons::YesNo);
  EXPECT_FALSE(FEditor.DeleteScript());  // nothing selected any more
}

// The fresh script isn't modified when New is called, so the save question is the first and only
// one recorded.
TEST_F(SaveAsDlg, ANewScriptSavedWithSaveLandsInTheScriptsFolder) {
  ASSERT_TRUE(FEditor.NewScript());
  ASSERT_TRUE(FEditor.InsertCommand(0));
  FPrompts.FAnswers = {TPromptAnswer::Yes};
  ASSERT_TRUE(FEditor.ScriptSaveOk());
  EXPECT_EQ(FPrompts.FAsked, std::vector<std::string>{
                                 "Confirm the overwriting of script:\r\nNewScript.1 ?"});
  EXPECT_EQ(ReadFile(FScripts / "NewScript.1.scc"), Bytes(Script()));
  // NewScript.1 has no folder of its own, so this makes sure that it wasn't resolved against the
  // process's working directory.
  EXPECT_FALSE(fs::exists(fs::current_path() / "NewScript.1.scc"));
  // Saving renews the listing too, without a call to ParseScripts.
  EXPECT_EQ(ListTexts(), std::vector<std::string>{"NewScript (1)"});
  EXPECT_FALSE(Script().FModified);
}

TEST_F(SaveAsDlg, AFailedSaveIsReportedAndTheScriptStaysModified) {
  Remarks("AB");
  // The folder "missing" is never created, so the file can't be opened for writing.
  const std::string target = (FDir / "missing" / "Park.1.scc").string();
  Script().SetFileName(target);
  Script().FModified = true;
  FPrompts.FAnswers = {TPromptAnswer::Yes};
  EXPECT_FALSE(FEditor.ScriptSaveOk());
  ASSERT_EQ(FPrompts.FMessages.size(), 1u);
  EXPECT_NE(FPrompts.FMessages[0].find("was not saved"), std::string::npos) << FPrompts.FMessages[0];
  // A failed save must leave both the flag and the file name alone, or the next New would drop the
  // unsaved work without asking.
  EXPECT_TRUE(Script().FModified);
  EXPECT_EQ(Script().FFileName, target);

  // New after the failure: Yes to save fails again, so the script is kept.
  FPrompts.FAnswers = {TPromptAnswer::Yes, TPromptAnswer::Yes};
  EXPECT_FALSE(FEditor.NewScript());
  EXPECT_EQ(Order(), "AB");
}

// ---------------------------------------------------------------------------------------------
// The run guard

using EditorModelRunGuard = EditorFixture;

// Each action gets what it would need to succeed: a listed script, a recent entry, a filled copy
// buffer and a selected line. That leaves the running script as the reason for a refusal.
TEST_F(EditorModelRunGuard, NoActionChangesTheScriptWhileItRunsAndEditingWorksAfterwards) {
  const fs::path park = WriteScript("Park.1.scc", "p");
  FEditor.ParseScripts();
  FModule.NewScript();
  Script().Insert(Remark("A"));
  auto* delay = dynamic_cast<TCom_Prn_Delay*>(Clone("F_Delay"));
  // The test's clock moves only through Advance, so this delay holds the script in its running
  // state during all the checks.
  delay->FDelay->SetParamValue(1000);
  Script().Insert(delay);
  Script().Insert(Remark("B"));
  FEditor.UpdateLBScript();
  FEditor.AddInPreviousLoadedScript(park.string());
  FEditor.SetSelection(0, {0});
  FEditor.CopyCommands();
  FModule.ExecuteScript();
  ASSERT_TRUE(FModule.FRunning);
  // The delay is in the middle of three commands, so it could move both up and down, and it has a
  // property to edit.
  FEditor.SetSelection(1, {1});
  const std::string before = Bytes(Script());
  const TCommScript* shown = &Script();
  // The file doesn't exist and needn't: import has to be refused before the open dialog is asked
  // for.
  FPrompts.FOpenFile = (FDir / "any.txt").string();

  // Actions that change the script or replace it with another. They run in turn on the same state,
  // so one that got through would show in the checks right after it.
  const std::vector<std::pair<const char*, std::function<bool()>>> refused = {
      {"insert", [&] { return FEditor.InsertCommand(0); }},
      {"insert a call", [&] { return FEditor.InsertSubScript(0); }},
      {"up", [&] { return FEditor.MoveUp(); }},
      {"down", [&] { return FEditor.MoveDown(); }},
      {"delete", [&] { return FEditor.DeleteCommands(); }},
      {"paste", [&] { return FEditor.PasteCommands(); }},
      {"cut", [&] { return FEditor.CutCommands(); }},
      {"disable", [&] { return FEditor.SetSelectedEnabled(false); }},
      {"property", [&] { return FEditor.SetGridProperty(0, "5"); }},
      {"new", [&] { return FEditor.NewScript(); }},
      {"edit", [&] {
         FEditor.SetSelectedScript(0);
         return FEditor.EditScript();
       }},
      {"recent", [&] { return FEditor.OpenRecent(0); }},
      {"import", [&] { return FEditor.ImportText(); }},
  };
  for (const auto& [name, action] : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(action());
    // The pointer shows that no other script was put in place, the bytes that this one wasn't
    // edited. The prompt count shows that the refusal comes before any question to the user.
    EXPECT_EQ(FModule.FScript, shown);
    EXPECT_EQ(Bytes(Script()), before);
    EXPECT_TRUE(Script().Command(1)->FEnabled);
    EXPECT_EQ(FPrompts.Prompts(), 0);
  }
  const TPopupState popup = FEditor.PopupState();
  EXPECT_FALSE(popup.FDisableEnabled);
  EXPECT_FALSE(popup.FEnableEnabled);
  EXPECT_EQ(FEditor.BufferCount(), 1);  // the refused cut and disable left it

  // Reading the script still works.
  EXPECT_TRUE(FEditor.CopyCommands());
  FPrompts.FSaveFile = (FDir / "Running.1.txt").string();
  EXPECT_TRUE(FEditor.ExportText());
  EXPECT_TRUE(fs::exists(FPrompts.FSaveFile));
  FPrompts.FAnswers = {TPromptAnswer::Yes};
  EXPECT_TRUE(FEditor.ScriptSaveOk());
  // The file equals the bytes taken earlier, so running the script changes nothing that gets
  // saved.
  EXPECT_EQ(ReadFile(FScripts / "NewScript.1.scc"), before);
  EXPECT_TRUE(FModule.FRunning);

  // At most 20 steps of 200 are made, 4000 in all, against a delay of 1000. The check after the
  // loop stops the test if the script is still running.
  for (int i = 0; i < 20 && FEditor.ScriptRunning(); ++i) {
    FClock.Advance(200);
    bool idle = true;
    FModule.Process(idle);
  }
  ASSERT_FALSE(FEditor.ScriptRunning());
  FEditor.SetSelection(1, {1});
  EXPECT_TRUE(FEditor.MoveDown());
  EXPECT_EQ(Order(), "AB*");
}

// The module loads the script by itself here and the editor isn't called, so the lines must follow
// from the link made by SetModule.
TEST_F(EditorModelRunGuard, AScriptRunByNameReplacesTheShownLines) {
  WriteScript("Park.1.scc", "pq");
  FEditor.ParseScripts();
  Remarks("ABC");
  FEditor.SetSelection(2, {2});
  ASSERT_TRUE(FModule.LoadAndRunScript("Park"));
  ASSERT_EQ(FEditor.LineCount(), 2);
  EXPECT_EQ(FEditor.LineText(0), "p");
  // Comparing the pointers shows that the editor holds the commands of the new script and not
  // those of the old one.
  EXPECT_EQ(FEditor.LineCommand(1), Script().Command(1));
  EXPECT_TRUE(FEditor.SelectedLines().empty());
  EXPECT_EQ(FEditor.ItemIndex(), -1);
  EXPECT_EQ(FEditor.GridCommand(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The text form

using EditorModelText = EditorFixture;

// The script mixes what the text form must carry: a loop opened and closed, a remark with quotes
// and a line break, a changed number, a disabled command and a host command.
TEST_F(EditorModelText, ExportThenImportGivesTheSameFileByteForByte) {
  FModule.NewScript();
  Script().Insert(Clone("F_Do"));
  Script().Insert(Remark("say \"hi\"\nthen go"));
  auto* delay = dynamic_cast<TCom_Prn_Delay*>(Clone("F_Delay"));
  delay->FDelay->SetParamValue(250);
  delay->FEnabled = false;
  Script().Insert(delay);
  Script().Insert(Clone("Printer_Get_ID"));
  Script().Insert(Clone("F_Do until_printer_ready"));
  const fs::path orig = FScripts / "Orig.7.scc";
  // Saved through the module, so the reference file doesn't depend on the editor's own save.
  FModule.SaveScriptToFile(orig.string(), Script());
  const std::string original = ReadFile(orig);
  FEditor.ParseScripts();
  FEditor.SetSelectedScript(0);
  ASSERT_TRUE(FEditor.EditScript());

  FPrompts.FSaveFile = (FDir / "Orig.7.txt").string();
  ASSERT_TRUE(FEditor.ExportText());
  EXPECT_EQ(FPrompts.FSuggested, "Orig.7.txt");
  // New clears the script first, so what is compared below can only come from the text file.
  ASSERT_TRUE(FEditor.NewScript());

  FPrompts.FOpenFile = FPrompts.FSaveFile;
  ASSERT_TRUE(FEditor.ImportText());
  // The script's name comes from the text file's name: Orig.7.txt becomes Orig.7.scc in the
  // scripts folder.
  EXPECT_EQ(Script().FFileName, orig.string());
  // An import counts as a change even when the contents match the file on disk.
  EXPECT_TRUE(Script().FModified);
  EXPECT_EQ(FEditor.NameScriptText(), "Script: Orig.7");
  EXPECT_EQ(Bytes(Script()), original);
  EXPECT_EQ(Script().Command(3)->FModule, &FModule);  // bound like a loaded script
  FPrompts.FAnswers = {TPromptAnswer::Yes};
  ASSERT_TRUE(FEditor.ScriptSaveOk());
  EXPECT_EQ(ReadFile(orig), original);
}

TEST_F(EditorModelText, AnImportErrorNamesTheFileAndTheLineAndKeepsTheScript) {
  Remarks("AB");
  const std::string before = Bytes(Script());
  const fs::path bad = FDir / "Bad.2.txt";
  WriteFile(bad, "LumetScript 1\nTCom_Prn_Remark Remark=ok\nTCom_No_Such_Class\n");
  FPrompts.FOpenFile = bad.string();
  EXPECT_FALSE(FEditor.ImportText());
  ASSERT_EQ(FPrompts.FMessages.size(), 1u);
  EXPECT_NE(FPrompts.FMessages[0].find(bad.string() + ":3:"), std::string::npos)
      << FPrompts.FMessages[0];
  EXPECT_EQ(Bytes(Script()), before);
  EXPECT_EQ(Order(), "AB");
}

// "Tool.txt" has no revision part, so the whole name is replaced: the result is NewScript.1 and
// not Tool.1.
TEST_F(EditorModelText, ATextWithoutARevisionBecomesNewScriptOne) {
  const fs::path text = FDir / "Tool.txt";
  WriteFile(text, "LumetScript 1\nTCom_Prn_Remark Remark=x\n");
  FPrompts.FOpenFile = text.string();
  ASSERT_TRUE(FEditor.ImportText());
  EXPECT_EQ(Script().FFileName, (FScripts / "NewScript.1.scc").string());
  EXPECT_EQ(Order(), "x");
}

}  // namespace
}  // namespace lumet::test
