// Flow control: loops of both families with both searches, repeat blocks, conditional blocks,
// remarks, delays, the syntax errors and the indentation pass.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"

namespace lumet::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// ---------------------------------------------------------------------------------------------
// Loops

TEST(FlowControlLoop, ClosesTheLoopUntilTheConditionHolds) {
  EngineFixture f;
  f.Add(new TCom_Do());
  f.Remark("A");
  // Each execution takes one answer from the front of the list. Two times false and then true give
  // three passes of "A".
  f.Add(new TTestDoUntil("F_Do until X stops", {false, false, true}));
  f.Remark("after");
  // These commands all end as soon as they run, so the whole script finishes inside this call and
  // no ticks are needed.
  f.module.ExecuteScript();
  EXPECT_THAT(f.log, ElementsAre("F_Do", "A", "F_Do until X stops again", "A",
                                 "F_Do until X stops again", "A", "F_Do until X stops met",
                                 "after"));
  EXPECT_EQ(f.script_ends, 1);
  EXPECT_THAT(f.fatals, IsEmpty());
}

TEST(FlowControlLoop, NestedLoopsPairInnerWithInner) {
  EngineFixture f;
  f.Add(new TCom_Do());
  f.Add(new TCom_Do());
  f.Remark("B");
  // The answers last across outer passes. The first outer pass uses false and true, so "B" runs
  // twice; the second uses the remaining true, so "B" runs once.
  f.Add(new TTestDoUntil("F_Do until inner", {false, true, true}));
  f.Add(new TTestDoUntil("F_Do until outer", {false, true}));
  f.module.ExecuteScript();
  // The outer closer jumps to the first "F_Do"; the runner goes on after it, so the inner
  // "F_Do" starts the next pass.
  EXPECT_THAT(f.log, ElementsAre("F_Do", "F_Do", "B", "F_Do until inner again", "B",
                                 "F_Do until inner met", "F_Do until outer again", "F_Do", "B",
                                 "F_Do until inner met", "F_Do until outer met"));
  EXPECT_EQ(f.script_ends, 1);
}

TEST(FlowControlLoop, HostFamilyLoopsWithItsOwnDo) {
  EngineFixture f;
  // The host opener logs the same "F_Do" as the machine one. The two differ by type, not by their
  // text in the log.
  f.Add(new TCom_Prn_Do());
  f.PrnRemark("A");
  f.Add(new TTestPrnDoUntil("F_Do until_printer_ready", {false, true}));
  f.module.ExecuteScript();
  EXPECT_THAT(f.log, ElementsAre("F_Do", "A", "F_Do until_printer_ready again", "A",
                                 "F_Do until_printer_ready met"));
  EXPECT_EQ(f.script_ends, 1);
}

TEST(FlowControlLoop, NearestSearchTakesTheClosestDoWithoutCounting) {
  // [Do, A, Do, B, inner closer, C, closer]: counting pairs the last closer with the first
  // "F_Do", the nearest search with the second.
  for (const bool nearest : {false, true}) {
    SCOPED_TRACE(nearest ? "nearest" : "counting");
    EngineFixture f;
    f.Add(new TCom_Prn_Do());
    f.PrnRemark("A");
    f.Add(new TCom_Prn_Do());
    f.PrnRemark("B");
    // The inner loop is met each time. Both searches run it twice, once before and once after the
    // jump of the last closer, so it needs two answers.
    f.Add(new TTestPrnDoUntil("F_Do until inner", {true, true}));
    f.PrnRemark("C");
    // The closer is at index 6. Counting backwards, the inner closer at 4 claims the "F_Do" at 2,
    // which leaves the one at 0. The nearest search stops at 2 whatever lies between.
    f.Add(new TTestPrnDoUntil("F_Do until transfer", {false, true}, nearest));
    f.module.ExecuteScript();
    std::vector<std::string> expected = {"F_Do", "A", "F_Do", "B", "F_Do until inner met", "C",
                                         "F_Do until transfer again"};
    // A jump to index 0 goes on at "A" and passes the second "F_Do" again. A jump to index 2 goes
    // on directly at "B".
    if (!nearest) expected.insert(expected.end(), {"A", "F_Do"});
    expected.insert(expected.end(), {"B", "F_Do until inner met", "C", "F_Do until transfer met"});
    EXPECT_THAT(f.log, ElementsAreArray(expected));
    EXPECT_EQ(f.script_ends, 1);
  }
}

TEST(FlowControlLoop, LoopInsideASubScriptJumpsWithinIt) {
  EngineFixture f;
  f.Remark("main");
  auto* call = f.Add(new TCom_Script("F_Script", nullptr, nullptr, "Sub"));
  auto* sub = new TCommScript();
  sub->SetFileName("Sub.1.scc");
  f.Add(new TCom_Do(), sub);
  f.Remark("S", sub);
  f.Add(new TTestDoUntil("F_Do until test", {false, true}), sub);
  // The sub-script needs both links: the script it returns to and the command that called it. That
  // command logs the "finished" line once the sub-script has ended.
  sub->FParentScript = f.module.FScript;
  sub->FCommand = call;
  call->SetScript(sub);
  // ExecuteScript would reload the sub-script by name; run the linked one directly.
  f.module.FRunningScript = f.module.FScript;
  // The runner advances before it executes, so -1 makes "main" at index 0 the first command.
  f.module.FRunIdx = -1;
  f.module.FRunning = true;
  f.module.ProcessScript();
  // The loop start has index 0 in the sub-script, the same index as "main" in the outer one. A
  // jump applied to the outer script would go on at the call and log "F_Script Start Sub" a second
  // time.
  EXPECT_THAT(f.log, ElementsAre("main", "F_Script Start Sub", "F_Do", "S",
                                 "F_Do until test again", "S", "F_Do until test met",
                                 "F_Script Sub finished"));
  EXPECT_EQ(f.script_ends, 1);
}

// ---------------------------------------------------------------------------------------------
// Syntax errors: every text, through the fatal path

TEST(FlowControlSyntax, EveryUnpairedCommandEndsTheScriptWithItsText) {
  // build adds only the faulty part. The loop below puts "before" ahead of it and "after" behind
  // it, so text must be the only fatal line and "after" must never run.
  struct Case {
    const char* what;
    std::function<void(EngineFixture&)> build;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"machine closer without F_Do",
       [](EngineFixture& f) {
         f.Remark("A");
         f.Add(new TTestDoUntil("F_Do until X stops"));
       },
       "F_Do until X stops Wrong nested Do-Until..."},
      {"machine closer as first command",
       [](EngineFixture& f) { f.Add(new TTestDoUntil("F_Do until Y stops")); },
       "F_Do until Y stops Wrong nested Do-Until..."},
      {"machine closer over a host F_Do",
       [](EngineFixture& f) {
         // The machine search has to pass over this opener although its name is also "F_Do",
         // because each family pairs only with its own.
         f.Add(new TCom_Prn_Do());
         f.Add(new TTestDoUntil("F_Do until X stops"));
       },
       "F_Do until X stops Wrong nested Do-Until..."},
      {"host closer without F_Do",
       [](EngineFixture& f) {
         f.PrnRemark("A");
         f.Add(new TTestPrnDoUntil("F_Do until_printer_ready"));
       },
       "F_Do until_printer_ready Incorrectly nested Do-Until..."},
      {"host closer over a machine F_Do",
       [](EngineFixture& f) {
         f.Add(new TCom_Do());
         // The empty answer list would mean that the condition is met, but the search for the
         // start comes first and fails, so no decision is made. The nearest search must respect
         // the family as well.
         f.Add(new TTestPrnDoUntil("F_Do until end transfer file data", {}, true));
       },
       "F_Do until end transfer file data Incorrectly nested Do-Until..."},
      {"host closer whose F_Do another closer took",
       [](EngineFixture& f) {
         // With no answers given, "F_Do until a" is met at once and the script reaches "F_Do until
         // b". Counting back from there, the first closer uses up the only "F_Do" and nothing is
         // left.
         f.Add(new TCom_Prn_Do());
         f.Add(new TTestPrnDoUntil("F_Do until a"));
         f.Add(new TTestPrnDoUntil("F_Do until b"));
       },
       "F_Do until b Incorrectly nested Do-Until..."},
      {"repeat end without repeat",
       [](EngineFixture& f) {
         f.Remark("A");
         f.Add(new TCom_RepeatEnd());
       },
       "F_Repeat End Wrong Repeat-RepeatEnd"},
      {"repeat end as first command",
       [](EngineFixture& f) { f.Add(new TCom_RepeatEnd()); },
       "F_Repeat End Wrong Repeat-RepeatEnd"},
      {"false IF without IF_End",
       [](EngineFixture& f) {
         // A false condition has to look ahead for its end to know where to go on. Here the search
         // runs off the end of the script.
         f.Add(new TTestIf(false));
         f.Remark("B");
       },
       "F_IF_Test Wrong nested If-EndIf"},
      {"false IF as last command",
       [](EngineFixture& f) {
         f.Remark("A");
         f.Add(new TTestIf(false));
       },
       "F_IF_Test Wrong nested If-EndIf"},
      {"false IF whose IF_End closes an inner IF",
       [](EngineFixture& f) {
         // Looking ahead, the inner IF raises the depth and the single IF_End only brings it back,
         // so the outer IF stays open. The inner one never executes, because the error comes from
         // the first command.
         f.Add(new TTestIf(false));
         f.Add(new TTestIf(true, "F_IF_Inner"));
         f.Add(new TCom_IF_End());
       },
       "F_IF_Test Wrong nested If-EndIf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineFixture f;
    f.Remark("before");
    c.build(f);
    f.Remark("after");
    f.module.ExecuteScript();
    // One fatal line is expected, not several: the error must stop the run at once. The same text
    // also goes to the module's error list with " <- Fatal" appended.
    EXPECT_THAT(f.fatals, ElementsAre(c.text));
    EXPECT_THAT(f.fatal_types, ElementsAre(ET_SYNTAX));
    EXPECT_THAT(f.ErrorTexts(), ElementsAre(std::string(c.text) + " <- Fatal"));
    EXPECT_FALSE(f.module.FRunning);
    EXPECT_THAT(f.module.FActiveCom, IsEmpty());
    // The script-end callback belongs to a normal end. A script stopped by a fatal error must not
    // report one.
    EXPECT_EQ(f.script_ends, 0);
    EXPECT_TRUE(std::find(f.log.begin(), f.log.end(), "after") == f.log.end())
        << "the script must stop at the faulty command";
  }
}

// ---------------------------------------------------------------------------------------------
// Repeat blocks

TEST(FlowControlRepeat, RunsTheBodyTimesAndLogsEveryPass) {
  struct Case {
    int32_t times;
    int bodies;
  };
  // Counts of 0 and -4 still give one pass, so a body is never skipped because of its count.
  for (const Case c : {Case{1, 1}, Case{3, 3}, Case{0, 1}, Case{-4, 1}}) {
    SCOPED_TRACE(c.times);
    EngineFixture f;
    auto* rep = f.Add(new TCom_Repeat());
    rep->FRepetitions->SetParamValue(c.times);  // as a file may hold it, without the edit clamp
    f.Remark("B");
    f.Add(new TCom_RepeatEnd());
    f.module.ExecuteScript();
    std::vector<std::string> expected;
    // The opener logs its pass number every time, unlike "F_Do", which is logged once because its
    // loop goes on after it. The end command logs only when the last pass is done.
    for (int i = 1; i <= c.bodies; ++i) {
      expected.push_back("F_Repeat " + std::to_string(i));
      expected.push_back("B");
    }
    expected.push_back("F_Repeat End Loop complete");
    EXPECT_THAT(f.log, ElementsAreArray(expected));
    EXPECT_EQ(f.script_ends, 1);
  }
}

TEST(FlowControlRepeat, NestedBlocksPairInnerWithInnerAndRestartTheInnerCount) {
  EngineFixture f;
  f.Add(new TCom_Repeat())->FRepetitions->SetParamValue(2);
  f.Add(new TCom_Repeat())->FRepetitions->SetParamValue(3);
  f.Remark("B");
  f.Add(new TCom_RepeatEnd());
  f.Remark("C");
  f.Add(new TCom_RepeatEnd());
  f.module.ExecuteScript();
  // This is one complete inner block, followed by "C". It appears unchanged in both outer passes,
  // so the inner count has to start again at 1. In total "B" runs 2 x 3 = 6 times and "C" twice.
  const std::vector<std::string> pass = {"F_Repeat 1", "B", "F_Repeat 2", "B", "F_Repeat 3",
                                         "B", "F_Repeat End Loop complete", "C"};
  std::vector<std::string> expected = {"F_Repeat 1"};
  expected.insert(expected.end(), pass.begin(), pass.end());
  expected.push_back("F_Repeat 2");
  expected.insert(expected.end(), pass.begin(), pass.end());
  expected.push_back("F_Repeat End Loop complete");
  EXPECT_THAT(f.log, ElementsAreArray(expected));
  EXPECT_EQ(f.script_ends, 1);
}

TEST(FlowControlRepeat, EditsAreClampedAndShown) {
  struct Case {
    int32_t set;
    int32_t repeat;
    int32_t delay;
  };
  // Repetitions are held within 1 to 1000 and delays within 1 to 100000. For example, 5000 becomes
  // 1000 repetitions but stays a delay of 5000, while 200000 is cut to 1000 and 100000.
  const Case cases[] = {{0, 1, 1},          {-7, 1, 1},       {1, 1, 1},
                        {1000, 1000, 1000}, {5000, 1000, 5000}, {100000, 1000, 100000},
                        {200000, 1000, 100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    int modified = 0;
    TCom_Repeat rep;
    TCom_Delay delay;
    TCom_Prn_Delay host_delay;
    for (TBaseCommand* cmd : {static_cast<TBaseCommand*>(&rep), static_cast<TBaseCommand*>(&delay),
                              static_cast<TBaseCommand*>(&host_delay)}) {
      // All three commands share one counter. Each edit must notify exactly once, so a second
      // notification caused by the clamp would push the total above 3.
      cmd->FOnCommandModified = [&](TBaseCommand*) { ++modified; };
    }
    rep.FRepetitions->SetValue(c.set);
    delay.FDelay->SetValue(c.set);
    host_delay.FDelay->SetValue(c.set);
    EXPECT_EQ(rep.FRepetitions->GetParamValue(), c.repeat);
    EXPECT_EQ(delay.FDelay->GetParamValue(), c.delay);
    EXPECT_EQ(host_delay.FDelay->GetParamValue(), c.delay);
    EXPECT_EQ(modified, 3) << "the clamp comes before the usual notification";
    // The displayed name has to carry the clamped value, not the one that was entered.
    EXPECT_EQ(rep.GetDisplayName(), "F_Repeat " + std::to_string(c.repeat) + " times");
    EXPECT_EQ(host_delay.GetDisplayName(), "F_Delay - Delay " + std::to_string(c.delay) + " mSec");
  }
}

// ---------------------------------------------------------------------------------------------
// Conditional blocks

TEST(FlowControlIf, TrueConditionRunsTheBlock) {
  EngineFixture f;
  f.Add(new TTestIf(true));
  f.Remark("B");
  f.Add(new TCom_IF_End());
  f.Remark("C");
  f.module.ExecuteScript();
  // "F_IF_End" ends without a line of its own.
  EXPECT_THAT(f.log, ElementsAre("F_IF_Test ->True do instructions", "B", "C"));
  EXPECT_EQ(f.script_ends, 1);
}

TEST(FlowControlIf, FalseConditionOverANestedBlockGoesOnAfterItsOwnEnd) {
  EngineFixture f;
  // Searching ahead from index 0, the inner IF at 2 is closed by the end at 4, so the end at 6 is
  // the match and the script goes on at "E". Without counting, "D" would run too.
  f.Add(new TTestIf(false));
  f.Remark("B");
  f.Add(new TTestIf(true, "F_IF_Inner"));
  f.Remark("C");
  f.Add(new TCom_IF_End());
  f.Remark("D");
  f.Add(new TCom_IF_End());
  f.Remark("E");
  f.module.ExecuteScript();
  EXPECT_THAT(f.log, ElementsAre("F_IF_Test ->False skip instructions", "E"));
  EXPECT_EQ(f.script_ends, 1);
}

TEST(FlowControlIf, IfEndIsAMachineCommandWithoutAnythingToSend) {
  TCom_IF_End end;
  EXPECT_EQ(end.FDestination, 'T');
  EXPECT_EQ(end.FCommandID, '-');
  EXPECT_EQ(end.FSubComID, '-');
  // Commands to the host side carry 'M', which sets them apart from the 'T' of the machine command
  // above.
  EXPECT_EQ(TComToPrinter().FDestination, 'M');
  EXPECT_EQ(TCom_Prn_Delay().FDestination, 'M');
}

// ---------------------------------------------------------------------------------------------
// Remarks and delays

TEST(FlowControlRemark, ShowsAndLogsTheTextOrItsName) {
  EngineFixture f;
  // An empty text falls back to the command's name, both in the log and in the display name.
  // Remarks of the two families behave alike here.
  f.Remark("");
  f.Remark("Move to home");
  f.PrnRemark("");
  f.module.ExecuteScript();
  EXPECT_THAT(f.log, ElementsAre("F_Remark", "Move to home", "F_Remark"));
  EXPECT_EQ(f.module.FScript->Command(0)->GetDisplayName(), "F_Remark");
  EXPECT_EQ(f.module.FScript->Command(1)->GetDisplayName(), "Move to home");
}

TEST(FlowControlDelay, WaitsItsValueRoundedUpToTheTick) {
  for (const bool host : {false, true}) {
    SCOPED_TRACE(host ? "host" : "machine");
    EngineFixture f;
    TBaseCommand* delay = nullptr;
    if (host) {
      // The two delays are unrelated variables, so the base pointer keeps whichever was made for
      // the checks of FBusy and FExecuted. The script holds the command, so the pointer remains
      // usable after the run.
      auto* d = f.Add(new TCom_Prn_Delay("F_Delay", nullptr, f.driver));
      d->FDelay->SetValue(500);
      delay = d;
    } else {
      auto* d = f.Add(new TCom_Delay());
      d->FDelay->SetValue(500);
      delay = d;
    }
    f.Remark("after");
    // Returns while the delay is still pending. Up to here only its start line is logged, and the
    // rest of the script depends on the ticks.
    f.module.ExecuteScript();
    EXPECT_THAT(f.log, ElementsAre("F_Delay Delay 500 mSec"));
    // The delay is checked only on a tick. At 400 ms the 500 ms are not over, so it ends on the
    // third tick, at 600 ms.
    f.Tick();  // 200
    f.Tick();  // 400
    EXPECT_EQ(f.script_ends, 0);
    EXPECT_TRUE(delay->FBusy);
    f.Tick();  // 600
    // The tick that ends the delay also runs "after" and finishes the script, so no further tick
    // is needed.
    EXPECT_EQ(f.script_ends, 1);
    EXPECT_THAT(f.log, ElementsAre("F_Delay Delay 500 mSec", "after"));
    EXPECT_TRUE(delay->FExecuted);
  }
}

// ---------------------------------------------------------------------------------------------
// Indentation

TEST(FlowControlIndent, MarksLevelsAndNestingErrors) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::string> indents;
    std::vector<bool> errors;
  };
  // An opener stays at the current level and what follows moves in by two spaces; a closer moves
  // back out before it is placed. A lone closer is marked and leaves the level at zero. In the
  // unclosed F_Do case the closer pairs with the second opener, so the first is marked and the
  // closer itself keeps two spaces.
  const std::vector<Case> cases = {
      {"loop",
       {"F_Do", "A", "F_Do until X stops"},
       {"", "  ", ""},
       {false, false, false}},
      {"nested blocks",
       {"F_Do", "F_Repeat", "B", "F_Repeat End", "F_IF_UV Lamp", "C", "F_IF_End",
        "F_Do until X stops"},
       {"", "  ", "    ", "  ", "  ", "    ", "  ", ""},
       {false, false, false, false, false, false, false, false}},
      {"next-line pair",
       {"F_Do_Next Line", "P_Print line", "F_Do until Next Line"},
       {"", "  ", ""},
       {false, false, false}},
      {"lone repeat end", {"F_Repeat End", "A"}, {"", ""}, {true, false}},
      {"lone IF_End", {"A", "F_IF_End"}, {"", ""}, {false, true}},
      {"unclosed F_Do",
       {"F_Do", "F_Do", "B", "F_Do until X stops"},
       {"", "  ", "    ", "  "},
       {true, false, false, false}},
      {"unclosed IF is not marked", {"F_IF_X_Position", "A"}, {"", "  "}, {false, false}},
      {"names are case-sensitive", {"f_do", "A"}, {"", ""}, {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineFixture f;
    // Plain base commands are enough because the pass goes by the names alone, not by the types.
    for (const auto& n : c.names) f.Add(new TBaseCommand(n));
    // A stale mark from an earlier pass is cleared.
    f.module.FScript->Command(0)->FNestingError = !c.errors[0];
    f.module.IndentScript();
    std::vector<std::string> indents;
    std::vector<bool> errors;
    for (int i = 0; i < f.module.FScript->Count(); ++i) {
      indents.push_back(f.module.FScript->Command(i)->FIndentation);
      errors.push_back(f.module.FScript->Command(i)->FNestingError);
    }
    EXPECT_EQ(indents, c.indents);
    EXPECT_EQ(errors, c.errors);
    // The return value tells whether the pass changed anything. A true result here would mean that
    // indentation does not settle.
    EXPECT_FALSE(f.module.IndentScript()) << "a second pass changes nothing";
  }
}

TEST(FlowControlIndent, ReportsChangesAndShowsTheIndentedName) {
  EngineFixture f;
  f.Add(new TCom_Do());
  auto* a = f.Remark("A");
  EXPECT_TRUE(f.module.IndentScript());
  EXPECT_EQ(a->GetIndentDisplayName(), "  A");
  // "A" now follows two open loops, so its indentation grows from two to four spaces. Missing
  // closers do not keep the commands after an opener from being indented.
  f.module.FScript->AtInsert(0, new TBaseCommand("F_Do"));
  EXPECT_TRUE(f.module.IndentScript());
  EXPECT_EQ(a->GetIndentDisplayName(), "    A");
}

}  // namespace
}  // namespace lumet::test
