// Where the program lives and where the user's files go: the executable's folder, the local
// application data folder and the configuration folders, behind one interface so tests can
// point them at temporary folders.
#pragma once

#include <filesystem>
#include <string>

namespace lumet {

class TProgramFolders {
 public:
  virtual ~TProgramFolders() = default;
  // The executable's folder; empty when it cannot be determined.
  virtual std::filesystem::path ProgramFolder() const = 0;
  // The user's local application data folder; empty when the platform gives none.
  virtual std::filesystem::path LocalAppDataFolder() const = 0;
  // The folder holding configuration files: the system-wide one, or the user's.
  virtual std::filesystem::path ConfigBaseFolder(bool global) const = 0;
  // The program's name as configuration file and folder names use it.
  virtual std::string ApplicationName() const = 0;
};

// The configuration file of the program: <base>/[<name>/]<name>.cfg.
std::string GetAppConfigFile(const TProgramFolders& folders, bool global, bool subDir);
// The configuration folder of the program, with a trailing separator: <base>/<name>/.
std::string GetAppConfigDir(const TProgramFolders& folders, bool global);

// Fixed answers (tests, and callers that already know the folders).
class TFixedProgramFolders final : public TProgramFolders {
 public:
  std::filesystem::path ProgramFolder() const override { return FProgramFolder; }
  std::filesystem::path LocalAppDataFolder() const override { return FLocalAppData; }
  std::filesystem::path ConfigBaseFolder(bool global) const override {
    return global ? FGlobalConfig : FUserConfig;
  }
  std::string ApplicationName() const override { return FAppName; }

  std::filesystem::path FProgramFolder;
  std::filesystem::path FLocalAppData;
  std::filesystem::path FGlobalConfig;
  std::filesystem::path FUserConfig;
  std::string FAppName = "korvel";
};

}  // namespace lumet
