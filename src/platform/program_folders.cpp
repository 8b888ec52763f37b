/*
 * Builds configuration paths from a base folder and the program's name, without creating anything.
 */
#include "platform/program_folders.h"

namespace lumet {

std::string GetAppConfigFile(const TProgramFolders& folders, bool global, bool subDir) {
  const std::string name = folders.ApplicationName();
  std::filesystem::path p = folders.ConfigBaseFolder(global);
  // With base /etc and name korvel this gives /etc/korvel/korvel.cfg, and without subDir
  // /etc/korvel.cfg.
  if (subDir) p /= name;
  p /= name + ".cfg";
  return p.string();
}

std::string GetAppConfigDir(const TProgramFolders& folders, bool global) {
  std::filesystem::path p = folders.ConfigBaseFolder(global) / folders.ApplicationName();
  return (p / "").string();
}

}  // namespace lumet
