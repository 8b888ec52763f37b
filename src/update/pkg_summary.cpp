/*
 * Compares a package's items with a printer's identity and writes the findings as lines of text.
 * ShowPkgInstSummary first decides whether the package's version blocks it, then sends the four
 * catalogues through a TSummaryWriter, which appends to the summary, marks the fitting items and
 * counts them. The closing lines and CanInstall depend on that count, so they come last. Besides
 * returning the report, the check changes the package: FReadyToInstall is set on its items.
 */
#include "update/pkg_summary.h"

#include "config/lang_ids.h"
#include "config/lang_strings.h"
#include "update/update_pkg.h"

namespace lumet {

namespace {

constexpr const char* BOOT_LOADER_ID = "BootLdr";
constexpr const char* ITEM_RULE = "---------------------";
constexpr const char* EXPECTED_PREFIX = "  expected: ";

// Holds references to the printer, the strings and the summary, so it must not outlive them. Lines
// and Count go straight into the caller's summary.
class TSummaryWriter {
 public:
  TSummaryWriter(const TPkgPrinterIdentity& printer, const TLangStrings& strings,
                 TPkgSummary& out)
      : FPrinter(printer), FStrings(strings), FOut(out) {}

  void Add(std::string line) { FOut.Lines.push_back(std::move(line)); }

  void AddRangeInfo(const TUpdRange& range) {
    Add(LangText(FStrings, LS_UPDATE_RANGE_MACHINE, range.FMachine));
    Add(LangText(FStrings, LS_UPDATE_RANGE_CODES, range.FMinCode, range.FMaxCode));
    Add(LangText(FStrings, LS_UPDATE_RANGE_VERSIONS, range.FMinVersion, range.FMaxVersion));
  }

  // Adds the reasons the item does not fit; false when there is one.
  bool AddInstallInfo(const TUpdRange& range) {
    bool fits = true;
    Add("");
    const bool isBootLoader = FPrinter.MachineID == BOOT_LOADER_ID;
    if (range.FMachine != FPrinter.MachineID && !isBootLoader) {
      fits = false;
      Add(LangText(FStrings, LS_UPDATE_WRONG_MACHINE, range.FMachine, FPrinter.MachineID));
    }
    // Both ends of the range belong to it. Unlike the machine and version tests, this one also
    // applies under the boot loader.
    if (FPrinter.MachineCode < range.FMinCode || FPrinter.MachineCode > range.FMaxCode) {
      fits = false;
      Add(LangText(FStrings, LS_UPDATE_WRONG_CODE, FPrinter.MachineCode, range.FMinCode,
                   range.FMaxCode));
    }
    if (!isBootLoader && (FPrinter.MachineVersion < range.FMinVersion ||
                          FPrinter.MachineVersion > range.FMaxVersion)) {
      fits = false;
      Add(LangText(FStrings, LS_UPDATE_WRONG_VERSION, FPrinter.MachineVersion,
                   range.FMinVersion, range.FMaxVersion));
    }
    return fits;
  }

  // An empty catalogue leaves no heading. `first` is shared by the calls for all catalogues, so
  // the separating blank line appears only between sections that were printed.
  void CheckCatalog(const TBaseCatalog& catalog, const char* heading, bool& first) {
    if (catalog.Count() == 0) return;
    if (!first) Add("");
    Add(heading);
    Add("");
    first = false;
    for (int i = 0; i < catalog.Count(); ++i) CheckItem(*catalog.Item(i));
  }

  void CheckItem(TCatalogItem& item) {
    // The kind of an item is known through its parent catalogue; an item without a parent is
    // treated as an ordinary one.
    const bool display = item.FParent != nullptr && item.FParent->FItemsType == ci_Display;
    bool fits = true;
    if (item.FParent != nullptr && item.FParent->FItemsType == ci_Bios) {
      item.FReadyToInstall = false;
    }
    if (display) {
      Add(LangText(FStrings, LS_UPDATE_DISPLAY_NAME, item.FName));
      Add(LangText(FStrings, LS_UPDATE_DISPLAY_VERSION, item.FNewVersion));
      Add(LangText(FStrings, LS_UPDATE_DISPLAY_LANGUAGE, item.FLangId));
    } else {
      Add(LangText(FStrings, LS_UPDATE_ITEM_NAME, item.FName));
      Add(LangText(FStrings, LS_UPDATE_ITEM_VERSION, item.FNewVersion));
    }
    AddRangeInfo(item.FRange);
    // A model shorter than the name differs in its missing characters.
    if (display && FPrinter.DisplayModel.compare(0, item.FName.size(), item.FName) != 0) {
      Add(LangText(FStrings, LS_UPDATE_OTHER_DISPLAY));
      Add("  " + LangText(FStrings, LS_UPDATE_PRINTER_DISPLAY, FPrinter.DisplayModel));
      Add(EXPECTED_PREFIX + item.FName);
      fits = false;
    }
    // This runs even when the display already ruled the item out, so that the report gives every
    // reason and not just the first.
    if (!AddInstallInfo(item.FRange)) fits = false;
    Add(LangText(FStrings, fits ? LS_UPDATE_ITEM_FITS : LS_UPDATE_ITEM_DOES_NOT_FIT));
    Add(ITEM_RULE);
    if (fits) {
      // Set even when the package is blocked: whether anything may be installed is told by
      // CanInstall, not by this flag.
      item.FReadyToInstall = true;
      ++FOut.Count;
    }
  }

 private:
  const TPkgPrinterIdentity& FPrinter;
  const TLangStrings& FStrings;
  TPkgSummary& FOut;
};

}  // namespace

TPkgSummary ShowPkgInstSummary(TPkgMng& package, const TPkgPrinterIdentity& printer,
                               const TLangStrings& strings) {
  TPkgSummary out;
  TSummaryWriter w(printer, strings, out);
  w.Add(package.FDescription);
  w.Add("");
  const int64_t mainVersion = package.FMainVersion;
  // A LastUpdate of 0 means nothing was installed yet, so a package of version 0 is not taken for
  // a repeat.
  if (printer.LastUpdate != 0 && mainVersion == printer.LastUpdate) {
    out.Blocked = true;
    w.Add(LangText(strings, LS_UPDATE_BLOCKED));
    w.Add(LangText(strings, LS_UPDATE_ALREADY_INSTALLED));
    w.Add("");
  }
  if (mainVersion < printer.LastUpdate) {
    out.Blocked = true;
    w.Add(LangText(strings, LS_UPDATE_BLOCKED));
    w.Add(LangText(strings, LS_UPDATE_OLDER));
    w.Add(LangText(strings, LS_UPDATE_OLDER_HINT));
    w.Add("");
  }
  // The package must have its catalogue. The report's order of sections is its own and differs
  // from the order in the package file.
  const TPkgCatalog& catalog = *package.FCatalog;
  bool first = true;
  w.CheckCatalog(*catalog.FCatPrograms, "Printer Control Program", first);
  w.CheckCatalog(*catalog.FCatBioses, "Firmwares", first);
  w.CheckCatalog(*catalog.FCatDisplays, "Display", first);
  w.CheckCatalog(*catalog.FCatScripts, "Scripts", first);
  // A blocked package gets this closing text whatever the count, since its fitting items will not
  // be installed either.
  if (out.Blocked) {
    w.Add("");
    w.Add(LangText(strings, LS_UPDATE_NOTHING_BLOCKED));
    w.Add("");
  } else if (out.Count == 0) {
    w.Add("");
    w.Add(LangText(strings, LS_UPDATE_NOTHING_FITS));
    w.Add("");
  }
  if (!out.Blocked && out.Count > 0) {
    w.Add("");
    w.Add(LangText(strings, LS_UPDATE_CAN_INSTALL));
    w.Add(LangText(strings, LS_UPDATE_ITEM_COUNT, out.Count));
    out.CanInstall = true;
  }
  return out;
}

}  // namespace lumet
