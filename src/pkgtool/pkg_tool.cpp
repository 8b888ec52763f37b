/*
 * Builds update packages from an INI manifest, lists their contents and checks them against a
 * printer's identity. Building runs each section through the manifest reader, creates an item of
 * the section's kind, loads its data and moves it into the matching catalogue; the whole package
 * is turned into bytes and written only at the end. Listing and checking both start from
 * LoadPackageFile. Failures come back as a TResult, and the build and list reports share one line
 * format.
 */
#include "pkgtool/pkg_tool.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "config/ini_file.h"
#include "config/lang_strings.h"
#include "engine/stream_errors.h"
#include "platform/atomic_file.h"
#include "platform/text.h"
#include "update/update_pkg.h"

namespace lumet {

namespace {

namespace fs = std::filesystem;

constexpr const char* PACKAGE_SECTION = "package";

struct TKindName {
  TCatItemType Kind;
  const char* Name;
};
// Read both ways: the builder matches a manifest's kind= against these names without regard to
// case, and KindName prints them in reports.
constexpr TKindName KIND_NAMES[] = {
    {ci_Bios, "firmware"}, {ci_Program, "program"}, {ci_Display, "display"}, {ci_Script, "scripts"}};

const char* KindName(TCatItemType kind) {
  for (const TKindName& k : KIND_NAMES) {
    if (k.Kind == kind) return k.Name;
  }
  return "unknown";
}

// Reads the manifest's values, collecting what is wrong instead of guessing.
class TManifestReader {
 public:
  TManifestReader(const TIniFile& ini, std::string where) : FIni(ini), FWhere(std::move(where)) {}

  // A missing number returns 0, which looks like a real 0; only Error() tells them apart, so
  // callers must check it before using the values.
  int32_t Integer(const std::string& section, const char* key) {
    const std::string text(TrimBlanks(FIni.ReadString(section, key, "")));
    int32_t value = 0;
    if (text.empty()) {
      Fail("[" + section + "] needs " + key + "=");
    } else if (!ParseIniInteger(text, value)) {
      Fail("[" + section + "] " + key + "=" + text + " is not a whole number");
    }
    return value;
  }
  std::string Text(const std::string& section, const char* key, bool required) {
    std::string value = FIni.ReadString(section, key, "");
    if (required && value.empty()) Fail("[" + section + "] needs " + key + "=");
    return value;
  }
  void Fail(const std::string& why) {
    // The first failure stays and later ones are dropped, so reading can go on after an error and
    // the message still names the earliest cause.
    if (FError.empty()) FError = FWhere + ": " + why;
  }
  const std::string& Error() const { return FError; }

 private:
  // Held by reference: the TIniFile must outlive the reader.
  const TIniFile& FIni;
  std::string FWhere;
  std::string FError;
};

// Loads the folder's own .scc files, without entering subfolders, as one script each. An empty
// selection is a failure, and so is the first file that cannot be loaded.
TResult FillScripts(TCatalogItemScripts& item, const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && EndsWithText(it->path().filename().string(), ".scc")) {
      files.push_back(it->path());
    }
  }
  // Catches a folder that cannot be opened as well as a listing that breaks off midway, so a
  // partial set of scripts is never packed.
  if (ec) {
    return TResult::Failure("Cannot read the script folder \"" + folder.string() +
                            "\": " + ec.message());
  }
  if (files.empty()) {
    return TResult::Failure("The script folder \"" + folder.string() +
                            "\" holds no .scc file: compile the scripts first");
  }
  // Directory order is unspecified; sorting gives the same folder the same script order on each
  // build.
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    auto script = std::make_unique<TItemScript>();
    if (TResult r = FillItemFromFile(*script, f); !r) return r;
    item.AddScript(std::move(script));
  }
  return {};
}

// Gives null for a kind outside the four; the builder turns ci_None away before it calls this and
// uses the result unchecked.
std::unique_ptr<TCatalogItem> NewItem(TCatItemType kind) {
  switch (kind) {
    case ci_Bios:
      return std::make_unique<TCatalogItemBios>();
    case ci_Program:
      return std::make_unique<TCatalogItemProgram>();
    case ci_Display:
      return std::make_unique<TCatalogItemDisplay>();
    case ci_Script:
      return std::make_unique<TCatalogItemScripts>();
    default:
      return nullptr;
  }
}

// Any kind other than the first three lands in the script catalogue, so a new kind needs its own
// case here as well as in NewItem and KIND_NAMES.
TBaseCatalog& CatalogOf(TPkgCatalog& c, TCatItemType kind) {
  switch (kind) {
    case ci_Bios:
      return *c.FCatBioses;
    case ci_Program:
      return *c.FCatPrograms;
    case ci_Display:
      return *c.FCatDisplays;
    default:
      return *c.FCatScripts;
  }
}

// Fills the item's data from its source; `note` gets what the report says about it.
TResult FillData(TCatalogItem& item, TCatItemType kind, const fs::path& source,
                 std::string& note) {
  // Scripts go into the item's own list rather than FItemUpgrade. The cast holds only because
  // NewItem made the item from the same kind.
  if (kind == ci_Script) {
    auto& scripts = static_cast<TCatalogItemScripts&>(item);
    if (TResult r = FillScripts(scripts, source); !r) return r;
    note = std::to_string(scripts.FScripts.Count()) + " scripts";
    return {};
  }
  std::unique_ptr<TItemUpgrade> data;
  if (kind == ci_Bios) {
    auto bios = std::make_unique<TItemBios>();
    uint64_t dropped = 0;
    // Firmware is parsed from HEX text, while the other kinds go through FillItemFromFile;
    // `dropped` counts the bytes that fell outside the image.
    if (TResult r = bios->FillFromHexFile(source, dropped); !r) {
      return TResult::Failure("\"" + source.string() + "\" is not a sound HEX file: " +
                              r.Message());
    }
    note = std::to_string(dropped) + " bytes dropped beyond the image";
    data = std::move(bios);
  } else {
    // The first branch names the base pointer type so that both branches convert to it; two
    // unrelated unique_ptr types would not compile.
    data = kind == ci_Program ? std::unique_ptr<TItemUpgrade>(std::make_unique<TItemProgram>())
                              : std::make_unique<TItemDisplay>();
    if (TResult r = FillItemFromFile(*data, source); !r) return r;
  }
  item.FItemUpgrade = std::move(data);
  return {};
}

// An item "Main" with version 12, codes 1..5 and no language gives: firmware "Main" version 12,
// machine M, codes 1..5, and so on up to its size in bytes.
std::string ItemLine(const TCatalogItem& item, TCatItemType kind) {
  const TUpdRange& r = item.FRange;
  return std::string(KindName(kind)) + " \"" + item.FName + "\" version " +
         std::to_string(item.FNewVersion) + (item.FLangId.empty() ? "" : " language " + item.FLangId) +
         ", machine " + r.FMachine + ", codes " + std::to_string(r.FMinCode) + ".." +
         std::to_string(r.FMaxCode) + ", versions " + std::to_string(r.FMinVersion) + ".." +
         std::to_string(r.FMaxVersion) + ": " + std::to_string(item.DataSize()) + " bytes";
}

}  // namespace

// The report grows as items load, so after a failure it still holds the lines of the items that
// came before it.
TResult BuildPackageFromManifest(const fs::path& manifest, const fs::path& out,
                                 const TTypeRegistry& registry, std::vector<std::string>& report) {
  TIniFile ini;
  if (!ini.LoadFromFile(manifest)) {
    return TResult::Failure("Cannot read the manifest \"" + manifest.string() + "\"");
  }
  TManifestReader m(ini, manifest.string());
  if (!ini.SectionExists(PACKAGE_SECTION)) m.Fail("needs a [package] section");
  auto package = std::make_unique<TPkgMng>();
  package->FDescription = m.Text(PACKAGE_SECTION, "description", false);
  package->FMainVersion = m.Integer(PACKAGE_SECTION, "mainversion");
  const fs::path base = manifest.parent_path();
  int items = 0;
  for (const std::string& section : ini.ReadSections()) {
    if (SameText(section, PACKAGE_SECTION)) continue;
    const std::string kindText = m.Text(section, "kind", true);
    TCatItemType kind = ci_None;
    for (const TKindName& k : KIND_NAMES) {
      if (SameText(kindText, k.Name)) kind = k.Kind;
    }
    // A missing kind= also ends here, but Text() has already recorded its message and that one
    // stays. The error surfaces at the next section with a known kind, or after the loop.
    if (kind == ci_None) {
      m.Fail("[" + section + "] kind=" + kindText +
             " is none of firmware, program, display, scripts");
      continue;
    }
    std::unique_ptr<TCatalogItem> item = NewItem(kind);
    item->FName = m.Text(section, "name", true);
    item->FNewVersion = m.Integer(section, "version");
    item->FLangId = m.Text(section, "langid", false);
    item->FRange.FMachine = m.Text(section, "machine", true);
    item->FRange.FMinCode = m.Integer(section, "mincode");
    item->FRange.FMaxCode = m.Integer(section, "maxcode");
    item->FRange.FMinVersion = m.Integer(section, "minversion");
    item->FRange.FMaxVersion = m.Integer(section, "maxversion");
    const std::string sourceText = m.Text(section, "source", true);
    // Stops before the source is opened, also for an error left by [package] or an earlier
    // section.
    if (!m.Error().empty()) return TResult::Failure(m.Error());
    // A manifest in "pkg" with source=fw/main.hex reads "pkg/fw/main.hex"; an absolute source
    // replaces the base.
    const fs::path source = base / sourceText;
    // Only the last path component goes into the package, not the folder it was built from.
    item->FFileName = source.filename().string();
    std::string note;
    if (TResult r = FillData(*item, kind, source, note); !r) {
      return TResult::Failure(manifest.string() + ": [" + section + "] " + r.Message());
    }
    // Composed before the item is moved into its catalogue, which leaves `item` null.
    std::string line = ItemLine(*item, kind);
    if (!note.empty()) line += " (" + note + ")";
    report.push_back(std::move(line));
    CatalogOf(*package->FCatalog, kind).Add(std::move(item));
    ++items;
  }
  // Tested before the item count, so a manifest whose only section has an unknown kind gets that
  // message and not "no item section".
  if (!m.Error().empty()) return TResult::Failure(m.Error());
  if (items == 0) {
    return TResult::Failure(manifest.string() + ": no item section; a package needs at least one");
  }
  std::vector<uint8_t> bytes;
  // Serialising reports trouble by throwing; it is turned into a TResult here like the other
  // failures.
  try {
    bytes = PackageBytes(*package, registry);
  } catch (const EStreamError& e) {
    return TResult::Failure("The package cannot be written: " + std::string(e.what()));
  }
  // A package of exactly UPD_MAX_PACKAGE_BYTES still passes.
  if (bytes.size() > UPD_MAX_PACKAGE_BYTES) {
    return TResult::Failure("The package would be " + std::to_string(bytes.size()) +
                            " bytes, more than can be sent to a printer (" +
                            std::to_string(UPD_MAX_PACKAGE_BYTES) + "): leave items out");
  }
  // The last step that can fail: an error further up leaves an existing `out` as it was.
  if (const TFileResult r = WriteFileAtomic(out, bytes.data(), bytes.size()); !r) {
    return TResult::Failure(r.Message());
  }
  report.push_back("wrote " + out.string() + ": " + std::to_string(bytes.size()) + " bytes");
  return {};
}

TResult ListPackage(const fs::path& file, const TTypeRegistry& registry,
                    std::vector<std::string>& lines) {
  std::unique_ptr<TPkgMng> package;
  // Loaded with the item data, where CheckPackage asks for the catalogue alone; ItemLine prints
  // each item's data size.
  if (TResult r = LoadPackageFile(file, registry, TPkgLoad::WithData, package); !r) return r;
  lines.push_back("description: " + package->FDescription);
  lines.push_back("main version: " + std::to_string(package->FMainVersion));
  for (const TBaseCatalog* c : package->FCatalog->Catalogs()) {
    for (int i = 0; i < c->Count(); ++i) lines.push_back(ItemLine(*c->Item(i), c->FItemsType));
  }
  return {};
}

TResult CheckPackage(const fs::path& file, const TPkgPrinterIdentity& printer,
                     const fs::path& langFile, const TTypeRegistry& registry,
                     std::vector<std::string>& lines, std::string& warning, bool& canInstall) {
  // Cleared first, so a package that fails to load cannot leave an earlier verdict standing.
  canInstall = false;
  std::unique_ptr<TPkgMng> package;
  if (TResult r = LoadPackageFile(file, registry, TPkgLoad::CatalogOnly, package); !r) return r;
  TLangStrings strings;
  // An unreadable language file only sets the warning; the check still runs and gives its verdict.
  if (const TLangLoadResult r = strings.LoadFromFile(langFile); !r) warning = r.Message();
  const TPkgSummary summary = ShowPkgInstSummary(*package, printer, strings);
  lines = summary.Lines;
  canInstall = summary.CanInstall;
  return {};
}

}  // namespace lumet
