// Small update packages built in memory, for the tests of the package reader, the compatibility
// check and the simulated printer's installs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/type_registry.h"
#include "update/update_pkg.h"

namespace lumet::test {

// One item of a test package: its kind, name, range and data.
struct TItemRecipe {
  TCatItemType Kind = ci_Program;
  std::string Name;
  int32_t Version = 1;
  std::string Machine = "LUMET";
  int32_t MinCode = 0, MaxCode = 100;
  int32_t MinVersion = 0, MaxVersion = 100;
  std::string LangId;
  std::vector<uint8_t> Data{1, 2, 3};
};

// A package of these items (a scripts item gets its data as one script).
inline std::unique_ptr<TPkgMng> MakePackage(int32_t mainVersion,
                                            const std::vector<TItemRecipe>& items,
                                            const std::string& description = "Test package") {
  auto package = std::make_unique<TPkgMng>();
  package->FDescription = description;
  package->FMainVersion = mainVersion;
  TPkgCatalog& cat = *package->FCatalog;
  for (const TItemRecipe& recipe : items) {
    std::unique_ptr<TCatalogItem> item;
    std::unique_ptr<TItemUpgrade> data;
    TBaseCatalog* target = nullptr;
    switch (recipe.Kind) {
      case ci_Bios:
        item = std::make_unique<TCatalogItemBios>();
        data = std::make_unique<TItemBios>();
        target = cat.FCatBioses.get();
        break;
      case ci_Display:
        item = std::make_unique<TCatalogItemDisplay>();
        data = std::make_unique<TItemDisplay>();
        target = cat.FCatDisplays.get();
        break;
      case ci_Script:
        item = std::make_unique<TCatalogItemScripts>();
        target = cat.FCatScripts.get();
        break;
      default:
        item = std::make_unique<TCatalogItemProgram>();
        data = std::make_unique<TItemProgram>();
        target = cat.FCatPrograms.get();
        break;
    }
    item->FName = recipe.Name;
    item->FNewVersion = recipe.Version;
    item->FFileName = recipe.Name + ".bin";
    item->FLangId = recipe.LangId;
    item->FRange.FMachine = recipe.Machine;
    item->FRange.FMinCode = recipe.MinCode;
    item->FRange.FMaxCode = recipe.MaxCode;
    item->FRange.FMinVersion = recipe.MinVersion;
    item->FRange.FMaxVersion = recipe.MaxVersion;
    if (data) {
      data->FBytes = recipe.Data;
      data->FFileName = item->FFileName;
      item->FItemUpgrade = std::move(data);
    } else {
      auto script = std::make_unique<TItemScript>();
      script->FBytes = recipe.Data;
      script->FFileName = recipe.Name + ".1.scc";
      static_cast<TCatalogItemScripts&>(*item).AddScript(std::move(script));
    }
    target->Add(std::move(item));
  }
  return package;
}

// A package file's bytes: one program item of `dataBytes` bytes.
inline std::string PackageFileBytes(int32_t mainVersion, size_t dataBytes,
                                    const TTypeRegistry& registry) {
  TItemRecipe program;
  program.Name = "Control";
  program.Data.assign(dataBytes, 'P');
  const std::vector<uint8_t> bytes = PackageBytes(*MakePackage(mainVersion, {program}), registry);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace lumet::test
