// The scripts folder as the engine sees it: one entry per script name, the file of its highest
// revision. Script names reach the engine from scripts, from the network and from parameters;
// they resolve only by matching the names listed here, never by joining a path.
//
// Listing (ParseScripts): the regular files directly in the folder (no subfolders) whose
// extension is ".scc" in any case; ".sccw" work scripts are not listed. The files are offered in
// byte order of their names, so "first" is the same on every system. A file whose name part is
// not name.revision (a decimal revision, a non-empty name) is no script of the folder and is
// skipped. An entry is replaced only by a greater revision: Park.2 and Park.10 list as Park (10);
// of two equal revisions the first stays.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumet {

class TModule;

// "Park.3.scc" (with or without folder) -> "Park", 3. False when the name has no decimal
// revision before its extension or the name in front of it is empty.
bool ScriptExtractNameNum(const std::string& file, std::string& name, int32_t& revision);

struct TScriptFileEntry {
  std::string FName;      // the script name, e.g. "Park"
  int32_t FRevision = 0;  // its highest revision in the folder
  std::string FFileName;  // the full path of that file
};

class TScriptDir {
 public:
  // Rebuilds the list from the folder; a missing or unreadable folder lists nothing.
  void ParseScripts(const std::filesystem::path& folder);
  // Offers one file to the list by the rules above; false when it is not taken.
  bool AddFile(const std::string& path);
  void Clear() { FFiles.clear(); }

  const std::vector<TScriptFileEntry>& Files() const { return FFiles; }
  // The entry whose name equals `name` (case-sensitively), or nil.
  const TScriptFileEntry* Find(const std::string& name) const;

  // The module's name resolution: the listed file and name + "." + revision, or an empty file
  // and "FILE NON AVAILABLE! (" + name + ")".
  bool Resolve(const std::string& name, std::string& realFileName,
               std::string& displayName) const;
  // Makes Resolve the module's FOnGetScriptRealFileName. The list must outlive that use.
  void AttachTo(TModule& module) const;

 private:
  std::vector<TScriptFileEntry> FFiles;
};

}  // namespace lumet
