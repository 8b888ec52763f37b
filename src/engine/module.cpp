#include "engine/module.h"

#include <algorithm>

#include "engine/object_stream.h"
#include "engine/stream_errors.h"
#include "platform/text.h"

namespace lumet {

namespace {

// Sets a flag for the lifetime of a scope.
class TFlagScope {
 public:
  explicit TFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~TFlagScope() { flag_ = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Catalogue

LUMET_DEFINE_CLASS(TCommandList, TSortedCollection, 0)

TCommandList::TCommandList(int limit) : TSortedCollection(limit) {}

// The prototypes go while this object is still a catalogue, so that they can reach their module.
TCommandList::~TCommandList() { FreeAll(); }

TExtendedObject* TCommandList::InsertItem(TExtendedObject* item) {
  if (dynamic_cast<TBaseCommand*>(item) == nullptr) {
    throw ECollectionError(std::string("Attempt to insert a non-command ") + item->ClassName() +
                               " in a command list",
                           0);
  }
  return item;
}

int TCommandList::Compare(const void* key1, const void* key2) const {
  return static_cast<const std::string*>(key1)->compare(*static_cast<const std::string*>(key2));
}

const void* TCommandList::KeyOf(const TExtendedObject* item) const {
  return &static_cast<const TBaseCommand*>(item)->FName;
}

TBaseCommand* TCommandList::GetCommand(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    TBaseCommand* c = Command(i);
    if (SameText(c->FName, name)) return c;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Module life

TModule::TModule(const TTypeRegistry& registry, Clock& clock)
    : FCommands(100), FScript(new TCommScript(100)), FRegistry(&registry), FClock(&clock) {
  FPackDrivers.reserve(10);
  FActiveCom.reserve(8);
  FPass.reserve(8);
}

TModule::~TModule() {
  // Commands go first, while the drivers they may have bound still exist.
  FActiveCom.clear();
  FConcurrentCom.clear();
  FRunning = false;
  FRunningScript = nullptr;
  delete FScript;
  FScript = nullptr;
  FCommands.FreeAll();
  for (auto& d : FPackDrivers) {
    d->FOnPacketReceived = nullptr;
    d->FOnChecksumError = nullptr;
    d->FEventsOwner = nullptr;
  }
  FPackDrivers.clear();
}

void TModule::SetModuleID(char c) {
  FModuleID = c;
  for (auto& d : FPackDrivers) d->FSender = static_cast<uint8_t>(c);
}

void TModule::CommInit(TBaseCommand* command) {
  command->FOnCommandTerminated = [this](TBaseCommand* c) { CommandTerminated(c); };
  command->FOnLogErr = [this](TPackDriver* d, TErrType t, const std::string& s) {
    OnLogErr(d, t, s);
  };
  command->FOnFatalError = [this](TPackDriver* d, TErrType t, const std::string& s) {
    OnFatalError(d, t, s);
  };
  command->FOnCommandModified = [this](TBaseCommand* c) { CommandModified(c); };
  command->FOnLogCom = [this](TBaseCommand* c, const std::string& s) { LogCom(c, s); };
}

void TModule::OnTimeOutError(TBaseCommand* command) {}

TPackDriver* TModule::NewPackDriver(int32_t tag) {
  auto driver = std::make_unique<TPackDriver>(*FClock);
  driver->FTag = tag;
  FPackDrivers.push_back(std::move(driver));
  return FPackDrivers.back().get();
}

TPackDriver* TModule::FindPackDriver(int32_t tag) const {
  for (const auto& d : FPackDrivers) {
    if (d->FTag == tag) return d.get();
  }
  return nullptr;
}

std::unique_ptr<TBaseCommand> TModule::CloneCommand(const TBaseCommand* command) {
  std::unique_ptr<TBaseCommand> clone = CloneObjectAs<TBaseCommand>(*command, *FRegistry);
  clone->FModule = this;
  CommInit(clone.get());
  clone->FPackDriver = command->FPackDriver;
  return clone;
}

void TModule::NewScript() { SetScript(new TCommScript(100)); }

void TModule::SetScript(TCommScript* script) {
  if (script == FScript) return;
  // The running script (or one of its sub-scripts) is about to be freed: stop it first rather
  // than leave the runner on freed commands.
  if (FRunning || !FActiveCom.empty()) AbortScript();
  FRunningScript = nullptr;
  FConcurrentCom.clear();
  delete FScript;
  FScript = script;
}

// ---------------------------------------------------------------------------------------------
// Refs, time, logs

uint8_t TModule::GetNewRef() {
  int ref = FLastRefUsed + 1;
  if (ref >= 254) ref = 1;
  FLastRefUsed = static_cast<uint8_t>(ref);
  return FLastRefUsed;
}

std::string TModule::GetTime() const { return FormatTimeOfDay(FClock->Now()); }

void TModule::LogCom(TBaseCommand* command, const std::string& text) {
  if (FOnModuleLogCom) FOnModuleLogCom(this, command, GetTime() + " " + text);
}

void TModule::OnLogErr(TPackDriver* driver, TErrType type, const std::string& text) {
  FLogErrors.push_back(GetTime() + " " + text);
  if (FErrOccurred) FErrOccurred(driver, type, text);
}

void TModule::OnFatalError(TPackDriver* driver, TErrType type, const std::string& text) {
  FLogErrors.push_back(GetTime() + " " + text + " <- Fatal");
  if (FFatalErrOccurred) FFatalErrOccurred(driver, type, text);
  AbortScript();
}

void TModule::CommandModified(TBaseCommand* command) {
  if (FOnCommandModified) FOnCommandModified(command);
}

void TModule::CommandTerminated(TBaseCommand* command) {
  if (FOnCommandTerminated) FOnCommandTerminated(command);
  ProcessScript();
}

// ---------------------------------------------------------------------------------------------
// Active commands and the tick

bool TModule::IsActive(const TBaseCommand* command) const {
  return std::find(FActiveCom.begin(), FActiveCom.end(), command) != FActiveCom.end();
}

void TModule::RemoveActive(const TBaseCommand* command) {
  FActiveCom.erase(std::remove(FActiveCom.begin(), FActiveCom.end(), command), FActiveCom.end());
}

void TModule::Process(bool& Idle) {
  // A script replacement that no queued call has run yet runs from the tick.
  if (FPendingReplacement != nullptr && !FInRunner && !FInProcess) RunPendingReplacement();
  if (FActiveCom.empty() && !FRunning) return;
  Idle = false;
  if (FInProcess) return;  // a hook that ticks again gets nothing twice
  TFlagScope in_process(FInProcess);
  FPass.clear();
  for (TBaseCommand* c : FActiveCom) FPass.push_back({c, c->FInstanceId});
  // Only the commands active at the start of the pass, and only while they still are: one that
  // another freed, ended or replaced in the meantime is left alone.
  for (const TPassEntry& e : FPass) {
    if (IsActive(e.command) && e.command->FInstanceId == e.id) e.command->Process();
  }
}

void TModule::ReleaseCommand(TBaseCommand* command) {
  command->FBusy = false;
  command->UnbindDriver();
}

void TModule::AbortScript() {
  // The aborted commands are not told, but their drivers no longer lead to them, so a late
  // reply reaches nobody.
  for (TBaseCommand* c : FActiveCom) ReleaseCommand(c);
  FActiveCom.clear();
  FRunning = false;
  CancelPendingReplacement();
}

// ---------------------------------------------------------------------------------------------
// The runner

void TModule::ExecuteScript() {
  LoadAllSubScript(FScript);
  FRunningScript = FScript;
  FRunIdx = -1;
  FRunning = true;
  FConcurrentCom.clear();
  ProcessScript();
}

void TModule::ProcessScript() {
  if (FInRunner) {
    // A command ended inside the runner: the runner takes the next step once the current one
    // has returned, so a long run of local commands does not nest.
    FStepRequested = true;
    return;
  }
  TFlagScope in_runner(FInRunner);
  do {
    FStepRequested = false;
    ScriptStep();
  } while (FStepRequested);
}

void TModule::ScriptStep() {
  // A script that is being replaced does not advance.
  if (!FActiveCom.empty() || !FRunning || FPendingReplacement != nullptr) return;
  if (FRunningScript == nullptr) {
    OnFatalError(nullptr, ET_NONE, "Script runner has no script to run");
    return;
  }

  TBaseCommand* command = nullptr;
  for (TBaseCommand* c : FConcurrentCom) {
    if (!c->FExecuted) {
      command = c;
      break;
    }
  }

  if (command == nullptr) {
    ++FRunIdx;
    // Climb out of every finished sub-script.
    while (FRunIdx >= FRunningScript->Count() && FRunningScript->FParentScript != nullptr) {
      TCommScript* finished = FRunningScript;
      TCommScript* parent = finished->FParentScript;
      TBaseCommand* caller = finished->FCommand;
      const int at = caller != nullptr ? parent->IndexOf(caller) : -1;
      FRunningScript = parent;
      // A caller no longer in its script ends that level too, rather than restarting it.
      FRunIdx = at < 0 ? parent->Count() : at + 1;
      if (caller != nullptr) {
        const int32_t idx = FRunIdx;
        LogCom(caller, caller->FName + " " + finished->GetName() + " finished");
        // The log hook is outside code: go on only if it left the run as it was.
        if (!FRunning || FRunningScript != parent || FRunIdx != idx || !FActiveCom.empty()) {
          FStepRequested = true;
          return;
        }
      }
    }
    if (FRunIdx >= FRunningScript->Count()) {
      FRunning = false;
      if (FOnScriptEnd) FOnScriptEnd(this);
      return;
    }
    command = FRunningScript->Command(FRunIdx);
    for (TBaseCommand* c : FConcurrentCom) c->FExecuted = false;
  }

  FActiveCom.push_back(command);
  if (command->FConcurrent &&
      std::find(FConcurrentCom.begin(), FConcurrentCom.end(), command) == FConcurrentCom.end()) {
    FConcurrentCom.push_back(command);
  }
  if (FOnCommandStarting) {
    FOnCommandStarting(command);
    if (!IsActive(command)) return;  // the hook stopped the script or freed the command
  }
  command->Execute();
}

}  // namespace lumet
