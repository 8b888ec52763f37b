// What the update-package tests share: the registry of the update family, an independent
// package writer in Python, and small packages built in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/type_registry.h"
#include "update/update_pkg.h"

namespace lumet::test {

const TTypeRegistry& UpdateRegistry();

// The golden package as Python's struct module writes it, independently of our writer: one item
// of each kind (the scripts item holding two scripts), the catalogue rewritten with the final
// ItemPt values. Positions are given for the items in the order bios, program, scripts, display.
struct TGoldenItem {
  int64_t Data = 0;       // its data object (the ItemPt written)
  int64_t Record = 0;     // its catalogue record (type code first)
  int64_t ItemPt = 0;     // its ItemPt field
  int64_t SizeField = 0;  // its data object's Size, or the scripts list's count
};
struct TGoldenPackage {
  std::string Bytes;
  int64_t DataStart = 0;     // where the data section begins
  int64_t CatalogStart = 0;  // where the catalogue section begins
  std::vector<TGoldenItem> Items;
};
const TGoldenPackage& GoldenPackage();

// One item of a test package: its kind, name, range and data.
struct TItemSpec {
  TCatItemType Kind = ci_Program;
  std::string Name;
  int32_t Version = 1;
  std::string Machine = "LUMET";
  int32_t MinCode = 0, MaxCode = 100;
  int32_t MinVersion = 0, MaxVersion = 100;
  std::string LangId;
  std::vector<uint8_t> Data{1, 2, 3};
};

// A package of these items (scripts items get their data as one script).
std::unique_ptr<TPkgMng> MakePackage(int32_t mainVersion, const std::vector<TItemSpec>& items,
                                     const std::string& description = "Test package");

// The package written to `path`.
void WritePackage(const TPkgMng& package, const std::filesystem::path& path);

}  // namespace lumet::test
