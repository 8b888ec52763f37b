// The scripts the build installs are what the program and korvel run by name: each must load
// into a host module, name only commands of the catalogue, and talk on the module's driver.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <typeinfo>

#include "engine/comm_script.h"
#include "engine/flow_control.h"
#include "engine/script_dir.h"
#include "hostcmd/host_catalogue.h"
#include "hostcmd/host_module.h"
#include "hostcmd/status_commands.h"
#include "hostcmd/transfer_commands.h"
#include "platform/clock.h"

namespace lumet::test {
namespace {

namespace fs = std::filesystem;

// The compiled scripts that get loaded; kTexts below holds the sources they are built from.
const fs::path kInstalled = LUMET_INSTALLED_SCRIPTS;
const fs::path kTexts = LUMET_TEXT_SCRIPTS;

// Display names of the script's commands, in order.
std::vector<std::string> Names(const TCommScript& s) {
  std::vector<std::string> out;
  for (int i = 0; i < s.Count(); ++i) out.push_back(s.Command(i)->FName);
  return out;
}

class ShippedScripts : public ::testing::Test {
 protected:
  // The directory is parsed once per test, and every lookup by name goes through that result.
  ShippedScripts() : module(clock) {
    module.SetModuleID('H');
    dir.ParseScripts(kInstalled);
  }
  // Returns null after recording a failure, whether the script is absent or does not load. ASSERT
  // macros cannot be used in a function that returns a value, so callers must check the pointer
  // themselves.
  std::unique_ptr<TCommScript> Load(const std::string& name) {
    const TScriptFileEntry* e = dir.Find(name);
    if (e == nullptr) {
      ADD_FAILURE() << name << " is not installed in " << kInstalled;
      return nullptr;
    }
    std::string error;
    auto s = module.LoadScriptFromFile(e->FFileName, &error);
    EXPECT_NE(s, nullptr) << e->FFileName << ": " << error;
    return s;
  }
  // Must stay above module: members are initialised in the order of declaration, and the module is
  // constructed with the clock.
  ManualClock clock;
  THostModule module;
  TScriptDir dir;
};

TEST_F(ShippedScripts, EveryTextIsInstalledAndEveryCommandIsACatalogueCommandOnTheHostDriver) {
  std::map<std::string, const std::type_info*> catalogue;
  // The dynamic class of each prototype is stored under its display name, so that a loaded command
  // can be checked for both name and class.
  for (TBaseCommand* proto : module.Prototypes()) catalogue[proto->FName] = &typeid(*proto);

  int scripts = 0;
  for (const auto& entry : fs::directory_iterator(kTexts)) {
    std::string name;
    int32_t revision = 0;
    ASSERT_TRUE(ScriptExtractNameNum(entry.path().filename().string(), name, revision))
        << entry.path();
    const TScriptFileEntry* installed = dir.Find(name);
    ASSERT_NE(installed, nullptr) << name << " was not compiled into " << kInstalled;
    // A differing revision means that the installed file was not built from this text.
    EXPECT_EQ(installed->FRevision, revision) << name;
    auto script = Load(name);
    ASSERT_NE(script, nullptr);
    ASSERT_GT(script->Count(), 0) << name;
    for (int i = 0; i < script->Count(); ++i) {
      TBaseCommand* c = script->Command(i);
      const auto it = catalogue.find(c->FName);
      ASSERT_NE(it, catalogue.end()) << name << ": \"" << c->FName << "\" is no catalogue command";
      EXPECT_EQ(*it->second, typeid(*c)) << name << ": \"" << c->FName << "\" has another class";
      // A command bound to another driver, or to none, would not talk through the module that runs
      // the script.
      EXPECT_EQ(c->FPackDriver, module.FPackDrv) << name << ": " << c->FName;
    }
    ++scripts;
  }
  // With an empty text directory the loop above would pass without checking anything.
  EXPECT_GE(scripts, 1);
}

TEST_F(ShippedScripts, TheProgramFindsEveryScriptItRunsByName) {
  for (const char* name : {"transfer", "GetPrinterInfo", "CheckStatus", "ReloadCartridge", "Update",
                           "display_Translate", "updateExtraParams", "ConnectWIFI",
                           "BtnRegularClean", "BtnHeavyClean"}) {
    EXPECT_NE(dir.Find(name), nullptr) << name;
  }
}

TEST_F(ShippedScripts, EveryReadyLoopPausesBetweenItsStatusRequests) {
  for (const TScriptFileEntry& e : dir.Files()) {
    auto script = Load(e.FName);
    ASSERT_NE(script, nullptr);
    for (int i = 0; i < script->Count(); ++i) {
      if (dynamic_cast<TCom_Do_Until_Printer_Ready*>(script->Command(i)) == nullptr) continue;
      bool delayed = false;
      // Walks back from the end of the loop to the nearest F_Do, its start. In "transfer" the loop
      // ends at index 9, the F_Delay at 8 is met first, and its value decides. A delay placed
      // before the F_Do does not count, since it would run only once.
      for (int j = i - 1; j >= 0 && !delayed; --j) {
        if (dynamic_cast<TCom_Prn_Do*>(script->Command(j)) != nullptr) break;
        if (auto* d = dynamic_cast<TCom_Prn_Delay*>(script->Command(j))) {
          // A delay below 100 does not satisfy the check, and the search goes on towards the start
          // of the loop.
          delayed = d->FDelay->GetParamValue() >= 100;
        }
      }
      EXPECT_TRUE(delayed) << e.FName << ": the ready loop at " << i << " spins";
    }
  }
}

TEST_F(ShippedScripts, TransferSendsAJobInTheOrderThePrinterExpects) {
  auto script = Load("transfer");
  ASSERT_NE(script, nullptr);
  // The whole list is compared, so an added, missing or moved command fails. The first F_Do pair
  // repeats the data command until the image is through; the second waits for the printer after
  // the start.
  EXPECT_EQ(Names(*script),
            (std::vector<std::string>{"Printer_send config data", "Printer_Init_Transfer_img",
                                      "F_Do", "Printer_Transfer_img_data",
                                      "F_Do until_end_transfer_img_data",
                                      "Printer_elaborate image", "Printer_Start Print", "F_Do",
                                      "F_Delay", "F_Do until_printer_ready"}));
}

TEST_F(ShippedScripts, CleaningButtonsAskThePrinterForItsOwnCleaningScripts) {
  const std::pair<const char*, const char*> rows[] = {{"BtnRegularClean", "RegularClean"},
                                                      {"BtnHeavyClean", "HeavyClean"}};
  for (const auto& [button, printerScript] : rows) {
    auto script = Load(button);
    ASSERT_NE(script, nullptr);
    std::vector<std::string> asked;
    for (int i = 0; i < script->Count(); ++i) {
      if (auto* c = dynamic_cast<TCom_Prn_ExecScript*>(script->Command(i))) {
        asked.push_back(c->FScriptName->GetParamValue());
      }
    }
    // Exactly one request is allowed: a second one, or none, fails as well as a wrong name.
    EXPECT_EQ(asked, std::vector<std::string>{printerScript}) << button;
  }
}

TEST_F(ShippedScripts, UpdateInstallsThePackageAndAsksForTheStatus) {
  auto script = Load("Update");
  ASSERT_NE(script, nullptr);
  const std::vector<std::string> names = Names(*script);
  // A missing name gives names.size(), one past the last index, so comparisons with a real
  // position must take that into account.
  const auto at = [&](const std::string& n) {
    return std::find(names.begin(), names.end(), n) - names.begin();
  };
  // Checked first, because a missing install command would have the position names.size() and
  // could make the next comparison pass wrongly.
  ASSERT_LT(at("U_Install update"), static_cast<long>(names.size()));
  EXPECT_LT(at("U_Transfer file finished"), at("U_Install update"));
  EXPECT_LT(at("U_Install update"), at("U_Get printer status"));
  // The comparison above also holds when the status request is missing, since names.size() is
  // greater than any real index; this line rules that out.
  EXPECT_LT(at("U_Get printer status"), static_cast<long>(names.size()));
}

}  // namespace
}  // namespace lumet::test
