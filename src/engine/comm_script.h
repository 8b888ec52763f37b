// A script: the ordered commands a module runs one after the other. Loops, conditions, waits
// and calls of other scripts are ordinary commands that move the module's run index.
//
// File names have the form name.revision.extension (".scc", or ".sccw" for a work script).
#pragma once

#include <string>
#include <vector>

#include "engine/command.h"

namespace lumet {

class TCommScript {
 public:
  explicit TCommScript(int limit = 100);
  virtual ~TCommScript();
  TCommScript(const TCommScript&) = delete;
  TCommScript& operator=(const TCommScript&) = delete;

  int Count() const { return static_cast<int>(FList.size()); }
  TBaseCommand* Get(int index) const { return FList.at(static_cast<size_t>(index)); }
  // Takes ownership; appends and returns the new index.
  int Insert(TBaseCommand* command);
  void AtInsert(int index, TBaseCommand* command);
  int IndexOf(const TBaseCommand* command) const;
  // Takes the command out and frees it.
  void Remove(TBaseCommand* command);
  void FreeAll();

  // The file name without folder and extension, cut before its last "."; empty when the name
  // has no revision dot.
  std::string GetName() const;
  void SetFileName(const std::string& name);
  void ClearSelected();

  std::string FName;
  std::string FFileName = "NewScript.1.scc";
  TCommScript* FParentScript = nullptr;
  // The sub-script command that calls this script; nil for a main script.
  TBaseCommand* FCommand = nullptr;
  bool FModified = false;
  bool FWorkScript = false;

 private:
  std::vector<TBaseCommand*> FList;
};

}  // namespace lumet
