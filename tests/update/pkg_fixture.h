// What the update-package tests share: the registry of the update family, an independent
// package writer in Python, and small packages built in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/type_registry.h"
#include "pkg_builder.h"
#include "update/update_pkg.h"

namespace lumet::test {

const TTypeRegistry& UpdateRegistry();

// A case's description as a test name: every character but letters and digits becomes '_'.
std::string TestName(const char* description);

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

}  // namespace lumet::test
