// The program's folders from Qt: the application's folder (overridable with
// LUMET_PROGRAM_DIR, so tests can run a program over a folder of their own) and QStandardPaths.
#pragma once

#include "platform/program_folders.h"

namespace lumet {

class QtProgramFolders final : public TProgramFolders {
 public:
  // Needs a Q*Application.
  std::filesystem::path ProgramFolder() const override;
  // QStandardPaths' generic data folder.
  std::filesystem::path LocalAppDataFolder() const override;
  // "/etc" for the system, QStandardPaths' generic configuration folder for the user.
  std::filesystem::path ConfigBaseFolder(bool global) const override;
  std::string ApplicationName() const override;
};

}  // namespace lumet
