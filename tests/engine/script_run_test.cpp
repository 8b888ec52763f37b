// Scripts by name: the scripts folder and its name resolution, sub-scripts loaded from files
// (levels, missing files, cycles, bounds) and "F_Exec Script" replacing the running script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/script_dir.h"
#include "engine/script_file.h"
#include "engine_fixture.h"
#include "test_support.h"

namespace lumet::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

void Touch(const fs::path& p, const std::string& bytes = "x") { WriteFile(p, bytes); }

// ---------------------------------------------------------------------------------------------
// Scripts folder

TEST(ScriptDir, ExtractsNameAndRevision) {
  struct Case {
    const char* file;
    bool ok;
    const char* name;
    int32_t revision;
  };
  // The revision is the number between the last two dots and the name is what stands before it,
  // without the folder: a.b.2.scc gives a.b and 2, and 07 gives 7. An empty name, an empty or
  // signed number and one beyond 2147483647, the largest int32_t, are refused.
  const Case cases[] = {
      {"Park.3.scc", true, "Park", 3},
      {"C:\\scripts\\Park.10.scc", true, "Park", 10},
      {"/opt/lumet/scripts/Clean head.07.sccw", true, "Clean head", 7},
      {"a.b.2.scc", true, "a.b", 2},
      {"x.scc", false, "", 0},
      {".3.scc", false, "", 0},
      {"Park.x3.scc", false, "", 0},
      {"Park..scc", false, "", 0},
      {"Park.-3.scc", false, "", 0},
      {"Park.99999999999.scc", false, "", 0},
      {"Park.2147483647.scc", true, "Park", 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Stale values going in show that a refusal sets both outputs, to an empty name and 0.
    std::string name = "stale";
    int32_t revision = -1;
    EXPECT_EQ(ScriptExtractNameNum(c.file, name, revision), c.ok);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(revision, c.revision);
  }
}

TEST(ScriptDir, ListsTheHighestRevisionOfEachScriptFile) {
  TempDir dir;
  // Revisions compare as numbers: Park.10 wins over Park.9, although as text 9 sorts behind 10.
  // The .sccw file, the backup and the names without a number don't take part, so Work is listed
  // with 1 and not 5.
  for (const char* n : {"Park.2.scc", "Park.10.scc", "Park.9.scc", "Clean.1.SCC", "Clean.1.scc",
                        "Work.5.sccw", "Work.1.scc", "Upper.4.SCC", "x.scc", "notes.txt",
                        "Park.11.scc.bak", "Same.02.scc", "Same.2.scc"}) {
    Touch(dir / n);
  }
  fs::create_directory(dir / "Sub.9.scc");
  fs::create_directory(dir / "sub");
  Touch(dir / "sub" / "Deep.1.scc");

  TScriptDir scripts;
  scripts.ParseScripts(dir.path());
  std::vector<std::string> listed;
  for (const auto& e : scripts.Files()) {
    listed.push_back(e.FName + " (" + std::to_string(e.FRevision) + ") " +
                     fs::path(e.FFileName).filename().string());
  }
  // In byte order of the file names: equal revisions keep the first one met.
  EXPECT_THAT(listed, ElementsAre("Clean (1) Clean.1.SCC", "Park (10) Park.10.scc",
                                  "Same (2) Same.02.scc", "Upper (4) Upper.4.SCC",
                                  "Work (1) Work.1.scc"));

  std::string file;
  std::string display;
  EXPECT_TRUE(scripts.Resolve("Park", file, display));
  EXPECT_EQ(file, (dir / "Park.10.scc").string());
  EXPECT_EQ(display, "Park.10");
  EXPECT_TRUE(scripts.Resolve("Upper", file, display));
  EXPECT_EQ(display, "Upper.4");
  EXPECT_TRUE(scripts.Resolve("Work", file, display));
  EXPECT_EQ(display, "Work.1") << "the work script Work.5.sccw is not listed";

  // Anything but a listed name resolves to nothing, however it is spelled.
  const std::vector<std::string> unlisted = {"park", "Park.10", "Park.10.scc", "x", "Sub",
                                             "Deep", "sub/Deep", "../Park", "",
                                             (dir / "Park").string()};
  for (const std::string& name : unlisted) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(scripts.Resolve(name, file, display));
    EXPECT_EQ(file, "");
    EXPECT_EQ(display, "FILE NON AVAILABLE! (" + name + ")");
  }

  // A missing folder lists nothing.
  scripts.ParseScripts(dir / "missing");
  EXPECT_THAT(scripts.Files(), IsEmpty());
}

// The name is resolved through what AttachTo sets on the module. Changing FFileName resolves
// nothing by itself; the GetDisplayName call that follows asks again and updates FRealFileName, to
// an empty path when the name is not listed.
TEST(ScriptDir, ScriptCallShowsTheResolvedRevisionOrTheMissingFile) {
  TempDir dir;
  Touch(dir / "Park.3.scc");
  EngineFixture f;
  TScriptDir scripts;
  scripts.ParseScripts(dir.path());
  scripts.AttachTo(f.module);
  auto* call = f.Add(new TCom_Script("F_Script", nullptr, nullptr, "Park"));
  EXPECT_EQ(call->GetDisplayName(), "F_Script Park.3");
  EXPECT_EQ(call->FRealFileName, (dir / "Park.3.scc").string());
  call->FFileName = "Gone";
  EXPECT_EQ(call->GetDisplayName(), "F_Script FILE NON AVAILABLE! (Gone)");
  EXPECT_EQ(call->FRealFileName, "");
  // Without anyone to ask the script is not available either.
  TCom_Script alone("F_Script", nullptr, nullptr, "Park");
  EXPECT_EQ(alone.GetDisplayName(), "F_Script FILE NON AVAILABLE! (Park)");
}

// ---------------------------------------------------------------------------------------------
// Scripts on disk

// A scripts folder whose files are built in code and saved through the module.
class ScriptsOnDisk {
 public:
  ScriptsOnDisk() { Rescan(); }

  // Saves name.1.scc built by `build` on a fresh script.
  void Save(const std::string& file, const std::function<void(TCommScript&)>& build) {
    TCommScript script;
    build(script);
    f.module.SaveScriptToFile((dir / file).string(), script);
    // The list is a snapshot of the folder, so a file added without a rescan can't be found by
    // name. Tests that write with Touch call Rescan themselves.
    Rescan();
  }
  void Rescan() {
    scripts.ParseScripts(dir.path());
    scripts.AttachTo(f.module);
  }

  TempDir dir;
  EngineFixture f;
  TScriptDir scripts;
};

// Like Call and Exec it returns the base pointer, not its own type, so that
// std::vector{Remark(...), Call(...)} deduces a single element type.
TBaseCommand* Remark(const std::string& text) {
  auto* r = new TCom_Prn_Remark();
  r->FRemark->SetParamValue(text);
  return r;
}
TBaseCommand* Call(const std::string& name) {
  return new TCom_Script("F_Script", nullptr, nullptr, name);
}
TBaseCommand* Exec(const std::string& name) {
  auto* e = new TCom_ExecScript();
  e->FScriptName->SetParamValue(name);
  return e;
}
// Takes a function that makes the commands, not the commands themselves: each build then inserts
// new objects, and one command can't end up in two scripts. `make` is captured by value because
// the returned function outlives this call.
std::function<void(TCommScript&)> Commands(std::function<std::vector<TBaseCommand*>()> make) {
  return [make](TCommScript& s) {
    for (TBaseCommand* c : make()) s.Insert(c);
  };
}

// The whole run happens inside LoadAndRunScript, without a tick. A call's start line comes before
// the commands of its script, and its finished line before the caller goes on. The end of the run
// and the list update are reported once, not again for Mid and Leaf.
TEST(ScriptRunSubScript, TwoLevelsReturnLevelByLevel) {
  ScriptsOnDisk d;
  d.Save("Main.1.scc", Commands([] { return std::vector{Remark("m1"), Call("Mid"), Remark("m2")}; }));
  d.Save("Mid.4.scc", Commands([] { return std::vector{Remark("d1"), Call("Leaf"), Remark("d2")}; }));
  d.Save("Leaf.1.scc", Commands([] { return std::vector{Remark("l")}; }));
  int list_updates = 0;
  d.f.module.FOnRequestToUpdateScriptListBox = [&](TModule*) { ++list_updates; };

  EXPECT_TRUE(d.f.module.LoadAndRunScript("Main"));
  EXPECT_THAT(d.f.log, ElementsAre("m1", "F_Script Start Mid", "d1", "F_Script Start Leaf", "l",
                                   "F_Script Leaf finished", "d2", "F_Script Mid finished",
                                   "m2"));
  EXPECT_EQ(d.f.script_ends, 1);
  EXPECT_EQ(list_updates, 1);
  EXPECT_EQ(d.f.module.FScript->GetName(), "Main");
  EXPECT_THAT(d.f.fatals, IsEmpty());
  // Command 1 of Main is the call of Mid. Its loaded script is still there after the run and
  // points back to the script and the command that called it.
  auto* mid = static_cast<TCom_Script*>(d.f.module.FScript->Command(1));
  ASSERT_NE(mid->Script(), nullptr);
  EXPECT_EQ(mid->Script()->FParentScript, d.f.module.FScript);
  EXPECT_EQ(mid->Script()->FCommand, mid);

  // Every run loads the sub-scripts afresh.
  d.Save("Leaf.2.scc", Commands([] { return std::vector{Remark("new leaf")}; }));
  d.f.log.clear();
  d.f.module.ExecuteScript();
  EXPECT_THAT(d.f.log, ::testing::Contains("new leaf"));
  EXPECT_EQ(d.f.script_ends, 2);
}

// The guard against cycles concerns the chain of calls still open. The first B has finished when
// the second is called, so the repeat is allowed.
TEST(ScriptRunSubScript, CallingTheSameScriptTwiceRunsItTwice) {
  ScriptsOnDisk d;
  d.Save("A.1.scc", Commands([] { return std::vector{Call("B"), Call("B")}; }));
  d.Save("B.1.scc", Commands([] { return std::vector{Remark("b")}; }));
  EXPECT_TRUE(d.f.module.LoadAndRunScript("A"));
  EXPECT_THAT(d.f.log, ElementsAre("F_Script Start B", "b", "F_Script B finished",
                                   "F_Script Start B", "b", "F_Script B finished"));
  EXPECT_EQ(d.f.script_ends, 1);
}

// The failure shows up while the caller is already running: commands before the call have run,
// those after it don't, and the run ends with one fatal text and no script end. In A -> B -> A the
// start of B is logged, but the second A gets no start line.
TEST(ScriptRunSubScript, UnloadableCallsEndTheRunThroughTheFatalPath) {
  struct Case {
    const char* what;
    std::function<void(ScriptsOnDisk&)> files;
    std::vector<std::string> log;
    std::string fatal;
  };
  const std::vector<Case> cases = {
      {"missing sub-script",
       [](ScriptsOnDisk& d) {
         d.Save("A.1.scc", Commands([] { return std::vector{Remark("a"), Call("Nope"), Remark("x")}; }));
       },
       {"a"},
       "F_Script FILE NON AVAILABLE! (Nope)"},
      {"A calls itself",
       [](ScriptsOnDisk& d) {
         d.Save("A.1.scc", Commands([] { return std::vector{Remark("a"), Call("A")}; }));
       },
       {"a"},
       "F_Script A calls itself (A -> A)"},
      {"A -> B -> A",
       [](ScriptsOnDisk& d) {
         d.Save("A.1.scc", Commands([] { return std::vector{Remark("a"), Call("B"), Remark("x")}; }));
         d.Save("B.1.scc", Commands([] { return std::vector{Remark("b"), Call("A")}; }));
       },
       {"a", "F_Script Start B", "b"},
       "F_Script A calls itself (A -> B -> A)"},
      {"corrupt sub-script",
       [](ScriptsOnDisk& d) {
         d.Save("A.1.scc", Commands([] { return std::vector{Call("B")}; }));
         Touch(d.dir / "B.1.scc", "not a script");
         d.Rescan();
       },
       {},
       "F_Script B not loaded: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptsOnDisk d;
    c.files(d);
    EXPECT_TRUE(d.f.module.LoadAndRunScript("A"));
    EXPECT_EQ(d.f.log, c.log);
    ASSERT_EQ(d.f.fatals.size(), 1u);
    EXPECT_THAT(d.f.fatals[0], ::testing::StartsWith(c.fatal));
    EXPECT_FALSE(d.f.module.FRunning);
    EXPECT_THAT(d.f.module.FActiveCom, IsEmpty());
    EXPECT_EQ(d.f.script_ends, 0);
    // Nothing is left half-run: the next start begins afresh and fails the same way.
    d.f.log.clear();
    d.f.module.ExecuteScript();
    EXPECT_EQ(d.f.log, c.log);
    EXPECT_EQ(d.f.fatals.size(), 2u);
  }
}

// S0 is the first open script, and S1 to S15 log a start line each, which makes 16 open scripts
// and 15 lines. The call of S16 is refused, so the run ends long before S20 could ask for S21,
// which doesn't exist.
TEST(ScriptRunSubScript, CallsNestDeeperThanTheBoundEndTheRun) {
  ScriptsOnDisk d;
  // S0 calls S1 calls ... S20, all different scripts.
  for (int i = 0; i <= 20; ++i) {
    const std::string next = "S" + std::to_string(i + 1);
    d.Save("S" + std::to_string(i) + ".1.scc", Commands([next] { return std::vector{Call(next)}; }));
  }
  EXPECT_TRUE(d.f.module.LoadAndRunScript("S0"));
  ASSERT_EQ(d.f.fatals.size(), 1u);
  EXPECT_THAT(d.f.fatals[0], HasSubstr("nested deeper than 16 scripts"));
  EXPECT_EQ(d.f.log.size(), static_cast<size_t>(MAXSUBSCRIPTDEPTH - 1));
  EXPECT_FALSE(d.f.module.FRunning);
}

// Twelve levels that double, F0 to F11, would load 2 + 4 + ... + 4096 = 8190 scripts. With F12 the
// chain is 13 scripts deep and stays under the nesting bound of 16, so the count per run is what
// has to stop it.
TEST(ScriptRunSubScript, FanOutIsBoundedPerRun) {
  ScriptsOnDisk d;
  // Every level calls the next twice: 2 + 4 + ... loads, far beyond the bound.
  for (int i = 0; i < 12; ++i) {
    const std::string next = "F" + std::to_string(i + 1);
    d.Save("F" + std::to_string(i) + ".1.scc",
           Commands([next] { return std::vector{Call(next), Call(next)}; }));
  }
  d.Save("F12.1.scc", Commands([] { return std::vector{Remark("leaf")}; }));
  EXPECT_TRUE(d.f.module.LoadAndRunScript("F0"));
  ASSERT_EQ(d.f.fatals.size(), 1u);
  EXPECT_THAT(d.f.fatals[0], HasSubstr("beyond 256 sub-scripts in one run"));
}

// Here the top script itself can't be had, so the result is false, unlike a failed call inside a
// running script. Broken is in the list, which goes by file names, and fails at loading; Nope
// fails at the lookup.
TEST(ScriptRunByName, UnresolvedOrUnreadableNameLeavesTheModuleIdle) {
  ScriptsOnDisk d;
  Touch(d.dir / "Broken.1.scc", "garbage");
  d.Rescan();
  EXPECT_FALSE(d.f.module.LoadAndRunScript("Nope"));
  EXPECT_FALSE(d.f.module.LoadAndRunScript("Broken"));
  ASSERT_EQ(d.f.fatals.size(), 2u);
  EXPECT_EQ(d.f.fatals[0], "Script FILE NON AVAILABLE! (Nope)");
  EXPECT_THAT(d.f.fatals[1], ::testing::StartsWith("Script Broken not loaded: "));
  EXPECT_FALSE(d.f.module.FRunning);
  EXPECT_EQ(d.f.script_ends, 0);
}

// ---------------------------------------------------------------------------------------------
// "F_Exec Script"

// The message loop's queue of posted calls, run by hand.
class CallQueue {
 public:
  void Attach(TModule& module) {
    module.FPostQueuedCall = [this](std::function<void()> call) { calls_.push_back(std::move(call)); };
  }
  size_t Pending() const { return calls_.size(); }
  // One turn of the loop: the calls posted so far, not those they post in turn.
  void RunAll() {
    std::vector<std::function<void()>> calls;
    // Swapping empties the member first. Calls posted while the loop runs land there for the next
    // turn and can't invalidate the vector being walked.
    calls.swap(calls_);
    for (auto& call : calls) call();
  }

 private:
  std::vector<std::function<void()>> calls_;
};

// Main: a1, F_Exec Script Other, a2; Sub: s1, F_Exec Script Other, s2; Other: o1; Third: t1.
class ExecScripts : public ScriptsOnDisk {
 public:
  ExecScripts() {
    Save("Main.1.scc", Commands([] { return std::vector{Remark("a1"), Exec("Other"), Remark("a2")}; }));
    Save("Caller.1.scc", Commands([] { return std::vector{Call("Sub"), Remark("c2")}; }));
    Save("Sub.1.scc", Commands([] { return std::vector{Remark("s1"), Exec("Other"), Remark("s2")}; }));
    Save("Other.1.scc", Commands([] { return std::vector{Remark("o1")}; }));
    Save("Third.1.scc", Commands([] { return std::vector{Remark("t1")}; }));
    queue.Attach(f.module);
  }
  CallQueue queue;
};

// F_Exec Script notes the replacement and posts a call, since the command is still on the stack of
// the script that is to be freed. Until the queue runs, the module counts as running. The one
// script end belongs to Other: Main was replaced, not finished. The tick at the end must find
// nothing left to do.
TEST(ScriptRunExec, ReplacesTheScriptAfterTheCallStackUnwinds) {
  ExecScripts d;
  EXPECT_TRUE(d.f.module.LoadAndRunScript("Main"));
  // The old script stops at the command; nothing after it runs.
  EXPECT_THAT(d.f.log, ElementsAre("a1", "F_Exec Script Other"));
  EXPECT_TRUE(d.f.module.HasPendingReplacement());
  EXPECT_TRUE(d.f.module.FRunning);
  EXPECT_EQ(d.queue.Pending(), 1u);
  d.queue.RunAll();
  EXPECT_THAT(d.f.log, ElementsAre("a1", "F_Exec Script Other", "o1"));
  EXPECT_EQ(d.f.module.FScript->GetName(), "Other");
  EXPECT_EQ(d.f.script_ends, 1);
  EXPECT_FALSE(d.f.module.HasPendingReplacement());
  d.f.Tick();
  EXPECT_EQ(d.f.script_ends, 1);
}

// The log has no finished line for Sub and neither s2 nor c2: the calling levels are dropped with
// the script, not returned to.
TEST(ScriptRunExec, FromASubScriptReplacesTheWholeRun) {
  ExecScripts d;
  EXPECT_TRUE(d.f.module.LoadAndRunScript("Caller"));
  d.queue.RunAll();
  EXPECT_THAT(d.f.log, ElementsAre("F_Script Start Sub", "s1", "F_Exec Script Other", "o1"));
  EXPECT_EQ(d.f.script_ends, 1);
}

// The tick carries out the replacement, so the posted call comes too late and has to find nothing
// pending; otherwise o1 would appear twice.
TEST(ScriptRunExec, ATickBeforeTheQueuedCallReplacesOnce) {
  ExecScripts d;
  d.f.module.LoadAndRunScript("Main");
  d.f.Tick();
  d.queue.RunAll();
  d.f.Tick();
  EXPECT_THAT(d.f.log, ElementsAre("a1", "F_Exec Script Other", "o1"));
  EXPECT_EQ(d.f.script_ends, 1);
}

// The request is kept in the module, not just in the posted call, which is why Process can act on
// it when nobody takes posts.
TEST(ScriptRunExec, WithoutAPosterTheNextTickReplaces) {
  ExecScripts d;
  d.f.module.FPostQueuedCall = nullptr;
  EXPECT_TRUE(d.f.module.LoadAndRunScript("Main"));
  EXPECT_THAT(d.f.log, ElementsAre("a1", "F_Exec Script Other"));
  d.f.Tick();
  EXPECT_THAT(d.f.log, ElementsAre("a1", "F_Exec Script Other", "o1"));
  EXPECT_EQ(d.f.script_ends, 1);
}

// The abort doesn't take the posted call back out of the queue. It still runs afterwards and must
// do nothing, so Main stays loaded and no end is reported.
TEST(ScriptRunExec, AbortCancelsThePendingReplacement) {
  ExecScripts d;
  d.f.module.LoadAndRunScript("Main");
  d.f.module.AbortScript();
  EXPECT_FALSE(d.f.module.HasPendingReplacement());
  d.queue.RunAll();
  d.f.Tick();
  EXPECT_THAT(d.f.log, ElementsAre("a1", "F_Exec Script Other"));
  EXPECT_EQ(d.f.module.FScript->GetName(), "Main");
  EXPECT_FALSE(d.f.module.FRunning);
  EXPECT_EQ(d.f.script_ends, 0);
}

// Third starts and ends inside the second LoadAndRunScript, while Main still waits to be replaced.
// The call left in the queue belongs to the cancelled request and must not bring in Other.
TEST(ScriptRunExec, ASecondRunByNameCancelsThePendingReplacement) {
  ExecScripts d;
  d.f.module.LoadAndRunScript("Main");
  EXPECT_TRUE(d.f.module.LoadAndRunScript("Third"));
  d.queue.RunAll();
  d.f.Tick();
  EXPECT_THAT(d.f.log, ElementsAre("a1", "F_Exec Script Other", "t1"));
  EXPECT_EQ(d.f.module.FScript->GetName(), "Third");
  EXPECT_EQ(d.f.script_ends, 1);
}

TEST(ScriptRunExec, DestroyingTheModuleCancelsThePendingReplacement) {
  ExecScripts d;
  // Declared outside the block so that the posted call outlives the module that posted it.
  CallQueue queue;
  ManualClock clock;
  {
    auto module = std::make_unique<TModule>(test::EngineRegistry(), clock);
    module->NewPackDriver(1);
    d.scripts.AttachTo(*module);
    queue.Attach(*module);
    std::vector<std::string> log;
    module->FOnModuleLogCom = [&](TModule*, TBaseCommand*, const std::string& t) {
      log.push_back(StripTime(t));
    };
    EXPECT_TRUE(module->LoadAndRunScript("Main"));
    EXPECT_THAT(log, ElementsAre("a1", "F_Exec Script Other"));
    EXPECT_TRUE(module->HasPendingReplacement());
  }
  // Destroying the module leaves the call in the queue; it's up to the call itself to notice that
  // its module is gone.
  EXPECT_EQ(queue.Pending(), 1u);
  queue.RunAll();  // must not reach the destroyed module
}

// The command is logged although its name resolves to nothing, and the fatal text is the same as
// the one LoadAndRunScript gives for an unknown name. The old script isn't resumed: b2 doesn't run
// and no end is reported.
TEST(ScriptRunExec, UnresolvedNameEndsInTheFatalPath) {
  ExecScripts d;
  d.Save("Bad.1.scc", Commands([] { return std::vector{Remark("b1"), Exec("Nope"), Remark("b2")}; }));
  d.f.module.LoadAndRunScript("Bad");
  d.queue.RunAll();
  EXPECT_THAT(d.f.log, ElementsAre("b1", "F_Exec Script Nope"));
  EXPECT_THAT(d.f.fatals, ElementsAre("Script FILE NON AVAILABLE! (Nope)"));
  EXPECT_FALSE(d.f.module.FRunning);
  EXPECT_EQ(d.f.script_ends, 0);
}

TEST(ScriptRunExec, ScriptCanReplaceItselfRepeatedly) {
  // "Loop" runs itself again through "F_Exec Script": each round frees the previous script
  // only after the command that asked for it has returned.
  ExecScripts d;
  d.Save("Loop.1.scc", Commands([] { return std::vector{Remark("round"), Exec("Loop")}; }));
  d.f.module.LoadAndRunScript("Loop");
  // The first run makes one round and each of the three turns makes one more, 4 in all. A turn
  // can't go on without end, since the call posted by a round waits for the next turn, which
  // leaves 1 pending after the loop.
  for (int i = 0; i < 3; ++i) d.queue.RunAll();
  EXPECT_EQ(std::count(d.f.log.begin(), d.f.log.end(), "round"), 4);
  EXPECT_EQ(d.queue.Pending(), 1u);
  EXPECT_TRUE(d.f.module.HasPendingReplacement());
  d.f.module.AbortScript();
  EXPECT_FALSE(d.f.module.HasPendingReplacement());
  d.queue.RunAll();
  EXPECT_EQ(std::count(d.f.log.begin(), d.f.log.end(), "round"), 4);
  EXPECT_EQ(d.f.script_ends, 0);
}

}  // namespace
}  // namespace lumet::test
