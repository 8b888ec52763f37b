// Calls of other scripts ("F_Script") and the module's scripts-by-name operations.
//
// A "F_Script" command stores only the NAME of the script it calls. Before every run
// (TModule::ExecuteScript) TModule::LoadAllSubScript resolves each name through the module's
// owner and loads the file afresh, recursively, linking every loaded script to its caller
// (FParentScript, FCommand). A call that cannot be loaded leaves the command without a script:
// the file is not listed or unreadable, the script calls itself through its callers (A -> B -> A;
// A calling B twice is fine), or the calls nest deeper than MAXSUBSCRIPTDEPTH or load more than
// MAXSUBSCRIPTLOADS scripts in one run. Running such a command ends the script through the fatal
// path with the reason.
//
// Names resolve only through TModule::GetScriptRealFileName, that is by matching the names
// listed in the scripts folder (engine/script_dir.h); a name is never turned into a path.
#pragma once

#include <memory>
#include <string>

#include "engine/comm_script.h"
#include "engine/command.h"

namespace lumet {

constexpr int MAXSUBSCRIPTDEPTH = 16;
constexpr int MAXSUBSCRIPTLOADS = 256;

// "FILE NON AVAILABLE! (" + name + ")": how an unresolved script name shows.
std::string ScriptNotAvailableText(const std::string& name);

// "F_Script" (code 14802). Record: the command record, then FFileName as a long string.
class TCom_Script : public TBaseCommand {
  LUMET_CLASS(TCom_Script)
 public:
  explicit TCom_Script(std::string name = "F_Script", TModule* module = nullptr,
                       TPackDriver* driver = nullptr, std::string scriptName = {});
  ~TCom_Script() override;

  // Takes the loaded script (nil: none). The previous one is freed; a run inside it is
  // stopped first.
  void SetScript(TCommScript* script);
  TCommScript* Script() const { return FScript.get(); }

  // Enters the called script: the runner continues with its first command and comes back after
  // this command when it is done. Without a script: the fatal path with FLoadFailure.
  void DoExecute() override;
  // FName + " " + the resolved display text (name.revision, or "FILE NON AVAILABLE! (name)").
  std::string GetDisplayName() override;
  // The called script's name follows the command record.
  void Load(TObjectStream& stream) override;
  void Store(TObjectStream& stream) const override;
  void DescribeRecord(std::vector<TRecordItem>& items) const override;

  std::string FFileName;      // the called script's name, without folder, revision or extension
  std::string FRealFileName;  // the file it resolved to at the last display; not stored
  // Why the last LoadAllSubScript left the command without a script; not stored.
  std::string FLoadFailure;

 private:
  // Stops a run that is inside `script` (or one of the scripts it calls) before it is freed.
  void StopRunInside(const TCommScript* script);

  std::unique_ptr<TCommScript> FScript;
};

}  // namespace lumet
