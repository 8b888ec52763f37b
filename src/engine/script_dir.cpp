/*
 * Keeps a table from script name to the file of its greatest revision and answers name lookups
 * from it. ParseScripts filters and sorts the folder's paths, then hands each to AddFile, which
 * splits the file name and merges it into the shared list that Find and Resolve read. Names
 * resolve only once a scan or AddFile has filled that list.
 */
#include "engine/script_dir.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include "engine/module.h"
#include "engine/sub_script.h"
#include "platform/text.h"

namespace lumet {

namespace {

bool IsListedExtension(const std::string& ext) {
  return SameText(ext, ".scc");
}

}  // namespace

bool ScriptExtractNameNum(const std::string& file, std::string& name, int32_t& revision) {
  name.clear();
  revision = 0;
  std::string base = file;
  const auto slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base.erase(0, slash + 1);
  auto dot = base.rfind('.');
  if (dot == std::string::npos) return false;
  base.erase(dot);  // the extension
  // The extension is gone by now: "Park.3.scc" is down to "Park.3", which splits into "Park" and
  // "3". A dot at position 0, as in ".3.scc", would leave an empty name.
  dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string digits = base.substr(dot + 1);
  // Ten digits at most keep the 64-bit sum from overflowing before the range check. Leading zeros
  // count too.
  if (digits.empty() || digits.size() > 10) return false;
  int64_t value = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
  }
  if (value > std::numeric_limits<int32_t>::max()) return false;
  name = base.substr(0, dot);
  revision = static_cast<int32_t>(value);
  return true;
}

void TScriptDir::ParseScripts(const std::filesystem::path& folder) {
  FFiles.clear();
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // A separate error code: a failed type query skips one file, while an error in ec ends the
    // scan.
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    if (!IsListedExtension(it->path().extension().string())) continue;
    files.push_back(it->path());
  }
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
  for (const auto& f : files) AddFile(f.string());
}

bool TScriptDir::AddFile(const std::string& path) {
  std::string name;
  int32_t revision = 0;
  if (!ScriptExtractNameNum(path, name, revision)) return false;
  for (TScriptFileEntry& e : FFiles) {
    if (e.FName != name) continue;
    // "Park.02.scc" sorts before "Park.2.scc", so it stays.
    if (revision <= e.FRevision) return false;
    e.FRevision = revision;
    e.FFileName = path;
    return true;
  }
  FFiles.push_back({name, revision, path});
  return true;
}

const TScriptFileEntry* TScriptDir::Find(const std::string& name) const {
  for (const TScriptFileEntry& e : FFiles) {
    if (e.FName == name) return &e;
  }
  return nullptr;
}

bool TScriptDir::Resolve(const std::string& name, std::string& realFileName,
                         std::string& displayName) const {
  const TScriptFileEntry* e = Find(name);
  if (e == nullptr) {
    realFileName.clear();
    displayName = ScriptNotAvailableText(name);
    return false;
  }
  realFileName = e->FFileName;
  displayName = name + "." + std::to_string(e->FRevision);
  return true;
}

void TScriptDir::AttachTo(TModule& module) const {
  module.FOnGetScriptRealFileName = [this](const std::string& name, std::string& realFileName,
                                           std::string& displayName) {
    // The result is dropped; an empty realFileName tells the module that nothing was found.
    Resolve(name, realFileName, displayName);
  };
}

}  // namespace lumet
