/*
 * Ties a script to the scripts it calls by name, and lets the module start or replace a script by
 * name. LoadAllSubScript goes through the commands depth first and gives each call either a loaded
 * script or a failure text; DoExecute later enters that script or ends the run with the text.
 * FParentScript links a loaded script to its caller, and the depth count, the self-call test and
 * the stopping of a run all climb that link. A command owns the script it calls, and a run inside
 * that script must be stopped before it is freed.
 */
#include "engine/sub_script.h"

#include <utility>

#include "engine/module.h"
#include "engine/object_stream.h"

namespace lumet {

std::string ScriptNotAvailableText(const std::string& name) {
  return "FILE NON AVAILABLE! (" + name + ")";
}

// ---------------------------------------------------------------------------------------------
// TCom_Script

LUMET_DEFINE_CLASS(TCom_Script, TBaseCommand, 14802)

TCom_Script::TCom_Script(std::string name, TModule* module, TPackDriver* driver,
                         std::string scriptName)
    : TBaseCommand(std::move(name), module, driver), FFileName(std::move(scriptName)) {}

TCom_Script::~TCom_Script() { SetScript(nullptr); }

// Climbs from the running script through its callers, so dropping B also stops a run that is
// deeper, in a C called by B. A script that is not on that path leaves the run alone.
// FRunningScript is cleared even when there was nothing to abort, since it would otherwise point
// to a freed script.
void TCom_Script::StopRunInside(const TCommScript* script) {
  if (script == nullptr || FModule == nullptr) return;
  for (const TCommScript* s = FModule->FRunningScript; s != nullptr; s = s->FParentScript) {
    if (s != script) continue;
    if (FModule->FRunning || !FModule->FActiveCom.empty()) FModule->AbortScript();
    FModule->FRunningScript = nullptr;
    return;
  }
}

void TCom_Script::SetScript(TCommScript* script) {
  // Resetting a unique_ptr to the pointer it already holds would delete the script and leave the
  // pointer dangling.
  if (script == FScript.get()) return;
  StopRunInside(FScript.get());
  FScript.reset(script);
}

void TCom_Script::DoExecute() {
  TBaseCommand::DoExecute();
  if (FScript == nullptr) {
    // Never enter a script that is not there: the run ends here.
    FatalError(ET_NONE, FName + " " +
                            (FLoadFailure.empty() ? ScriptNotAvailableText(FFileName)
                                                  : FLoadFailure));
    return;
  }
  TCommandGuard guard(this);
  LogCom(FName + " Start " + FFileName);
  // The guard is asked first because the other tests read members, which are gone if the command
  // was destroyed during the log call.
  if (!guard.Alive() || !IsActive() || FModule == nullptr || FScript == nullptr) return;
  // -1 stands just before index 0, the first command. Index and script must both be switched
  // before DoCommandTerminated lets the run go on, or it would continue in the calling script.
  FModule->FRunIdx = -1;
  FModule->FRunningScript = FScript.get();
  DoCommandTerminated();
}

std::string TCom_Script::GetDisplayName() {
  std::string display;
  // Cleared first so that without a module no earlier resolution stays behind.
  FRealFileName.clear();
  if (FModule != nullptr) FModule->GetScriptRealFileName(FFileName, FRealFileName, display);
  if (display.empty()) display = ScriptNotAvailableText(FFileName);
  return FName + " " + display;
}

void TCom_Script::Load(TObjectStream& stream) {
  TBaseCommand::Load(stream);
  FFileName = stream.ReadStrLong();
  FRealFileName.clear();
  FLoadFailure.clear();
  // A script loaded for the previous name must not be run under the new one.
  SetScript(nullptr);
}

void TCom_Script::DescribeRecord(std::vector<TRecordItem>& items) const {
  TBaseCommand::DescribeRecord(items);
  items.push_back({"FileName", rkString});
}

void TCom_Script::Store(TObjectStream& stream) const {
  TBaseCommand::Store(stream);
  stream.WriteStrLong(FFileName);
}

// ---------------------------------------------------------------------------------------------
// Module: sub-scripts

namespace {

// The chain of callers of `script`, outermost first, as "A -> B -> ".
std::string CallerChainText(const TCommScript* script) {
  std::string text;
  // The walk goes from the inside out, so each name is put in front: for C called by B called by A
  // the text grows from "C -> " to "B -> C -> " to "A -> B -> C -> ".
  for (const TCommScript* s = script; s != nullptr; s = s->FParentScript) {
    text.insert(0, s->GetName() + " -> ");
  }
  return text;
}

// Counts the script itself, so a script without a caller has depth 1 and one it calls has depth 2.
int Depth(const TCommScript* script) {
  int depth = 0;
  for (const TCommScript* s = script; s != nullptr; s = s->FParentScript) ++depth;
  return depth;
}

bool InCallerChain(const TCommScript* script, const std::string& realFileName) {
  // Starts at the script itself, which also catches a script that calls itself directly. The names
  // are compared exactly, so both must be resolved file names.
  for (const TCommScript* s = script; s != nullptr; s = s->FParentScript) {
    if (s->FFileName == realFileName) return true;
  }
  return false;
}

// Calls that fail only get their reason and the loop goes on, so one bad call does not keep its
// neighbours from loading. The counter is shared by the whole recursion and limits the total, not
// the calls of one script.
void LoadSubScripts(TModule& module, TCommScript* script, int& loads) {
  const int depth = Depth(script);
  for (int i = 0; i < script->Count(); ++i) {
    auto* call = dynamic_cast<TCom_Script*>(script->Get(i));
    if (call == nullptr) continue;
    // Dropped before any test, so that every failure below leaves the command without a script.
    call->SetScript(nullptr);
    call->FLoadFailure.clear();

    std::string realFileName;
    std::string display;
    module.GetScriptRealFileName(call->FFileName, realFileName, display);
    if (realFileName.empty()) {
      call->FLoadFailure = ScriptNotAvailableText(call->FFileName);
      continue;
    }
    // A script that its own callers include would be loaded without end.
    if (InCallerChain(script, realFileName)) {
      call->FLoadFailure =
          call->FFileName + " calls itself (" + CallerChainText(script) + call->FFileName + ")";
      continue;
    }
    // A script at depth 16 may not call further, so a chain holds at most 16 scripts, the
    // outermost included.
    if (depth >= MAXSUBSCRIPTDEPTH) {
      call->FLoadFailure = call->FFileName + " nested deeper than " +
                           std::to_string(MAXSUBSCRIPTDEPTH) + " scripts";
      continue;
    }
    if (loads >= MAXSUBSCRIPTLOADS) {
      call->FLoadFailure = call->FFileName + " beyond " + std::to_string(MAXSUBSCRIPTLOADS) +
                           " sub-scripts in one run";
      continue;
    }
    // Counted before the load, so a file that fails to load also uses up one of the 256.
    ++loads;
    std::string error;
    std::unique_ptr<TCommScript> loaded = module.LoadScriptFromFile(realFileName, &error);
    if (loaded == nullptr) {
      call->FLoadFailure = call->FFileName + " not loaded" + (error.empty() ? "" : ": " + error);
      continue;
    }
    // The links must be in place before the recursion, which measures depth and looks for
    // self-calls through FParentScript.
    loaded->FParentScript = script;
    loaded->FCommand = call;
    TCommScript* sub = loaded.get();
    call->SetScript(loaded.release());
    LoadSubScripts(module, sub, loads);
  }
}

}  // namespace

void TModule::LoadAllSubScript(TCommScript* script) {
  if (script == nullptr) return;
  int loads = 0;
  LoadSubScripts(*this, script, loads);
}

void TModule::GetScriptRealFileName(const std::string& name, std::string& realFileName,
                                    std::string& displayName) {
  // With no handler set both results stay empty, which callers take as not found. The name must
  // not be the same string as either result, as it would be cleared here.
  realFileName.clear();
  displayName.clear();
  if (FOnGetScriptRealFileName) FOnGetScriptRealFileName(name, realFileName, displayName);
}

// ---------------------------------------------------------------------------------------------
// Module: scripts by name

bool TModule::LoadAndRunScript(const std::string& name) {
  // The current run ends first, even if the new name then proves impossible to resolve or load. A
  // true result means that ExecuteScript was called, not that the script succeeded.
  AbortScript();
  std::string realFileName;
  std::string display;
  GetScriptRealFileName(name, realFileName, display);
  if (realFileName.empty()) {
    OnFatalError(nullptr, ET_NONE, "Script " + ScriptNotAvailableText(name));
    return false;
  }
  std::string error;
  std::unique_ptr<TCommScript> script = LoadScriptFromFile(realFileName, &error);
  if (script == nullptr) {
    OnFatalError(nullptr, ET_NONE,
                 "Script " + name + " not loaded" + (error.empty() ? "" : ": " + error));
    return false;
  }
  SetScript(script.release());
  if (FOnRequestToUpdateScriptListBox) FOnRequestToUpdateScriptListBox(this);
  ExecuteScript();
  return true;
}

void TModule::ReplaceRunningScript(const std::string& name) {
  auto pending = std::make_shared<TPendingReplacement>(TPendingReplacement{this, name});
  FPendingReplacement = pending;
  if (FPostQueuedCall) {
    // The queued call holds only a weak reference. A newer request or the end of the module drops
    // the pending object, and the call then does nothing instead of touching a stale module
    // pointer.
    std::weak_ptr<TPendingReplacement> weak = pending;
    FPostQueuedCall([weak] {
      if (std::shared_ptr<TPendingReplacement> p = weak.lock()) p->FModule->RunPendingReplacement();
    });
  }
}

void TModule::RunPendingReplacement() {
  if (FPendingReplacement == nullptr) return;
  const std::string name = FPendingReplacement->FName;
  // Cleared before the script starts, so a replacement requested during LoadAndRunScript is kept.
  // The name is copied first because this may free the object holding it.
  FPendingReplacement.reset();
  LoadAndRunScript(name);
}

}  // namespace lumet
