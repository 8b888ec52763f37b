// lumet-pkg's work, apart from its command line: building an update package from a manifest,
// listing one and checking one against a printer's identity.
//
// The manifest is an INI file. Section [package] gives description= and mainversion=; every
// other section is one item, in file order:
//   kind=firmware|program|display|scripts
//   name=, version=, langid= (optional), machine=, mincode=, maxcode=, minversion=, maxversion=
//   source=  a HEX file for firmware, a folder of ".scc" files for scripts, a plain file
//            otherwise; relative to the manifest's folder
// Every number is required and must be a whole number: a default would make an item fit
// printers nobody meant it for.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/result.h"
#include "update/pkg_summary.h"

namespace lumet {

class TTypeRegistry;

// Builds the package and writes it to `out` (through a temporary file). `report` gets a line per
// item (firmware items with the count of dropped bytes).
TResult BuildPackageFromManifest(const std::filesystem::path& manifest,
                                 const std::filesystem::path& out, const TTypeRegistry& registry,
                                 std::vector<std::string>& report);

// The catalogue with each item's data size, a line each.
TResult ListPackage(const std::filesystem::path& file, const TTypeRegistry& registry,
                    std::vector<std::string>& lines);

// The compatibility summary with the strings of `langFile` (each text shows its number when the
// file cannot be read; `warning` then says so). `canInstall` tells the verdict.
TResult CheckPackage(const std::filesystem::path& file, const TPkgPrinterIdentity& printer,
                     const std::filesystem::path& langFile, const TTypeRegistry& registry,
                     std::vector<std::string>& lines, std::string& warning, bool& canInstall);

}  // namespace lumet
