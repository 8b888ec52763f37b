// The module: a catalogue of command prototypes, the packet drivers, the script being run and
// the commands executing now. Process is called on every processing tick and drives the
// time-outs; the runner (ProcessScript) advances the script one command at a time.
//
// Module states: idle (no active command, not running) -> running (ExecuteScript) -> idle after
// the last step (FOnScriptEnd) or after AbortScript (user stop or any fatal error).
//
// A command bound to a module must be destroyed before the module: commands reach the module's
// lists and drivers when they die.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/collection.h"
#include "engine/comm_script.h"
#include "engine/command.h"
#include "engine/type_registry.h"
#include "platform/clock.h"
#include "protocol/pack_driver.h"

namespace lumet {

// The catalogue of prototypes, ordered by an ordinal, case-sensitive comparison of the names;
// equal names allowed (a later one goes before the earlier ones). Owns its commands. Never
// streamed.
class TCommandList : public TSortedCollection {
  LUMET_CLASS(TCommandList)
 public:
  explicit TCommandList(int limit = 100);
  ~TCommandList() override;

  TBaseCommand* Command(int index) const { return static_cast<TBaseCommand*>(Get(index)); }
  // The first prototype whose name equals the given one ignoring (ASCII) case, or nil.
  TBaseCommand* GetCommand(const std::string& name) const;

  // Keys are the commands' names (const std::string*).
  int Compare(const void* key1, const void* key2) const override;
  const void* KeyOf(const TExtendedObject* item) const override;

 protected:
  const TClassInfo& ItemClass() const override { return TBaseCommand::StaticClass(); }
  TExtendedObject* InsertItem(TExtendedObject* item) override;
};

class TModule;
using TOnCommandStarting = std::function<void(TBaseCommand* command)>;
using TOnScriptEnd = std::function<void(TModule* module)>;
using TOnModuleLogCom =
    std::function<void(TModule* module, TBaseCommand* command, const std::string& text)>;
using TOnGetScriptRealFileName = std::function<void(
    const std::string& scriptName, std::string& realFileName, std::string& displayName)>;
using TOnRequestToUpdateScriptListBox = std::function<void(TModule* module)>;
using TNotifyEvent = std::function<void(void* sender)>;

class TModule {
 public:
  // The module reads and writes its scripts and clones its commands through `registry`, which
  // must know every class its scripts may hold and must outlive the module.
  explicit TModule(const TTypeRegistry& registry, Clock& clock = ProgramClock());
  virtual ~TModule();
  TModule(const TModule&) = delete;
  TModule& operator=(const TModule&) = delete;

  // --- virtual operations later modules override ---
  virtual void SetModuleID(char c);
  virtual void CommInit(TBaseCommand* command);
  // Called before each re-send after an answer time-out. An override must not run the event
  // loop; the command goes on afterwards only if it still waits as before.
  virtual void OnTimeOutError(TBaseCommand* command);
  // Loads every sub-script the script calls, afresh and recursively (engine/sub_script.cpp).
  virtual void LoadAllSubScript(TCommScript* script);

  // --- operations ---
  void Process(bool& Idle);
  void ExecuteScript();
  void AbortScript();
  void ProcessScript();
  void NewScript();
  void SetScript(TCommScript* script);  // takes ownership; frees the previous script
  // A copy of the command through an in-memory object stream, bound to this module (events and
  // the source's driver). The module's registry must know the command's class.
  std::unique_ptr<TBaseCommand> CloneCommand(const TBaseCommand* command);
  uint8_t GetNewRef();
  std::string GetTime() const;
  void LogCom(TBaseCommand* command, const std::string& text);
  TPackDriver* NewPackDriver(int32_t tag);
  int PackDriverCount() const { return static_cast<int>(FPackDrivers.size()); }
  TPackDriver* PackDriver(int index) const { return FPackDrivers.at(static_cast<size_t>(index)).get(); }
  // The first driver with the given tag, or nil.
  TPackDriver* FindPackDriver(int32_t tag) const;

  // The command's events land here (bound by CommInit).
  void OnLogErr(TPackDriver* driver, TErrType type, const std::string& text);
  void OnFatalError(TPackDriver* driver, TErrType type, const std::string& text);
  void CommandModified(TBaseCommand* command);
  void CommandTerminated(TBaseCommand* command);

  bool IsActive(const TBaseCommand* command) const;
  void RemoveActive(const TBaseCommand* command);
  Clock& GetClock() const { return *FClock; }
  const TTypeRegistry& Registry() const { return *FRegistry; }

  // --- scripts by name (engine/sub_script.cpp) ---
  // Both results emptied, then FOnGetScriptRealFileName. Names resolve only by the owner's
  // listing of the scripts folder, never by joining a path.
  void GetScriptRealFileName(const std::string& name, std::string& realFileName,
                             std::string& displayName);
  // Aborts the running script (and a pending replacement), loads the script `name` resolves to
  // and runs it. A name that does not resolve or a file that does not load ends in the fatal
  // path and leaves the module idle; false then.
  bool LoadAndRunScript(const std::string& name);
  // "F_Exec Script": the running script is to be replaced by `name` once the current call stack
  // has unwound. Until then the runner does not advance. The replacement runs from a queued call
  // (FPostQueuedCall) or from the next Process tick, whichever comes first, and only once;
  // AbortScript, another LoadAndRunScript and destroying the module cancel it.
  void ReplaceRunningScript(const std::string& name);
  bool HasPendingReplacement() const { return FPendingReplacement != nullptr; }
  void CancelPendingReplacement() { FPendingReplacement.reset(); }

  // --- script files (engine/script_file.cpp) ---
  // Writes the script to a temporary file renamed onto `fileName`, then deletes the twin file
  // (the other of ".scc" / ".sccw"). Throws EStreamError when the script cannot be written; the
  // old file and its twin are then untouched.
  void SaveScriptToFile(const std::string& fileName, const TCommScript& script);
  // The script in the file, bound to this module (InitScriptAfterLoad) and named after the
  // file; nil when the file does not exist or is not a readable script (the latter is also
  // logged to the module's error lines, and `error` gets the reason).
  std::unique_ptr<TCommScript> LoadScriptFromFile(const std::string& fileName,
                                                  std::string* error = nullptr);
  // Binds every command to this module and to the driver whose tag it stored.
  void InitScriptAfterLoad(TCommScript* script);

  // --- indentation (engine/flow_control.cpp) ---
  // The indentation pass over FScript; true when any indentation changed.
  bool IndentScript();

  // --- fields ---
  char FModuleID = 'M';
  TCommandList FCommands;
  bool FLockUpdating = false;
  std::vector<TBaseCommand*> FActiveCom;
  std::vector<TBaseCommand*> FConcurrentCom;
  uint8_t FLastRefUsed = 1;
  std::vector<std::string> FLogErrors;
  TOnLogErr FErrOccurred;
  TOnFatalError FFatalErrOccurred;
  TCommScript* FScript = nullptr;
  TCommScript* FRunningScript = nullptr;
  int32_t FRunIdx = 0;
  bool FRunning = false;
  TOnCommandStarting FOnCommandStarting;
  TOnCommandTerminated FOnCommandTerminated;
  TOnCommandModified FOnCommandModified;
  TOnScriptEnd FOnScriptEnd;
  TOnModuleLogCom FOnModuleLogCom;
  TOnGetScriptRealFileName FOnGetScriptRealFileName;
  TOnRequestToUpdateScriptListBox FOnRequestToUpdateScriptListBox;
  std::vector<std::unique_ptr<TPackDriver>> FPackDrivers;
  TNotifyEvent FOnSaveParameters;

  // Posts a call to run after the current call stack has unwound (the message loop's queued
  // call). Set by the owner; empty in tests that drive the module by ticks.
  std::function<void(std::function<void()>)> FPostQueuedCall;

 private:
  struct TPendingReplacement {
    TModule* FModule;
    std::string FName;
  };
  // Runs a pending replacement, if any.
  void RunPendingReplacement();
  // Owned by the module alone; a queued call holds it weakly, so it does nothing once the
  // replacement was cancelled or the module is gone.
  std::shared_ptr<TPendingReplacement> FPendingReplacement;

  // One step of the runner: start the next command of the script, or end the script.
  void ScriptStep();
  // Releases an active command when the script is aborted under it.
  void ReleaseCommand(TBaseCommand* command);

  const TTypeRegistry* FRegistry;
  Clock* FClock;
  // The runner is iterative: a command that ends inside the runner asks for another step
  // instead of entering the runner again.
  bool FInRunner = false;
  bool FStepRequested = false;
  bool FInProcess = false;
  struct TPassEntry {
    TBaseCommand* command;
    uint64_t id;
  };
  std::vector<TPassEntry> FPass;  // reused by every Process pass
};

}  // namespace lumet
