// Flow control: loops, counted blocks, conditional blocks, remarks, waits and script
// replacement, as ordinary commands that move the module's run index. Nothing here is sent;
// command and sub-command bytes are "-".
//
// Two families carry the same commands as distinct classes with their own type codes: the
// machine family (TCom_Do, TCom_Delay, ...) and the host family (TCom_Prn_Do, TCom_Prn_Delay,
// ...). The behaviour lives once, in the helpers and templates below; the classes only name
// their family.
//
// Jumps: every search works on the module's running script (a sub-script while one runs) and
// FRunIdx, the index of the command being executed. A command that jumps to index j sets
// FRunIdx := j and terminates; the runner goes on with the command at j + 1.
//
// Pairing rules:
//   loop closer (nesting count)  backwards; a closer of the family adds 1, the family's "F_Do"
//                                matches at depth 0, else subtracts 1
//   loop closer (nearest)        backwards to the nearest "F_Do" of the family
//   "F_Repeat End"               backwards; "F_Repeat End" adds 1, "F_Repeat" matches at
//                                depth <= 0, else subtracts 1
//   conditional opener           forwards; an opener adds 1, "F_IF_End" matches at depth 0,
//                                else subtracts 1
// A command without its partner ends the script through the fatal path with ET_SYNTAX.
#pragma once

#include <cstdint>
#include <string>

#include "engine/com_to_head.h"
#include "engine/com_to_printer.h"
#include "engine/command.h"
#include "engine/declared_param.h"
#include "engine/mod_param.h"

namespace lumet {

class TCommScript;

constexpr uint8_t FLOWCONTROLBYTE = '-';
constexpr int32_t MINREPETITIONS = 1;
constexpr int32_t MAXREPETITIONS = 1000;
constexpr int32_t MINDELAYMS = 1;
constexpr int32_t MAXDELAYMS = 100000;

// The syntax texts, after the command's name.
inline constexpr const char* SYNTAX_MACHINE_DO_UNTIL = " Wrong nested Do-Until...";
inline constexpr const char* SYNTAX_HOST_DO_UNTIL = " Incorrectly nested Do-Until...";
inline constexpr const char* SYNTAX_REPEAT = " Wrong Repeat-RepeatEnd";
inline constexpr const char* SYNTAX_IF = " Wrong nested If-EndIf";

// ---------------------------------------------------------------------------------------------
// Searches over a script; `from` is the index of the searching command. -1 when nothing pairs.

namespace flow {

// Backwards from from - 1; commands of `closerBase` (or descending from it) nest, commands of
// `doClass` open.
int FindLoopStart(const TCommScript* script, int from, const TClassInfo& doClass,
                  const TClassInfo& closerBase);
// Backwards from from - 1 to the nearest command of `doClass`, without counting.
int FindNearestLoopStart(const TCommScript* script, int from, const TClassInfo& doClass);
// The "F_Repeat" that a "F_Repeat End" at `from` closes.
int FindRepeatStart(const TCommScript* script, int from);
// The "F_IF_End" that closes the conditional opener at `from`.
int FindIfEnd(const TCommScript* script, int from);

// The script and index the command runs at (nil / -1 without a module).
TCommScript* RunningScript(const TBaseCommand& command);
int RunIndex(const TBaseCommand& command);
// Moves the module's run index; the runner continues after `index`.
void JumpTo(TBaseCommand& command, int index);

// Logs through the command's log event; true when the command is still alive and active
// afterwards (the log hook may stop the script or free the command).
bool LogStillActive(TBaseCommand& command, const std::string& text);

}  // namespace flow

// ---------------------------------------------------------------------------------------------
// Loop closers and conditional openers (never streamed on their own)

// The loop closers of a family. Members decide their condition and then call LoopDecision with
// the index FindLoopStart (or FindNearestLoopStart) gave them. `Family` names the family's
// "F_Do" (DoClass), the closer class whose descendants nest (CloserClass) and the family's
// syntax text (DoUntilSyntax).
template <class Family>
class TLoopCloser : public TBaseCommand {
 public:
  using TBaseCommand::TBaseCommand;

 protected:
  // The matching "F_Do", counting nested closers of this family; -1 when none.
  int FindLoopStart() const {
    return flow::FindLoopStart(flow::RunningScript(*this), flow::RunIndex(*this),
                               Family::DoClass(), Family::CloserClass());
  }
  // The nearest preceding "F_Do", no count; -1 when none.
  int FindNearestLoopStart() const {
    return flow::FindNearestLoopStart(flow::RunningScript(*this), flow::RunIndex(*this),
                                      Family::DoClass());
  }
  // Not met: back to the loop start (the body runs again); met: on after the closer. Then the
  // command terminates.
  void LoopDecision(int loopStart, bool conditionMet) {
    if (!conditionMet) flow::JumpTo(*this, loopStart);
    DoCommandTerminated();
  }
  // FName + the family's syntax text through the fatal path; the command is aborted.
  void SyntaxError() { FatalError(ET_SYNTAX, FName + Family::DoUntilSyntax); }
};

struct TMachineFlow {
  static const TClassInfo& DoClass();
  static const TClassInfo& CloserClass();
  static constexpr const char* DoUntilSyntax = SYNTAX_MACHINE_DO_UNTIL;
};

struct THostFlow {
  static const TClassInfo& DoClass();
  static const TClassInfo& CloserClass();
  static constexpr const char* DoUntilSyntax = SYNTAX_HOST_DO_UNTIL;
};

// The machine family's loop closers: "F_Do" is TCom_Do.
class TCom_Do_Until : public TLoopCloser<TMachineFlow> {
  LUMET_CLASS(TCom_Do_Until)
 public:
  explicit TCom_Do_Until(std::string name = {}, TModule* module = nullptr,
                         TPackDriver* driver = nullptr)
      : TLoopCloser(std::move(name), module, driver) {}
};

// The host family's loop closers: "F_Do" is TCom_Prn_Do.
class TCom_Prn_Do_Until : public TLoopCloser<THostFlow> {
  LUMET_CLASS(TCom_Prn_Do_Until)
 public:
  explicit TCom_Prn_Do_Until(std::string name = {}, TModule* module = nullptr,
                             TPackDriver* driver = nullptr)
      : TLoopCloser(std::move(name), module, driver) {}
};

// The conditional openers of the machine family. A member evaluates its condition and calls
// ConditionResult.
class TCom_IF_Value_Direct : public TComToHead {
  LUMET_CLASS(TCom_IF_Value_Direct)
 public:
  explicit TCom_IF_Value_Direct(std::string name = {}, TModule* module = nullptr,
                                TPackDriver* driver = nullptr);

 protected:
  // True: log GetDisplayName + " ->True do instructions" and terminate (the block runs).
  // False: SkipInstructions.
  void ConditionResult(bool holds);
  // Jumps to the matching "F_IF_End" and terminates; SyntaxError when there is none.
  void SkipInstructions();
  // FName + " Wrong nested If-EndIf" through the fatal path; the command is aborted.
  void SyntaxError();
};

// ---------------------------------------------------------------------------------------------
// Shared behaviour of the two families, written once. `Base` is the family's base class.

// "F_Do": marks the loop start. Record: the command record only.
template <class Base>
class TLoopStartCommand : public Base {
 public:
  explicit TLoopStartCommand(std::string name, TModule* module, TPackDriver* driver);
  void DoExecute() override;
};

// "F_Remark": a comment.
template <class Base>
class TRemarkCommand : public Base {
 public:
  explicit TRemarkCommand(std::string name, TModule* module, TPackDriver* driver);
  void DoExecute() override;
  // The remark, or FName when it is empty.
  std::string GetDisplayName() override;

  TParam<TModParamString> FRemark{this, "Remark", "Remark", PT_REMARK};
};

// "F_Delay": waits its "mSec" value through the engine's delay state.
template <class Base>
class TDelayCommand : public Base {
 public:
  explicit TDelayCommand(std::string name, TModule* module, TPackDriver* driver);
  void Execute() override;
  void DoExecute() override;
  void OnPacketReceived(TPackDriver* driver, const TPacket& packet) override;
  // FName + " - Delay " + value + " mSec".
  std::string GetDisplayName() override;
  // Edits are clamped to 1..100000.
  void ValueModified(TBaseModPar* parameter) override;

  TParam<TModParamInt> FDelay{this, "Delay", "mSec", PT_DELAY};
};

// ---------------------------------------------------------------------------------------------
// Machine family

class TCom_Do : public TLoopStartCommand<TBaseCommand> {
  LUMET_CLASS(TCom_Do)
 public:
  explicit TCom_Do(std::string name = "F_Do", TModule* module = nullptr,
                   TPackDriver* driver = nullptr);
};

// "F_Repeat": opens a block that runs "times" (1..1000) times. FRepCount, the passes
// completed, is not stored.
class TCom_Repeat : public TBaseCommand {
  LUMET_CLASS(TCom_Repeat)
 public:
  explicit TCom_Repeat(std::string name = "F_Repeat", TModule* module = nullptr,
                       TPackDriver* driver = nullptr);
  void DoExecute() override;
  // FName + " " + value + " times".
  std::string GetDisplayName() override;
  // Edits are clamped to 1..1000.
  void ValueModified(TBaseModPar* parameter) override;
  // A loaded block starts its count afresh.
  void Load(TObjectStream& stream) override;

  TParam<TModParamInt> FRepetitions{this, "Repetitions", "times", PT_REPEAT};
  int32_t FRepCount = 0;
};

// "F_Repeat End": closes the block of the matching "F_Repeat".
class TCom_RepeatEnd : public TBaseCommand {
  LUMET_CLASS(TCom_RepeatEnd)
 public:
  explicit TCom_RepeatEnd(std::string name = "F_Repeat End", TModule* module = nullptr,
                          TPackDriver* driver = nullptr);
  void DoExecute() override;
};

// "F_IF_End": closes a conditional block; executing it only terminates it.
class TCom_IF_End : public TComToHead {
  LUMET_CLASS(TCom_IF_End)
 public:
  explicit TCom_IF_End(std::string name = "F_IF_End", TModule* module = nullptr,
                       TPackDriver* driver = nullptr);
  void Execute() override;
};

class TCom_Remark : public TRemarkCommand<TBaseCommand> {
  LUMET_CLASS(TCom_Remark)
 public:
  explicit TCom_Remark(std::string name = "F_Remark", TModule* module = nullptr,
                       TPackDriver* driver = nullptr);
};

class TCom_Delay : public TDelayCommand<TBaseCommand> {
  LUMET_CLASS(TCom_Delay)
 public:
  explicit TCom_Delay(std::string name = "F_Delay", TModule* module = nullptr,
                      TPackDriver* driver = nullptr);
};

// "F_Exec Script": replaces the running script by the one named in "Script Name". The command
// ends without advancing the old script; the module loads and starts the new one once the
// current call stack has unwound (TModule::ReplaceRunningScript).
class TCom_ExecScript : public TBaseCommand {
  LUMET_CLASS(TCom_ExecScript)
 public:
  explicit TCom_ExecScript(std::string name = "F_Exec Script", TModule* module = nullptr,
                           TPackDriver* driver = nullptr);
  void DoExecute() override;
  // FName + " " + script name.
  std::string GetDisplayName() override;

  TParam<TModParamString> FScriptName{this, "ScriptName", "Script Name", PT_EXECSCRIPT};
};

// ---------------------------------------------------------------------------------------------
// Host family

class TCom_Prn_Do : public TLoopStartCommand<TBaseCommand> {
  LUMET_CLASS(TCom_Prn_Do)
 public:
  explicit TCom_Prn_Do(std::string name = "F_Do", TModule* module = nullptr,
                       TPackDriver* driver = nullptr);
};

class TCom_Prn_Remark : public TRemarkCommand<TBaseCommand> {
  LUMET_CLASS(TCom_Prn_Remark)
 public:
  explicit TCom_Prn_Remark(std::string name = "F_Remark", TModule* module = nullptr,
                           TPackDriver* driver = nullptr);
};

class TCom_Prn_Delay : public TDelayCommand<TComToPrinter> {
  LUMET_CLASS(TCom_Prn_Delay)
 public:
  explicit TCom_Prn_Delay(std::string name = "F_Delay", TModule* module = nullptr,
                          TPackDriver* driver = nullptr);
};

// ---------------------------------------------------------------------------------------------
// Indentation

// The indentation pass over a script: sets FIndentation (two blanks per level) and
// FNestingError of every command; true when any indentation changed. Names are compared
// case-sensitively: "F_Do", "F_Repeat", "F_Do_Next Line" open; names containing "F_IF_End"
// close an "F_IF..." opener; other names containing "F_IF" open; names containing "F_Do " or
// "F_Repeat " close. A closer at level 0 and the innermost unclosed loop opener are marked.
bool IndentCommands(TCommScript& script);

}  // namespace lumet
