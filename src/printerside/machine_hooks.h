// What the host-command dispatcher asks of the machine side. The controller program answers
// these with its machine module, update installer and settings files; korvel, which carries the
// dispatcher without a transport, answers them with nothing (TKorvelMachineHooks).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/script_dir.h"

namespace lumet {

class TMachineHooks {
 public:
  virtual ~TMachineHooks() = default;

  // The machine's identifier, code and version. An empty identifier means no machine is
  // present: the identity request then gets no reply.
  virtual void GetMachineData(std::string& id, int32_t& code, int32_t& version) = 0;
  // Runs the machine script of that name. The name is as a host sent it: an implementation
  // finds it in its list of scripts and never builds a path from it.
  virtual void LoadAndRunScript(const std::string& name) = 0;
  // Opens, then installs, the update package received last.
  virtual void LoadPkg(const std::filesystem::path& package) = 0;
  virtual void InstallPackage() = 0;
  // Prints the image received last.
  virtual void StartPrint() = 0;
  virtual void ConnectWifi(const std::string& ssid, const std::string& password,
                           bool accessPoint) = 0;
  virtual void SaveIniFile() = 0;
  virtual void SaveExtraIni() = 0;
  virtual void ResetSleepTimer() = 0;
  virtual void SaveLastDisplayLang() = 0;
  virtual void SaveCartInfos(const std::vector<std::string>& lines) = 0;
};

// korvel's answers: a virtual machine ("Virtual", code 3, version 1) that does nothing.
class TKorvelMachineHooks : public TMachineHooks {
 public:
  void GetMachineData(std::string& id, int32_t& code, int32_t& version) override;
  void LoadAndRunScript(const std::string&) override {}
  void LoadPkg(const std::filesystem::path&) override {}
  void InstallPackage() override {}
  void StartPrint() override {}
  void ConnectWifi(const std::string&, const std::string&, bool) override {}
  void SaveIniFile() override {}
  void SaveExtraIni() override {}
  void ResetSleepTimer() override {}
  void SaveLastDisplayLang() override {}
  void SaveCartInfos(const std::vector<std::string>&) override {}
};

// korvel's hooks, except that a script a host names is run when the scripts folder lists it:
// the name is looked up in the listing, so a name like "../x" or "/tmp/x" finds nothing.
class TListedScriptHooks : public TKorvelMachineHooks {
 public:
  using TOnRunScript = std::function<void(const TScriptFileEntry& script)>;
  using TOnLog = std::function<void(const std::string& line)>;

  void LoadAndRunScript(const std::string& name) override;

  const TScriptDir* FScripts = nullptr;  // not owned
  TOnRunScript FOnRunScript;             // loads the listed file and runs it
  TOnLog FOnLog;
};

}  // namespace lumet
