// The interface configuration "interface.cfg": which parts of the printer tab are shown, a few
// forced settings and defaults, the window's size and captions. Read once at start-up; a
// missing file gives every default.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "config/prn_conf.h"

namespace lumet {

class TIniFile;

inline constexpr const char* INTERFACE_CONFIG_FILE = "interface.cfg";

struct TInterfaceConfig {
  // [default]
  std::string FAppCaption = "System Monitor";
  std::string FAppTitle = "System Monitor";
  std::string FAppVer = "v.1.0";
  std::string FPrinterName = "Lumet";
  std::string FLogo;
  std::string FFormTitle;
  double FItemHeightDefault = 5.0;      // mm
  double FTemplateHeightDefault = 30.0;  // mm
  bool FDisableCartridgeCheck = false;
  int32_t FIntfW = 0;  // pixels; 0 leaves the window's own size
  int32_t FIntfH = 0;

  // [interface]
  bool FShowStored = false;
  bool FShowInk = false;
  bool FIgnoreSD = false;
  bool FShowPrintDirect = false;
  bool FShowUpdate = false;
  bool FShowTabsAdvanced = false;
  bool FShowUVCtrls = false;
  bool FShowCartOnSingleTab = false;
  bool FShowNumPages = false;
  bool FShowWaitConfirm = false;
  int32_t FPrintSecTopOffset = 0;
  bool FShowAdvInSettings = false;
  bool FShowProfiles = false;
  bool FShowDraft = true;
  bool FShowNormal = true;
  bool FShowNormalInt = true;
  bool FShowQuality = true;
  bool FShowQualityInt = true;
  bool FShowUnits = true;
  bool FMultiPrinter = true;
  bool FShowSupplyTab = true;
  bool FShowOffsInPrintTab = false;
  bool FShowPanPrintMode = true;
  int32_t FPanInkSatOffs = 0;
  bool FShowPrintInGeneral = true;
  bool FOverlapPanLangToPanPrint = false;
  int32_t FOffsetPanLang = 0;
  bool FShowNotifications = true;
  bool FForcePreviewValue = false;
  bool FPreviewValue = true;
  bool FForceTemplateHeight = false;
  bool FForceWaitConfirm = false;
  bool FWaitConfirmValue = true;
  bool FForceRenderMode = false;
  TPrnRenderMode FRenderModeValue = rm_Dithering;  // a value outside the enumeration takes this
  bool FUseSysTray = true;
  bool FUseXtoClose = false;
  bool FWiFiTab = true;
  int32_t FDefMaxInk = DEF_MAX_INK;  // % ; the creation default of every printer's MaxInk

  // The footer logo in the interface folder: only the file-name part of "Logo" is used, so the
  // value cannot reach outside the folder. Empty when there is no usable name.
  std::filesystem::path LogoPath(const std::filesystem::path& intfDir) const;
};

// Every key of the file's two sections; `found` (when given) tells whether the file was read.
TInterfaceConfig LoadInterfaceConfig(const std::filesystem::path& fileName,
                                     bool* found = nullptr);
TInterfaceConfig InterfaceConfigFromIni(const TIniFile& ini);

}  // namespace lumet
