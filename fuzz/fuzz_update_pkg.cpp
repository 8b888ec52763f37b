// Arbitrary bytes as an update package, read the way the printer reads a received one (with
// its data) and the way the host reads a picked one (catalogue only): either a failure with a
// message, or a package that the compatibility check can report on and whose stored form, when
// every item holds its data, is a fixed point (written, read and written again it gives the
// same bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "app/program_classes.h"
#include "config/lang_strings.h"
#include "update/pkg_summary.h"
#include "update/update_pkg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumet;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const TTypeRegistry& registry = ProgramTypeRegistry();

  std::unique_ptr<TPkgMng> catalogue;
  const TResult catalogueRead = LoadPackageBytes(bytes, registry, TPkgLoad::CatalogOnly, catalogue);
  if (catalogueRead.Ok() != (catalogue != nullptr)) std::abort();
  std::unique_ptr<TPkgMng> full;
  const TResult fullRead = LoadPackageBytes(bytes, registry, TPkgLoad::WithData, full);
  if (fullRead.Ok() != (full != nullptr)) std::abort();
  if (!fullRead) {
    if (fullRead.Message().empty()) std::abort();
    return 0;
  }
  // Whatever reads with its data reads as a catalogue too.
  if (!catalogueRead) std::abort();

  const TLangStrings strings;
  const TPkgSummary summary =
      ShowPkgInstSummary(*full, {"BootLdr", 1, 1, 0, "NX"}, strings);
  if (summary.CanInstall != (!summary.Blocked && summary.Count > 0)) std::abort();

  for (const TCatalogItem* item : full->AllItems()) {
    if (!item->HasData()) return 0;
  }
  const std::vector<uint8_t> first = PackageBytes(*full, registry);
  std::unique_ptr<TPkgMng> again;
  const std::string_view firstBytes(reinterpret_cast<const char*>(first.data()), first.size());
  if (!LoadPackageBytes(firstBytes, registry, TPkgLoad::WithData, again)) std::abort();
  if (PackageBytes(*again, registry) != first) std::abort();
  return 0;
}
