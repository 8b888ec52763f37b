// The module: the script runner, the processing pass, Refs, the catalogue, aborts, and outside
// hooks that end, abort or free the command that called them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace lumet::test {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;

// Calls a sub-script the way the sub-script command does: the runner continues with the first
// command of `sub`.
class TCallCommand : public TBaseCommand {
 public:
  // The sub-script is only borrowed. The tests own it through a unique_ptr, and it has to stay
  // alive until the run has come back from it.
  TCallCommand(std::string name, TModule* module, TCommScript* sub)
      : TBaseCommand(std::move(name), module, nullptr), sub_(sub) {}
  void DoExecute() override {
    TBaseCommand::DoExecute();
    LogCom(FName + " Start");
    // The runner steps on from the index of the command that just ended, so -1 makes command 0 of
    // the script set below the next one to run.
    FModule->FRunIdx = -1;
    FModule->FRunningScript = sub_;
    // Ending comes last, because it is what lets the runner go on. By then both the index and the
    // running script must already point into the sub-script.
    DoCommandTerminated();
  }

 private:
  TCommScript* sub_;
};

// Polls through ProcessLoop; the test decides what a poll does.
class TLoopCommand : public TBaseCommand {
 public:
  using TBaseCommand::TBaseCommand;
  void DoExecute() override {
    TBaseCommand::DoExecute();
    // No call to DoCommandTerminated here: the command stays active with status CS_LOOP, and later
    // passes poll it until something ends it.
    FComStatus = CS_LOOP;
  }
  void ProcessLoop() override {
    // Counted before the hook runs, so the poll is on record whatever the hook does to this or
    // other commands.
    ++polls;
    if (on_poll) on_poll(*this);
  }
  std::function<void(TLoopCommand&)> on_poll;
  int polls = 0;
};

// ---------------------------------------------------------------------------------------------
// Runner

TEST(EngineRunner, ConcurrentCommandRunsAgainAfterEveryStep) {
  // C is the second of four commands and the only concurrent one. It runs once in its own place
  // and then again after B and after D, but not after A, which comes before it.
  EngineFixture f;
  std::vector<std::string> trace;
  f.Add<TLocalCommand>("A", &f.module, &trace);
  f.Add<TLocalCommand>("C", &f.module, &trace)->FConcurrent = true;
  f.Add<TLocalCommand>("B", &f.module, &trace);
  f.Add<TLocalCommand>("D", &f.module, &trace);
  std::vector<std::string> events;
  f.module.FOnCommandStarting = [&](TBaseCommand* c) { events.push_back("start " + c->FName); };
  f.module.FOnCommandTerminated = [&](TBaseCommand* c) { events.push_back("end " + c->FName); };
  f.module.FOnScriptEnd = [&](TModule*) { events.push_back("script end"); };

  // No tick is needed: these commands end inside their own execution, so the whole script has run
  // when ExecuteScript returns.
  f.module.ExecuteScript();
  EXPECT_THAT(trace, ElementsAre("A", "C", "B", "C", "D", "C"));
  // A repeated run of C raises the same start and end events as its first one, and the script end
  // is reported only after the last repeat.
  EXPECT_THAT(events, ElementsAre("start A", "end A", "start C", "end C", "start B", "end B",
                                  "start C", "end C", "start D", "end D", "start C", "end C",
                                  "script end"));
  EXPECT_FALSE(f.module.FRunning);
  EXPECT_THAT(f.module.FActiveCom, IsEmpty());

  // A new start begins afresh.
  trace.clear();
  f.module.ExecuteScript();
  EXPECT_THAT(trace, ElementsAre("A", "C", "B", "C", "D", "C"));
}

TEST(EngineRunner, DisabledCommandIsSkippedAndCountsAsExecuted) {
  EngineFixture f;
  std::vector<std::string> trace;
  f.Add<TLocalCommand>("A", &f.module, &trace);
  auto* x = f.Add<TRequestCommand>("X", &f.module, f.driver);
  x->FEnabled = false;
  f.Add<TLocalCommand>("B", &f.module, &trace);
  f.module.ExecuteScript();
  EXPECT_THAT(trace, ElementsAre("A", "B"));
  // FExecuted does not prove that a command did its work: a skipped command has it set too, so
  // that the script can pass it by. That nothing was done shows in the empty frame list.
  EXPECT_TRUE(x->FExecuted);
  EXPECT_TRUE(f.frames.empty());
  EXPECT_EQ(f.script_ends, 1);
}

TEST(EngineRunner, RequestsRunOneAtATimeOnTheirAnswers) {
  EngineFixture f;
  std::vector<std::string> trace;
  f.Add<TLocalCommand>("L1", &f.module, &trace);
  auto* a = f.Add<TRequestCommand>("A", &f.module, f.driver);
  f.Add<TLocalCommand>("L2", &f.module, &trace);
  auto* b = f.Add<TRequestCommand>("B", &f.module, f.driver);
  // ExecuteScript runs L1, sends A's request and returns while A waits. L2 must not run yet,
  // although it is a local command and needs no answer.
  f.module.ExecuteScript();
  EXPECT_THAT(trace, ElementsAre("L1"));
  EXPECT_THAT(f.module.FActiveCom, ElementsAre(a));
  // The answer ends A, and the runner goes on inside this same call: L2 runs and B's request goes
  // out, without any Process pass in between.
  f.Deliver(f.Answer(f.LastRef()));
  EXPECT_THAT(trace, ElementsAre("L1", "L2"));
  EXPECT_THAT(f.module.FActiveCom, ElementsAre(b));
  EXPECT_EQ(f.driver->FStatus, PK_IDLE) << "the receiver is reset for the next answer";
  // LastRef now gives B's ref, since B sent the latest frame. The script ends on this answer, with
  // exactly one frame per request.
  f.Deliver(f.Answer(f.LastRef()));
  EXPECT_EQ(f.script_ends, 1);
  ASSERT_EQ(f.frames.size(), 2u);
}

// If the end of each command started the next one from inside itself, the stack would grow with
// every command and a long script would exhaust it. The runner must therefore return to one loop
// between commands.
TEST(EngineRunner, HundredThousandLocalCommandsRunWithoutNesting) {
  EngineFixture f;
  constexpr int kCount = 100000;
  struct Depth {
    // The start values are reversed on purpose, so the first run sets both bounds whatever address
    // it sees.
    uintptr_t lowest = UINTPTR_MAX, highest = 0;
    int runs = 0;
  } depth;
  class TDepthCommand : public TBaseCommand {
   public:
    TDepthCommand(TModule* m, Depth* d) : TBaseCommand("F_Remark", m), d_(d) {}
    void DoExecute() override {
      TBaseCommand::DoExecute();
      // Address of this function's own stack frame. It is the same for every run only if the
      // runner calls each command from the same depth; a single extra nested call would move it.
      const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
      d_->lowest = std::min(d_->lowest, frame);
      d_->highest = std::max(d_->highest, frame);
      ++d_->runs;
      DoCommandTerminated();
    }

   private:
    Depth* d_;
  };
  for (int i = 0; i < kCount; ++i) f.Add<TDepthCommand>(&f.module, &depth);
  f.module.ExecuteScript();
  EXPECT_EQ(depth.runs, kCount);
  EXPECT_EQ(f.script_ends, 1);
  // Every command ran at the same stack depth.
  EXPECT_EQ(depth.highest - depth.lowest, 0u);
}

TEST(EngineRunner, SubScriptsReturnLevelByLevel) {
  EngineFixture f;
  std::vector<std::string> trace;
  // The scripts are declared after the fixture, so they are destroyed before the module that their
  // commands point to.
  auto sub = std::make_unique<TCommScript>();
  auto sub2 = std::make_unique<TCommScript>();
  // Folder, revision and extension are dropped for the log: this file name shows up below as
  // "sub", and "sub2.1.sccw" as "sub2".
  sub->SetFileName("scripts/sub.2.scc");
  sub2->SetFileName("sub2.1.sccw");
  f.Add<TLocalCommand>("A", &f.module, &trace);
  auto* s = f.Add<TCallCommand>("S", &f.module, sub.get());
  f.Add<TLocalCommand>("D", &f.module, &trace);
  f.AddTo<TLocalCommand>(sub.get(), "B", &f.module, &trace);
  auto* s2 = f.AddTo<TCallCommand>(sub.get(), "S2", &f.module, sub2.get());
  f.AddTo<TLocalCommand>(sub.get(), "C", &f.module, &trace);
  f.AddTo<TLocalCommand>(sub2.get(), "E", &f.module, &trace);
  // These two links are the way back from a sub-script: the script to return to, and the command
  // in it that made the call, after which the run continues. Each level needs its own pair.
  sub->FParentScript = f.module.FScript;
  sub->FCommand = s;
  sub2->FParentScript = sub.get();
  sub2->FCommand = s2;

  f.module.ExecuteScript();
  EXPECT_THAT(trace, ElementsAre("A", "B", "E", "C", "D"));
  std::vector<std::string> lines;
  // Drops the prefix in front of the first space. For a line without a space, find returns npos,
  // and npos + 1 wraps to 0, which keeps the whole line.
  for (const auto& l : f.com_log) lines.push_back(l.substr(l.find(' ') + 1));
  // A calling command logs its finish only when its sub-script is done, so the inner "S2" line
  // comes before the outer "S" line.
  EXPECT_THAT(lines, ElementsAre("S Start", "S2 Start", "S2 sub2 finished", "S sub finished"));
  EXPECT_EQ(f.script_ends, 1);
}

// Each call is the last command of its script and the innermost script is empty. When that one
// ends, there is nothing left to run on any level, so the runner must climb from "Nothing" through
// "Home" and "Park" to the main script in one go, logging each finish on the way.
TEST(EngineRunner, SubScriptsEndingTheirCallersClimbSeveralLevelsAtOnce) {
  EngineFixture f;
  std::vector<std::string> trace;
  auto sub = std::make_unique<TCommScript>();
  auto sub2 = std::make_unique<TCommScript>();
  auto empty = std::make_unique<TCommScript>();
  sub->SetFileName("Park.3.scc");
  sub2->SetFileName("Home.1.scc");
  empty->SetFileName("Nothing.1.scc");
  f.Add<TLocalCommand>("A", &f.module, &trace);
  auto* s = f.Add<TCallCommand>("S", &f.module, sub.get());
  f.AddTo<TLocalCommand>(sub.get(), "B", &f.module, &trace);
  auto* s2 = f.AddTo<TCallCommand>(sub.get(), "S2", &f.module, sub2.get());
  auto* s3 = f.AddTo<TCallCommand>(sub2.get(), "S3", &f.module, empty.get());
  sub->FParentScript = f.module.FScript;
  sub->FCommand = s;
  sub2->FParentScript = sub.get();
  sub2->FCommand = s2;
  empty->FParentScript = sub2.get();
  empty->FCommand = s3;

  f.module.ExecuteScript();
  EXPECT_THAT(trace, ElementsAre("A", "B"));
  std::vector<std::string> lines;
  for (const auto& l : f.com_log) lines.push_back(l.substr(l.find(' ') + 1));
  EXPECT_THAT(lines, ElementsAre("S Start", "S2 Start", "S3 Start", "S3 Nothing finished",
                                 "S2 Home finished", "S Park finished"));
  EXPECT_EQ(f.script_ends, 1);
  // After the climb the module points at its main script again, so a new start would not begin
  // inside a sub-script.
  EXPECT_EQ(f.module.FRunningScript, f.module.FScript);
}

TEST(EngineRunner, HooksThatStopTheRunAreObeyed) {
  EngineFixture f;
  std::vector<std::string> trace;
  f.Add<TLocalCommand>("A", &f.module, &trace);
  f.Add<TLocalCommand>("B", &f.module, &trace);
  // The abort comes from inside the runner, after B was chosen but before its body runs. The
  // runner has to look at its state again after the hook, or B would still appear in the trace.
  f.module.FOnCommandStarting = [&](TBaseCommand* c) {
    if (c->FName == "B") f.module.AbortScript();
  };
  f.module.ExecuteScript();
  EXPECT_THAT(trace, ElementsAre("A"));
  EXPECT_FALSE(f.module.FRunning);

  // A script end handler that starts the script again is served after the end.
  trace.clear();
  // Without this the second run would be aborted at B as well.
  f.module.FOnCommandStarting = nullptr;
  int restarts = 0;
  f.module.FOnScriptEnd = [&](TModule* m) {
    // Only the first end restarts the script; a restart on every end would never finish.
    if (restarts++ == 0) m->ExecuteScript();
  };
  f.module.ExecuteScript();
  EXPECT_THAT(trace, ElementsAre("A", "B", "A", "B"));
}

// ---------------------------------------------------------------------------------------------
// The processing pass

TEST(EngineProcess, IdleIsTouchedOnlyWhileSomethingRuns) {
  EngineFixture f;
  bool idle = true;
  // With nothing running the flag keeps the value the caller gave it. Process never sets it to
  // true itself here, so a caller can share one flag between several modules.
  f.module.Process(idle);
  EXPECT_TRUE(idle);
  // The wait is still pending at the next pass, which is what makes the module count as busy.
  f.Add<TWaitCommand>("W", &f.module, 1000);
  f.module.ExecuteScript();
  f.module.Process(idle);
  EXPECT_FALSE(idle);
}

TEST(EngineProcess, OnlyCommandsActiveAtTheStartOfThePassAndStillActive) {
  EngineFixture f;
  f.Add<TWaitCommand>("W", &f.module, 200);
  auto* next = f.Add<TLoopCommand>("N", &f.module);
  f.module.ExecuteScript();
  f.Tick();  // W ends and N starts within the pass
  EXPECT_EQ(next->FComStatus, CS_LOOP);
  EXPECT_EQ(next->polls, 0);
  f.Tick();
  EXPECT_EQ(next->polls, 1);

  // One command of the pass ends another, then frees a third: neither is touched.
  EngineFixture g;
  auto* x = g.Add<TLoopCommand>("X", &g.module);
  auto* y = g.Add<TLoopCommand>("Y", &g.module);
  auto* z = g.Add<TLoopCommand>("Z", &g.module);
  // The commands are made active by hand. Run as a script, X would loop without ending, and Y and
  // Z would never start.
  for (auto* c : {x, y, z}) {
    g.module.FActiveCom.push_back(c);
    c->Execute();
  }
  // X is polled first and changes the list that the pass is walking. Y is still allocated but no
  // longer active, while Z no longer exists, so the pass may not even read Z's status before
  // checking that it is still listed.
  x->on_poll = [&](TLoopCommand&) {
    y->AbortCommand();
    g.module.FScript->Remove(z);
  };
  g.Tick();
  EXPECT_EQ(x->polls, 1);
  EXPECT_EQ(y->polls, 0);
  EXPECT_THAT(g.module.FActiveCom, ElementsAre(x));
}

// ---------------------------------------------------------------------------------------------
// Refs, catalogue, drivers

TEST(EngineRefs, FirstIsTwoThenTheyCycleOneTo253) {
  EngineFixture f;
  std::vector<int> refs;
  // 255 calls go once round the cycle of 253 and two steps further. The first ref is 2, index 251
  // gives 253, index 252 wraps to 1 and index 253 is 2 again. The values 0, 254 and 255 do not
  // occur.
  for (int i = 0; i < 255; ++i) refs.push_back(f.module.GetNewRef());
  EXPECT_EQ(refs[0], 2);
  EXPECT_EQ(refs[251], 253);
  EXPECT_EQ(refs[252], 1);
  EXPECT_EQ(refs[253], 2);
  EXPECT_EQ(*std::max_element(refs.begin(), refs.end()), 253);
  EXPECT_EQ(*std::min_element(refs.begin(), refs.end()), 1);
}

TEST(EngineCatalogue, OrderedByNameAndFoundIgnoringCase) {
  EngineFixture f;
  TCommandList& list = f.module.FCommands;
  for (const char* n : {"X_Acceleration Set", "X_Acceleration Get", "a_lower", "F_Do"}) {
    list.Insert(new TBaseCommand(n, &f.module));
  }
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list.Command(i)->FName);
  // The order is by character value, so "a_lower" comes after the names with capitals. Ignoring
  // case it would come first, so a lookup that ignores case cannot simply rely on this order.
  EXPECT_THAT(names, ElementsAre("F_Do", "X_Acceleration Get", "X_Acceleration Set", "a_lower"));

  TBaseCommand* got = list.GetCommand("x_acceleration get");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->FName, "X_Acceleration Get");
  EXPECT_EQ(list.GetCommand("X_ACCELERATION SET")->FName, "X_Acceleration Set");
  // The whole name has to match; the common start of two entries finds neither.
  EXPECT_EQ(list.GetCommand("X_Acceleration"), nullptr);

  // An equal name goes before the existing one, and is the one found.
  auto* second = new TBaseCommand("F_Do", &f.module);
  EXPECT_EQ(list.Insert(second), 0);
  EXPECT_EQ(list.GetCommand("f_do"), second);
}

TEST(EngineModule, DriversTakeTheModuleAddress) {
  ManualClock clock;
  // Built without the fixture so that the module's own defaults are visible. The last used ref
  // starts at 1, which is why the first one given out is 2.
  TModule m(test::EngineRegistry(), clock);
  EXPECT_EQ(m.FModuleID, 'M');
  EXPECT_EQ(m.FLastRefUsed, 1);
  EXPECT_EQ(m.FScript->FFileName, "NewScript.1.scc");
  TPackDriver* d1 = m.NewPackDriver(1);
  TPackDriver* d5 = m.NewPackDriver(5);
  // The change has to reach drivers that already exist, since each keeps its own copy of the
  // sender.
  m.SetModuleID('T');
  EXPECT_EQ(d1->FSender, 'T');
  EXPECT_EQ(d5->FSender, 'T');
  EXPECT_EQ(m.FindPackDriver(5), d5);
  EXPECT_EQ(m.FindPackDriver(2), nullptr);
  EXPECT_EQ(m.PackDriverCount(), 2);
}

// The name is the part after the last slash or backslash and before the revision number.
// "a.b.12.scc" gives "a.b", because only the last two parts are cut off. Without a revision the
// name is empty, and a dot in a folder name does not count. The work flag follows from the "sccw"
// ending.
TEST(EngineScript, NamesFromFileNames) {
  struct {
    const char* file;
    const char* name;
    bool work;
  } const cases[] = {
      {"Park.3.scc", "Park", false},         {"scripts/Park.3.sccw", "Park", true},
      {"C:\\lumet\\a.b.12.scc", "a.b", false}, {"NoRevision.scc", "", false},
      {"NewScript.1.scc", "NewScript", false}, {"dir.x/plain", "", false},
  };
  for (const auto& c : cases) {
    TCommScript s;
    s.SetFileName(c.file);
    EXPECT_EQ(s.GetName(), c.name) << c.file;
    EXPECT_EQ(s.FWorkScript, c.work) << c.file;
  }
}

// ---------------------------------------------------------------------------------------------
// Aborts and late answers

TEST(EngineAbort, LateAnswerAfterAnAbortReachesNobody) {
  EngineFixture f;
  auto* a = f.Add<TRequestCommand>("A", &f.module, f.driver);
  f.module.ExecuteScript();
  // Built while the request is open, so it carries the very ref the command waits for. Only the
  // abort can be the reason that it is not accepted.
  const std::string late = f.Answer(f.LastRef());
  f.module.AbortScript();
  EXPECT_FALSE(a->FBusy);
  // An abort must clear both the owner and the callback. A callback left in place would bring the
  // answer to a command that has stopped waiting.
  EXPECT_EQ(f.driver->FEventsOwner, nullptr);
  EXPECT_FALSE(f.driver->FOnPacketReceived);
  f.Deliver(late);
  EXPECT_EQ(a->answers, 0);
  EXPECT_FALSE(a->FExecuted);

  // Once the command is freed the same answer still crashes nothing.
  f.module.NewScript();
  f.driver->InitPackMng();
  f.Deliver(late);
  f.Tick();
  EXPECT_THAT(f.module.FLogErrors, IsEmpty());
}

TEST(EngineAbort, ReplacingTheRunningScriptStopsItFirst) {
  EngineFixture f;
  f.Add<TRequestCommand>("A", &f.module, f.driver);
  f.module.ExecuteScript();
  const std::string late = f.Answer(f.LastRef());
  // The old script goes away together with its waiting command. The run has to stop first, or the
  // active list and the driver would keep pointers to a freed command, which the late answer and
  // the tick below would follow.
  f.module.SetScript(new TCommScript);
  EXPECT_FALSE(f.module.FRunning);
  EXPECT_THAT(f.module.FActiveCom, IsEmpty());
  f.Deliver(late);
  f.Tick();
  EXPECT_EQ(f.frames.size(), 1u);
}

TEST(EngineAbort, DestroyedCommandUnbindsTheDriverOnlyFromItself) {
  EngineFixture f;
  // A prototype and a script command share the driver.
  auto* proto = new TRequestCommand("A", &f.module, f.driver);
  // Prototype and script command use one driver, but only one can own its events. Starting the
  // script hands the driver to the script command.
  f.module.CommInit(proto);
  f.module.FCommands.Insert(proto);
  auto* a = f.Add<TRequestCommand>("A", &f.module, f.driver);
  f.module.ExecuteScript();
  ASSERT_EQ(f.driver->FEventsOwner, a);
  // Destroys the prototype. Its clean-up may unbind the driver only if it is itself the owner;
  // clearing it regardless would leave the waiting command without its answer.
  f.module.FCommands.FreeAll();
  EXPECT_EQ(f.driver->FEventsOwner, a);
  f.Deliver(f.Answer(f.LastRef()));
  EXPECT_TRUE(a->FExecuted) << "the answer still reaches the waiting command";

  // The waiting command itself dies: the driver leads nowhere afterwards.
  auto* b = f.Add<TRequestCommand>("B", &f.module, f.driver);
  // The script run is over at this point, so B is made active and started by hand.
  f.module.FActiveCom.push_back(b);
  b->Execute();
  const std::string late = f.Answer(f.LastRef());
  // B is freed while its request is open. Both callbacks and the entry in the active list have to
  // go with it.
  f.module.FScript->Remove(b);
  EXPECT_FALSE(f.driver->FOnPacketReceived);
  EXPECT_FALSE(f.driver->FOnChecksumError);
  EXPECT_THAT(f.module.FActiveCom, IsEmpty());
  f.Deliver(late);
}

// ---------------------------------------------------------------------------------------------
// Outside code called by the engine may end, abort or free the command

TEST(EngineHooks, TimeOutHookThatLetsTheAnswerInStopsTheResend) {
  EngineFixture f;
  auto* a = f.Add<TRequestCommand>("A", &f.module, f.driver);
  auto* b = f.Add<TRequestCommand>("B", &f.module, f.driver);
  // The answer to A was pending when the time-out came; the hook lets it in.
  f.module.on_timeout = [&](TBaseCommand* c) {
    // Byte 2 of a frame is its ref, and frames[0] is A's request. Delivering here ends A and
    // starts B while the time-out of A is still being handled, so on return the driver already
    // belongs to B and a re-send of A would take it away.
    if (c == a) f.Deliver(f.Answer(static_cast<uint8_t>(f.frames[0][2])));
  };
  f.module.ExecuteScript();
  f.Tick();
  EXPECT_TRUE(a->FExecuted);
  EXPECT_THAT(f.module.FLogErrors, IsEmpty()) << "no time-out line for an answered request";
  ASSERT_EQ(f.frames.size(), 2u) << "A is not sent again";
  EXPECT_EQ(f.driver->FEventsOwner, b);
  f.Deliver(f.Answer(f.LastRef()));
  EXPECT_TRUE(b->FExecuted) << "B's answer goes to B";
  EXPECT_EQ(a->answers, 1);
  EXPECT_EQ(f.script_ends, 1);
}

TEST(EngineHooks, TimeOutHookThatResendsItselfIsNotDoubled) {
  EngineFixture f;
  auto* a = f.Add<TRequestCommand>("A", &f.module, f.driver);
  // The hook sends the request again on its own. The engine must notice this and skip its own
  // retry: two frames in all, not three, with no error line and no retry counted.
  f.module.on_timeout = [&](TBaseCommand* c) { c->DoExecute(); };
  f.module.ExecuteScript();
  f.Tick();
  EXPECT_EQ(f.frames.size(), 2u);
  EXPECT_THAT(f.module.FLogErrors, IsEmpty());
  EXPECT_EQ(a->FRetryCount, 0);
}

// Error handlers that stop or replace the script in the middle of a retry.
struct THandlerCase {
  const char* name;
  bool checksum;  // the checksum path, else the answer time-out
  bool replace;   // free the script (and the command), else abort it
};

// GoogleTest finds this printer through the namespace of its argument, so it has to stay in the
// same namespace as the struct.
void PrintTo(const THandlerCase& c, std::ostream* os) { *os << c.name; }

class EngineHandlers : public ::testing::TestWithParam<THandlerCase> {};

TEST_P(EngineHandlers, ErrorHandlerEndingTheRunStopsTheRetry) {
  const THandlerCase& c = GetParam();
  EngineFixture f;
  f.Add<TRequestCommand>("A", &f.module, f.driver);
  // The handler runs in the middle of the retry. With replace set it frees the command whose
  // time-out or checksum error is being handled, so nothing of that command may be used once the
  // handler returns.
  f.module.FErrOccurred = [&](TPackDriver*, TErrType, const std::string&) {
    if (c.replace) {
      f.module.NewScript();
    } else {
      f.module.AbortScript();
    }
  };
  f.module.ExecuteScript();
  const std::string answer = f.Answer(f.LastRef());
  if (c.checksum) {
    std::string bad = answer;
    // Flipping one bit in the last byte is enough to make the checksum fail, while the rest of the
    // packet, its ref included, stays right.
    bad.back() = static_cast<char>(bad.back() ^ 1);
    f.Deliver(bad);
  } else {
    f.Tick();
  }
  EXPECT_EQ(f.frames.size(), 1u) << "no re-send";
  EXPECT_EQ(f.module.FLogErrors.size(), 1u);
  EXPECT_FALSE(f.module.FRunning);
  EXPECT_EQ(f.driver->FEventsOwner, nullptr);
  // The intact answer and one more pass show that neither the driver nor the module still holds on
  // to the ended request.
  f.Deliver(answer);
  f.Tick();
  EXPECT_EQ(f.frames.size(), 1u);
}

// GoogleTest builds test names from the last argument, so the case names may contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, EngineHandlers,
                         ::testing::Values(THandlerCase{"TimeOutAbort", false, false},
                                           THandlerCase{"TimeOutReplace", false, true},
                                           THandlerCase{"ChecksumAbort", true, false},
                                           THandlerCase{"ChecksumReplace", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EngineHooks, FatalHandlerThatFreesTheCommand) {
  EngineFixture f;
  f.Add<TRequestCommand>("A", &f.module, f.driver);
  int fatal = 0;
  f.module.FFatalErrOccurred = [&](TPackDriver*, TErrType, const std::string&) {
    ++fatal;
    f.module.NewScript();
  };
  f.module.ExecuteScript();
  // Nothing is answered, so the ticks use up the retries until the fatal handler frees the
  // command. It must be called just once, even if ticks remain after that.
  for (int i = 0; i < 17; ++i) f.Tick();
  EXPECT_EQ(fatal, 1);
  EXPECT_FALSE(f.module.FRunning);
  EXPECT_THAT(f.ErrorTexts().back(), EndsWith(" <- Fatal"));
}

}  // namespace
}  // namespace lumet::test
