/*
 * Implements script flow control by moving the module's run index. A block's closer or conditional
 * opener takes the running script and index, finds its partner by class with a depth count, stores
 * the partner's index and terminates. Logging can stop or free the command, so the execute methods
 * check LogStillActive before they go on. Loop start, remark and delay behaviour sits in templates
 * instantiated here for both families. The indentation pass at the end is independent of all this:
 * it pairs commands by name, not by class, and only sets display state.
 */
#include "engine/flow_control.h"

#include <algorithm>

#include "engine/comm_script.h"
#include "engine/module.h"
#include "engine/object_stream.h"

namespace lumet {

// ---------------------------------------------------------------------------------------------
// Searches

namespace flow {

namespace {

// The cast is unchecked, so a script may hold only TBaseCommand descendants.
const TBaseCommand* At(const TCommScript* script, int index) {
  return static_cast<const TBaseCommand*>(script->Get(index));
}

// The last index a backward scan from `from` - 1 may look at.
int LastBefore(const TCommScript* script, int from) {
  // Capping at Count() - 1 keeps the scan inside the script when `from` lies beyond its end. An
  // empty script, or `from` at 0 or below, gives a negative start and the search returns -1.
  return std::min(from - 1, script->Count() - 1);
}

}  // namespace

// With Do(0) Do(1) Until(2) Until(3) and `from` 3, the closer at 2 raises depth to 1, the Do at 1
// lowers it to 0, and index 0 is returned.
int FindLoopStart(const TCommScript* script, int from, const TClassInfo& doClass,
                  const TClassInfo& closerBase) {
  if (script == nullptr) return -1;
  int depth = 0;
  for (int i = LastBefore(script, from); i >= 0; --i) {
    const TBaseCommand* c = At(script, i);
    if (c->InheritsFrom(closerBase)) {
      ++depth;
    } else if (c->InheritsFrom(doClass)) {
      if (depth == 0) return i;
      --depth;
    }
  }
  return -1;
}

// Closers are ignored: in the sequence Do(0) Do(1) Until(2) Until(3), a search from 3 returns 1,
// not 0.
int FindNearestLoopStart(const TCommScript* script, int from, const TClassInfo& doClass) {
  if (script == nullptr) return -1;
  for (int i = LastBefore(script, from); i >= 0; --i) {
    if (At(script, i)->InheritsFrom(doClass)) return i;
  }
  return -1;
}

// Only repeat commands affect the depth; Do loops and conditional blocks in between are passed
// over.
int FindRepeatStart(const TCommScript* script, int from) {
  if (script == nullptr) return -1;
  int depth = 0;
  for (int i = LastBefore(script, from); i >= 0; --i) {
    const TBaseCommand* c = At(script, i);
    if (c->InheritsFrom(TCom_RepeatEnd::StaticClass())) {
      ++depth;
    } else if (c->InheritsFrom(TCom_Repeat::StaticClass())) {
      if (depth <= 0) return i;
      --depth;
    }
  }
  return -1;
}

// For IF(0) IF(1) End(2) End(3) and `from` 0, depth goes to 1, back to 0, and 3 is returned. A
// `from` of -1 scans from the first command; anything lower would start at a negative index.
int FindIfEnd(const TCommScript* script, int from) {
  if (script == nullptr || from < -1) return -1;
  int depth = 0;
  for (int i = from + 1; i < script->Count(); ++i) {
    const TBaseCommand* c = At(script, i);
    if (c->InheritsFrom(TCom_IF_Value_Direct::StaticClass())) {
      ++depth;
    } else if (c->InheritsFrom(TCom_IF_End::StaticClass())) {
      if (depth == 0) return i;
      --depth;
    }
  }
  return -1;
}

// Without a module this is null, which the searches answer with -1, so a command that needs a
// partner then takes its syntax error path.
TCommScript* RunningScript(const TBaseCommand& command) {
  return command.FModule != nullptr ? command.FModule->FRunningScript : nullptr;
}

int RunIndex(const TBaseCommand& command) {
  return command.FModule != nullptr ? command.FModule->FRunIdx : -1;
}

// The index is stored unchecked. Callers must rule out -1 first, because the runner would then go
// on at command 0.
void JumpTo(TBaseCommand& command, int index) {
  if (command.FModule != nullptr) command.FModule->FRunIdx = index;
}

bool LogStillActive(TBaseCommand& command, const std::string& text) {
  // A command run by the module's runner must still be listed as active; one executed on its
  // own only has to be alive.
  const bool wasActive = command.IsActive();
  // The guard must exist before the log call. Alive() is tested first in the result so that
  // IsActive() is not called on a freed command.
  TCommandGuard guard(&command);
  command.LogCom(text);
  return guard.Alive() && (command.IsActive() || !wasActive);
}

}  // namespace flow

// ---------------------------------------------------------------------------------------------
// Loop closers and conditional openers

LUMET_DEFINE_CLASS(TCom_Do_Until, TBaseCommand, 0)
LUMET_DEFINE_CLASS(TCom_Prn_Do_Until, TBaseCommand, 0)
LUMET_DEFINE_CLASS(TCom_IF_Value_Direct, TComToHead, 0)

const TClassInfo& TMachineFlow::DoClass() { return TCom_Do::StaticClass(); }
// Defined here because the header declares the command classes after the family structs, which
// TLoopCloser needs first.
const TClassInfo& TMachineFlow::CloserClass() { return TCom_Do_Until::StaticClass(); }
const TClassInfo& THostFlow::DoClass() { return TCom_Prn_Do::StaticClass(); }
const TClassInfo& THostFlow::CloserClass() { return TCom_Prn_Do_Until::StaticClass(); }

TCom_IF_Value_Direct::TCom_IF_Value_Direct(std::string name, TModule* module,
                                           TPackDriver* driver)
    : TComToHead(std::move(name), module, driver) {}

// When the condition holds the run index stays put, so the first command of the block comes next.
void TCom_IF_Value_Direct::ConditionResult(bool holds) {
  if (!holds) {
    SkipInstructions();
    return;
  }
  if (!flow::LogStillActive(*this, GetDisplayName() + " ->True do instructions")) return;
  DoCommandTerminated();
}

// With the opener at 2 and its "F_IF_End" at 6, the index becomes 6 and the runner goes on at 7;
// the end command itself is not executed on this path.
void TCom_IF_Value_Direct::SkipInstructions() {
  const int end = flow::FindIfEnd(flow::RunningScript(*this), flow::RunIndex(*this));
  if (end < 0) {
    SyntaxError();
    return;
  }
  // The jump comes before the log call, after which the command may no longer exist.
  flow::JumpTo(*this, end);
  if (!flow::LogStillActive(*this, GetDisplayName() + " ->False skip instructions")) return;
  DoCommandTerminated();
}

void TCom_IF_Value_Direct::SyntaxError() { FatalError(ET_SYNTAX, FName + SYNTAX_IF); }

// ---------------------------------------------------------------------------------------------
// Shared behaviour

namespace {

// Testing v <= 0 equals testing v < lo only while lo is 1, as both callers pass; a higher lower
// limit would need a different test. With limits 1 and 1000, 0 gives 1 and 5000 gives 1000.
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v <= 0 ? lo : std::min(v, hi); }

}  // namespace

template <class Base>
TLoopStartCommand<Base>::TLoopStartCommand(std::string name, TModule* module,
                                           TPackDriver* driver)
    : Base(std::move(name), module, driver) {
  // Base depends on the template parameter, so its members are found only through this->.
  this->FCommandID = FLOWCONTROLBYTE;
  this->FSubComID = FLOWCONTROLBYTE;
}

// Runs on entry to the loop, not on each pass: a closer jumps to this command's index and the
// runner resumes one past it.
template <class Base>
void TLoopStartCommand<Base>::DoExecute() {
  Base::DoExecute();
  if (!flow::LogStillActive(*this, this->FName)) return;
  this->DoCommandTerminated();
}

template <class Base>
TRemarkCommand<Base>::TRemarkCommand(std::string name, TModule* module, TPackDriver* driver)
    : Base(std::move(name), module, driver) {
  this->FCommandID = FLOWCONTROLBYTE;
  this->FSubComID = FLOWCONTROLBYTE;
}

// Logs the display name, so the remark's own text appears in the log.
template <class Base>
void TRemarkCommand<Base>::DoExecute() {
  Base::DoExecute();
  if (!flow::LogStillActive(*this, GetDisplayName())) return;
  this->DoCommandTerminated();
}

template <class Base>
std::string TRemarkCommand<Base>::GetDisplayName() {
  std::string text = FRemark->GetValue();
  return text.empty() ? this->FName : text;
}

template <class Base>
TDelayCommand<Base>::TDelayCommand(std::string name, TModule* module, TPackDriver* driver)
    : Base(std::move(name), module, driver) {
  this->FCommandID = FLOWCONTROLBYTE;
  this->FSubComID = FLOWCONTROLBYTE;
  FDelay->SetParamValue(100);
}

// The value is read again on each execution and must be in the delay fields before the wait
// starts, since StartDelayMode takes no argument.
template <class Base>
void TDelayCommand<Base>::Execute() {
  // The engine's delay state is the whole command: wait the value once, then end.
  this->FDelayToResendCom = FDelay->GetValue();
  this->FDelayTimeOut = 0;
  Base::Execute();
}

// Does not terminate the command itself; that is left to the delay state started in the last step.
template <class Base>
void TDelayCommand<Base>::DoExecute() {
  Base::DoExecute();
  const int32_t value = FDelay->GetValue();
  if (!flow::LogStillActive(*this, this->FName + " Delay " + std::to_string(value) + " mSec")) {
    return;
  }
  this->StartDelayMode();
}

// Deliberately empty: packets arriving during the wait are not passed to the base class and so
// cannot end the delay there.
template <class Base>
void TDelayCommand<Base>::OnPacketReceived(TPackDriver* driver, const TPacket& packet) {}

template <class Base>
std::string TDelayCommand<Base>::GetDisplayName() {
  const int32_t value = FDelay->GetValue();
  return this->FName + " - Delay " + std::to_string(value) + " mSec";
}

// The limit is applied before the base class is told, so it sees the corrected value: 0 becomes 1,
// 250000 becomes 100000.
template <class Base>
void TDelayCommand<Base>::ValueModified(TBaseModPar* parameter) {
  if (parameter != nullptr && parameter == FDelay.Param()) {
    FDelay->SetParamValue(Clamp(FDelay->GetParamValue(), MINDELAYMS, MAXDELAYMS));
  }
  Base::ValueModified(parameter);
}

// The template bodies exist only in this source file, so each base in use needs a line here. Delay
// has two because TCom_Prn_Delay builds on TComToPrinter.
template class TLoopStartCommand<TBaseCommand>;
template class TRemarkCommand<TBaseCommand>;
template class TDelayCommand<TBaseCommand>;
template class TDelayCommand<TComToPrinter>;

// ---------------------------------------------------------------------------------------------
// Machine family

LUMET_DEFINE_CLASS(TCom_Do, TBaseCommand, 14841)
LUMET_DEFINE_CLASS(TCom_Repeat, TBaseCommand, 14812)
LUMET_DEFINE_CLASS(TCom_RepeatEnd, TBaseCommand, 14813)
LUMET_DEFINE_CLASS(TCom_IF_End, TComToHead, 14976)
LUMET_DEFINE_CLASS(TCom_Remark, TBaseCommand, 14870)
LUMET_DEFINE_CLASS(TCom_Delay, TBaseCommand, 14836)
LUMET_DEFINE_CLASS(TCom_ExecScript, TBaseCommand, 14917)

TCom_Do::TCom_Do(std::string name, TModule* module, TPackDriver* driver)
    : TLoopStartCommand(std::move(name), module, driver) {}

TCom_Repeat::TCom_Repeat(std::string name, TModule* module, TPackDriver* driver)
    : TBaseCommand(std::move(name), module, driver) {
  FCommandID = FLOWCONTROLBYTE;
  FSubComID = FLOWCONTROLBYTE;
  FRepetitions->SetParamValue(1);
}

// "F_Repeat End" jumps to this index and the runner resumes after it, so this method does not run
// between passes and the count survives them. The logged 1 is the first pass.
void TCom_Repeat::DoExecute() {
  TBaseCommand::DoExecute();
  // Entering the block afresh, also from an outer loop, restarts the count.
  FRepCount = 0;
  if (!flow::LogStillActive(*this, FName + " 1")) return;
  DoCommandTerminated();
}

std::string TCom_Repeat::GetDisplayName() {
  const int32_t value = FRepetitions->GetValue();
  return FName + " " + std::to_string(value) + " times";
}

void TCom_Repeat::ValueModified(TBaseModPar* parameter) {
  if (parameter != nullptr && parameter == FRepetitions.Param()) {
    FRepetitions->SetParamValue(
        Clamp(FRepetitions->GetParamValue(), MINREPETITIONS, MAXREPETITIONS));
  }
  TBaseCommand::ValueModified(parameter);
}

void TCom_Repeat::Load(TObjectStream& stream) {
  TBaseCommand::Load(stream);
  FRepCount = 0;
}

TCom_RepeatEnd::TCom_RepeatEnd(std::string name, TModule* module, TPackDriver* driver)
    : TBaseCommand(std::move(name), module, driver) {
  FCommandID = FLOWCONTROLBYTE;
  FSubComID = FLOWCONTROLBYTE;
}

// With 3 repetitions, the first two arrivals raise the count to 1 and 2, jump back and log passes
// 2 and 3. The third finds 3 < 3 false, leaves the index alone and runs on.
void TCom_RepeatEnd::DoExecute() {
  // No inherited DoExecute: nothing is sent and no wait starts.
  TCommScript* script = flow::RunningScript(*this);
  const int start = flow::FindRepeatStart(script, flow::RunIndex(*this));
  if (start < 0) {
    FatalError(ET_SYNTAX, FName + SYNTAX_REPEAT);
    return;
  }
  // A non-negative start implies a script that is not null and a command that descends from
  // TCom_Repeat, which makes this cast valid. The count lives in the opener, so nested blocks
  // count separately.
  auto* repeat = static_cast<TCom_Repeat*>(script->Get(start));
  ++repeat->FRepCount;
  const int32_t times = repeat->FRepetitions->GetValue();
  std::string line;
  if (repeat->FRepCount < times) {
    flow::JumpTo(*this, start);
    line = repeat->FName + " " + std::to_string(repeat->FRepCount + 1);
  } else {
    line = FName + " Loop complete";
  }
  if (!flow::LogStillActive(*this, line)) return;
  DoCommandTerminated();
}

TCom_IF_End::TCom_IF_End(std::string name, TModule* module, TPackDriver* driver)
    : TComToHead(std::move(name), module, driver) {
  FCommandID = FLOWCONTROLBYTE;
  FSubComID = FLOWCONTROLBYTE;
}

// Overrides Execute rather than DoExecute, so nothing of the base's execution takes place and no
// log line is written.
void TCom_IF_End::Execute() { DoCommandTerminated(); }

TCom_Remark::TCom_Remark(std::string name, TModule* module, TPackDriver* driver)
    : TRemarkCommand(std::move(name), module, driver) {}

TCom_Delay::TCom_Delay(std::string name, TModule* module, TPackDriver* driver)
    : TDelayCommand(std::move(name), module, driver) {}

TCom_ExecScript::TCom_ExecScript(std::string name, TModule* module, TPackDriver* driver)
    : TBaseCommand(std::move(name), module, driver) {
  FCommandID = FLOWCONTROLBYTE;
  FSubComID = FLOWCONTROLBYTE;
}

// If the log hook stops the command, no replacement is requested.
void TCom_ExecScript::DoExecute() {
  TBaseCommand::DoExecute();
  const std::string name = FScriptName->GetValue();
  if (!flow::LogStillActive(*this, FName + " " + name)) return;
  // The replacement is recorded before the command ends, so the runner does not start the
  // next command of the script that is about to go.
  if (FModule != nullptr) FModule->ReplaceRunningScript(name);
  DoCommandTerminated();
}

std::string TCom_ExecScript::GetDisplayName() {
  return FName + " " + FScriptName->GetValue();
}

// ---------------------------------------------------------------------------------------------
// Host family

LUMET_DEFINE_CLASS(TCom_Prn_Do, TBaseCommand, 14944)
LUMET_DEFINE_CLASS(TCom_Prn_Remark, TBaseCommand, 14945)
LUMET_DEFINE_CLASS(TCom_Prn_Delay, TComToPrinter, 14943)

TCom_Prn_Do::TCom_Prn_Do(std::string name, TModule* module, TPackDriver* driver)
    : TLoopStartCommand(std::move(name), module, driver) {}

TCom_Prn_Remark::TCom_Prn_Remark(std::string name, TModule* module, TPackDriver* driver)
    : TRemarkCommand(std::move(name), module, driver) {}

TCom_Prn_Delay::TCom_Prn_Delay(std::string name, TModule* module, TPackDriver* driver)
    : TDelayCommand(std::move(name), module, driver) {}

// ---------------------------------------------------------------------------------------------
// Indentation

namespace {

bool Contains(const std::string& name, const char* text) {
  return name.find(text) != std::string::npos;
}

// Openers are compared whole, because closer names contain the same words.
bool IsLoopOpenerName(const std::string& name) {
  return name == "F_Do" || name == "F_Repeat" || name == "F_Do_Next Line";
}

// The trailing blank tells "F_Repeat End" from "F_Repeat". Renaming a command alters its
// indentation but not its pairing at run time, which goes by class.
bool IsLoopCloserName(const std::string& name) {
  return Contains(name, "F_Do ") || Contains(name, "F_Repeat ");
}

}  // namespace

// One level counter serves loops and conditionals. F_Do, F_Delay, F_Repeat, F_Remark, F_Repeat End
// get 0, 2, 2, 4 and 2 blanks: an opener keeps the level outside its block and a closer returns to
// it.
bool IndentCommands(TCommScript& script) {
  int level = 0;
  bool changed = false;
  const int count = script.Count();
  for (int i = 0; i < count; ++i) {
    auto* c = static_cast<TBaseCommand*>(script.Get(i));
    // Clears marks from an earlier pass. A change in this flag alone does not show in the result.
    c->FNestingError = false;
    const std::string& name = c->FName;
    int at = level;
    if (IsLoopOpenerName(name)) {
      ++level;
    } else if (Contains(name, "F_IF_End")) {
      if (level > 0) --level; else c->FNestingError = true;
      at = level;
    } else if (Contains(name, "F_IF")) {
      // End names contain "F_IF" too, so the "F_IF_End" test has to stay ahead of this branch.
      ++level;
    } else if (IsLoopCloserName(name)) {
      if (level > 0) --level; else c->FNestingError = true;
      at = level;
    }
    std::string indentation(static_cast<size_t>(at) * 2, ' ');
    if (indentation != c->FIndentation) {
      c->FIndentation = std::move(indentation);
      changed = true;
    }
  }
  if (level > 0) {
    // An opener was not closed: mark the innermost unclosed loop opener.
    int depth = 0;
    // Only loop names count here. In F_Do, F_Repeat, F_Repeat End the closer cancels F_Repeat, and
    // F_Do is marked.
    for (int i = count - 1; i >= 0; --i) {
      auto* c = static_cast<TBaseCommand*>(script.Get(i));
      if (IsLoopCloserName(c->FName)) {
        ++depth;
      } else if (IsLoopOpenerName(c->FName)) {
        if (depth == 0) {
          c->FNestingError = true;
          break;
        }
        --depth;
      }
    }
  }
  return changed;
}

// Works on FScript, not on the FRunningScript used by the searches; without a script the result is
// false.
bool TModule::IndentScript() { return FScript != nullptr && IndentCommands(*FScript); }

}  // namespace lumet
