/*
 * Fills a TInterfaceConfig from the "default" and "interface" sections of an INI file. Each read
 * passes the field's current value as its default, so the member initialisers in the struct are
 * the one place where defaults are set, and a missing section or key leaves them in force.
 * LoadInterfaceConfig goes through the same conversion even when the file could not be read.
 * LogoPath works later, on the stored logo text.
 */
#include "config/interface_config.h"

#include "config/ini_file.h"

namespace lumet {

namespace {

constexpr const char* DEF = "default";
constexpr const char* INTF = "interface";

}  // namespace

TInterfaceConfig InterfaceConfigFromIni(const TIniFile& ini) {
  TInterfaceConfig c;
  c.FAppCaption = ini.ReadString(DEF, "AppCaption", c.FAppCaption);
  c.FAppTitle = ini.ReadString(DEF, "AppTitle", c.FAppTitle);
  c.FAppVer = ini.ReadString(DEF, "AppVer", c.FAppVer);
  c.FPrinterName = ini.ReadString(DEF, "PrinterName", c.FPrinterName);
  c.FLogo = ini.ReadString(DEF, "Logo", c.FLogo);
  c.FFormTitle = ini.ReadString(DEF, "FormTitle", c.FFormTitle);
  c.FItemHeightDefault = ini.ReadFloat(DEF, "ItemHeightDefault", c.FItemHeightDefault);
  c.FTemplateHeightDefault = ini.ReadFloat(DEF, "TemplateHeightDefault", c.FTemplateHeightDefault);
  c.FDisableCartridgeCheck = ini.ReadBool(DEF, "DisableCartridgeCheck", c.FDisableCartridgeCheck);
  c.FIntfW = ini.ReadInteger(DEF, "IntfW", c.FIntfW);
  c.FIntfH = ini.ReadInteger(DEF, "IntfH", c.FIntfH);

  // The field supplies the default and receives the result. A value that does not begin with "1"
  // switches the flag off, even one that starts out true: "ShowDraft=yes" gives false.
  const auto flag = [&ini](const char* key, bool& field) {
    field = ini.ReadBool(INTF, key, field);
  };
  // Text that is not a whole number leaves the field alone: "PanInkSatOffs=1.5" keeps 0.
  const auto number = [&ini](const char* key, int32_t& field) {
    field = ini.ReadInteger(INTF, key, field);
  };
  flag("ShowStored", c.FShowStored);
  flag("ShowInk", c.FShowInk);
  flag("IgnoreSD", c.FIgnoreSD);
  flag("ShowPrintDirect", c.FShowPrintDirect);
  flag("ShowUpdate", c.FShowUpdate);
  flag("ShowTabsAdvanced", c.FShowTabsAdvanced);
  flag("ShowUVCtrls", c.FShowUVCtrls);
  flag("ShowCartOnSingleTab", c.FShowCartOnSingleTab);
  flag("ShowNumPages", c.FShowNumPages);
  flag("ShowWaitConfirm", c.FShowWaitConfirm);
  number("PrintSecTopOffset", c.FPrintSecTopOffset);
  flag("ShowAdvInSettings", c.FShowAdvInSettings);
  flag("ShowProfiles", c.FShowProfiles);
  flag("ShowDraft", c.FShowDraft);
  flag("ShowNormal", c.FShowNormal);
  flag("ShowNormalInt", c.FShowNormalInt);
  flag("ShowQuality", c.FShowQuality);
  flag("ShowQualityInt", c.FShowQualityInt);
  flag("ShowUnits", c.FShowUnits);
  flag("MultiPrinter", c.FMultiPrinter);
  flag("ShowSupplyTab", c.FShowSupplyTab);
  flag("ShowOffsInPrintTab", c.FShowOffsInPrintTab);
  flag("ShowPanPrintMode", c.FShowPanPrintMode);
  number("PanInkSatOffs", c.FPanInkSatOffs);
  flag("ShowPrintInGeneral", c.FShowPrintInGeneral);
  flag("OverlapPanLangToPanPrint", c.FOverlapPanLangToPanPrint);
  number("OffsetPanLang", c.FOffsetPanLang);
  flag("ShowNotifications", c.FShowNotifications);
  flag("ForcePreviewValue", c.FForcePreviewValue);
  flag("PreviewValue", c.FPreviewValue);
  flag("ForceTemplateHeight", c.FForceTemplateHeight);
  flag("ForceWaitConfirm", c.FForceWaitConfirm);
  flag("WaitConfirmValue", c.FWaitConfirmValue);
  flag("ForceRenderMode", c.FForceRenderMode);
  // Read as a plain integer first and then compared, so that the enumeration field ends up holding
  // one of these two values whatever number the file gives.
  const int32_t renderMode = ini.ReadInteger(INTF, "RenderModeValue", c.FRenderModeValue);
  c.FRenderModeValue = (renderMode == rm_LineArt) ? rm_LineArt : rm_Dithering;
  flag("UseSysTray", c.FUseSysTray);
  flag("UseXtoClose", c.FUseXtoClose);
  flag("WiFiTab", c.FWiFiTab);
  number("DefMaxInk", c.FDefMaxInk);
  return c;
}

TInterfaceConfig LoadInterfaceConfig(const std::filesystem::path& fileName, bool* found) {
  TIniFile ini;
  // After a failed read `ini` is empty and the result is all defaults; `found` is the caller's
  // only sign of the difference.
  const bool read = ini.LoadFromFile(fileName);
  if (found != nullptr) *found = read;
  return InterfaceConfigFromIni(ini);
}

std::filesystem::path TInterfaceConfig::LogoPath(const std::filesystem::path& intfDir) const {
  // Both separators count, so a value written for another system is cut the same way.
  const size_t cut = FLogo.find_last_of("/\\");
  // Both "img\logo.png" and "../logo.png" give "logo.png"; a value ending in a separator gives an
  // empty name.
  const std::string name = (cut == std::string::npos) ? FLogo : FLogo.substr(cut + 1);
  // "." and ".." contain no separator to cut at, yet would name the folder itself or its parent.
  if (name.empty() || name == "." || name == "..") return {};
  return intfDir / name;
}

}  // namespace lumet
