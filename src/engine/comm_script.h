// A script: the ordered commands a module runs one after the other. Loops, conditions, waits
// and calls of other scripts are ordinary commands that move the module's run index.
//
// File names have the form name.revision.extension (".scc", or ".sccw" for a work script).
// The persisted record is the collection record of its commands; name, file name, parent and
// caller are not stored.
#pragma once

#include <string>

#include "engine/collection.h"
#include "engine/command.h"

namespace lumet {

class TCommScript : public TCollection {
  LUMET_CLASS(TCommScript)
 public:
  explicit TCommScript(int limit = 100);
  ~TCommScript() override;

  // The command at index (items are always commands: InsertItem refuses anything else).
  TBaseCommand* Command(int index) const { return static_cast<TBaseCommand*>(Get(index)); }

  // The file name without folder and extension, cut before its last "."; empty when the name
  // has no revision dot.
  std::string GetName() const;
  void SetFileName(const std::string& name);
  void ClearSelected();

  void Load(TObjectStream& stream) override;

  std::string FName;
  std::string FFileName = "NewScript.1.scc";
  TCommScript* FParentScript = nullptr;
  // The sub-script command that calls this script; nil for a main script.
  TBaseCommand* FCommand = nullptr;
  bool FModified = false;
  bool FWorkScript = false;

 protected:
  const TClassInfo& ItemClass() const override { return TBaseCommand::StaticClass(); }
  TExtendedObject* InsertItem(TExtendedObject* item) override;
};

}  // namespace lumet
