/*
 * Checks how the interface configuration file becomes a TInterfaceConfig and how some of its
 * values are used afterwards. One table lists the keys with their default and a second value, and
 * two tests walk it: one with no file at all, one with a file that sets each key to its second
 * value. The remaining tests build small INI texts for the rules on flags and numbers, set the
 * logo name directly to check its path, and carry the default maximum ink into printer
 * configurations.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/ini_file.h"
#include "config/interface_config.h"
#include "config/prn_conf.h"
#include "platform/text.h"
#include "test_support.h"

namespace lumet::test {
namespace {

using Get = std::function<std::string(const TInterfaceConfig&)>;

// Gives a flag the same text the file uses, so the value read can be compared directly with the
// table's strings.
std::string B(bool v) { return v ? "1" : "0"; }

// One key: its section, name, the value a missing file gives and another value, both as the
// file writes them.
struct KeyCase {
  const char* Section;
  const char* Key;
  // Renders one field of a loaded configuration as text, which lets strings, numbers and flags
  // share one table and one comparison.
  Get Read;
  std::string Default;
  std::string Other;
};

// Each macro turns a field name into a lambda without captures that fits Get. The text form has to
// match the table: FLT prints three decimals, so a height of 5 must be listed as "5.000", while
// INT and BOOL give plain digits.
#define STR(f) [](const TInterfaceConfig& c) { return c.f; }
#define FLT(f) [](const TInterfaceConfig& c) { return FormatFixed(c.f, 3); }
#define INT(f) [](const TInterfaceConfig& c) { return std::to_string(c.f); }
#define BOOL(f) [](const TInterfaceConfig& c) { return B(c.f); }

// The table is built on the first call and shared by reference afterwards. A key added to it is
// covered by both the defaults test and the reading test, provided its two values differ.
const std::vector<KeyCase>& Keys() {
  static const std::vector<KeyCase> keys = {
      {"default", "AppCaption", STR(FAppCaption), "System Monitor", "Acme Caption"},
      {"default", "AppTitle", STR(FAppTitle), "System Monitor", "Acme Title"},
      {"default", "AppVer", STR(FAppVer), "v.1.0", "v.9"},
      {"default", "PrinterName", STR(FPrinterName), "Lumet", "Tagger"},
      {"default", "Logo", STR(FLogo), "", "logo.png"},
      {"default", "FormTitle", STR(FFormTitle), "", "Acme"},
      {"default", "ItemHeightDefault", FLT(FItemHeightDefault), "5.000", "7.250"},
      {"default", "TemplateHeightDefault", FLT(FTemplateHeightDefault), "30.000", "42.500"},
      {"default", "DisableCartridgeCheck", BOOL(FDisableCartridgeCheck), "0", "1"},
      {"default", "IntfW", INT(FIntfW), "0", "1024"},
      {"default", "IntfH", INT(FIntfH), "0", "700"},
      {"interface", "ShowStored", BOOL(FShowStored), "0", "1"},
      {"interface", "ShowInk", BOOL(FShowInk), "0", "1"},
      {"interface", "IgnoreSD", BOOL(FIgnoreSD), "0", "1"},
      {"interface", "ShowPrintDirect", BOOL(FShowPrintDirect), "0", "1"},
      {"interface", "ShowUpdate", BOOL(FShowUpdate), "0", "1"},
      {"interface", "ShowTabsAdvanced", BOOL(FShowTabsAdvanced), "0", "1"},
      {"interface", "ShowUVCtrls", BOOL(FShowUVCtrls), "0", "1"},
      {"interface", "ShowCartOnSingleTab", BOOL(FShowCartOnSingleTab), "0", "1"},
      {"interface", "ShowNumPages", BOOL(FShowNumPages), "0", "1"},
      {"interface", "ShowWaitConfirm", BOOL(FShowWaitConfirm), "0", "1"},
      {"interface", "PrintSecTopOffset", INT(FPrintSecTopOffset), "0", "-8"},
      {"interface", "ShowAdvInSettings", BOOL(FShowAdvInSettings), "0", "1"},
      {"interface", "ShowProfiles", BOOL(FShowProfiles), "0", "1"},
      {"interface", "ShowDraft", BOOL(FShowDraft), "1", "0"},
      {"interface", "ShowNormal", BOOL(FShowNormal), "1", "0"},
      {"interface", "ShowNormalInt", BOOL(FShowNormalInt), "1", "0"},
      {"interface", "ShowQuality", BOOL(FShowQuality), "1", "0"},
      {"interface", "ShowQualityInt", BOOL(FShowQualityInt), "1", "0"},
      {"interface", "ShowUnits", BOOL(FShowUnits), "1", "0"},
      {"interface", "MultiPrinter", BOOL(FMultiPrinter), "1", "0"},
      {"interface", "ShowSupplyTab", BOOL(FShowSupplyTab), "1", "0"},
      {"interface", "ShowOffsInPrintTab", BOOL(FShowOffsInPrintTab), "0", "1"},
      {"interface", "ShowPanPrintMode", BOOL(FShowPanPrintMode), "1", "0"},
      {"interface", "PanInkSatOffs", INT(FPanInkSatOffs), "0", "12"},
      {"interface", "ShowPrintInGeneral", BOOL(FShowPrintInGeneral), "1", "0"},
      {"interface", "OverlapPanLangToPanPrint", BOOL(FOverlapPanLangToPanPrint), "0", "1"},
      {"interface", "OffsetPanLang", INT(FOffsetPanLang), "0", "21"},
      {"interface", "ShowNotifications", BOOL(FShowNotifications), "1", "0"},
      {"interface", "ForcePreviewValue", BOOL(FForcePreviewValue), "0", "1"},
      {"interface", "PreviewValue", BOOL(FPreviewValue), "1", "0"},
      {"interface", "ForceTemplateHeight", BOOL(FForceTemplateHeight), "0", "1"},
      {"interface", "ForceWaitConfirm", BOOL(FForceWaitConfirm), "0", "1"},
      {"interface", "WaitConfirmValue", BOOL(FWaitConfirmValue), "1", "0"},
      {"interface", "ForceRenderMode", BOOL(FForceRenderMode), "0", "1"},
      {"interface", "RenderModeValue", INT(FRenderModeValue), "1", "0"},
      {"interface", "UseSysTray", BOOL(FUseSysTray), "1", "0"},
      {"interface", "UseXtoClose", BOOL(FUseXtoClose), "0", "1"},
      {"interface", "WiFiTab", BOOL(FWiFiTab), "1", "0"},
      {"interface", "DefMaxInk", INT(FDefMaxInk), "70", "55"},
  };
  return keys;
}

#undef STR
#undef FLT
#undef INT
#undef BOOL

// "AbCdEf...": every name with its letters' case alternating.
std::string MixCase(const std::string& s) {
  std::string out = s;
  // Letters at even positions become upper case and those at odd positions lower case; 32 is the
  // distance between the cases in ASCII. "default" becomes "DeFaUlT" and "AppVer" becomes
  // "ApPvEr". The second test cannot undo the first, since a position is either even or odd.
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] >= 'a' && out[i] <= 'z' && i % 2 == 0) out[i] = static_cast<char>(out[i] - 32);
    if (out[i] >= 'A' && out[i] <= 'Z' && i % 2 == 1) out[i] = static_cast<char>(out[i] + 32);
  }
  return out;
}

TEST(InterfaceConfig, AMissingFileGivesEveryDefault) {
  TempDir dir;
  // Starts as true, so the check below proves that the call itself reported the missing file.
  bool found = true;
  const TInterfaceConfig c = LoadInterfaceConfig(dir / "interface.cfg", &found);
  EXPECT_FALSE(found);
  for (const KeyCase& k : Keys()) EXPECT_EQ(k.Read(c), k.Default) << k.Key;
}

TEST(InterfaceConfig, EveryKeyIsReadWhateverTheCaseOfItsName) {
  TempDir dir;
  std::string text;
  // The outer loop writes each section header once and the inner one adds only that section's
  // keys, so a key looked up in the wrong section would come back as its default.
  for (const char* section : {"default", "interface"}) {
    text += "[" + MixCase(section) + "]\r\n";
    for (const KeyCase& k : Keys()) {
      if (std::string(k.Section) == section) text += MixCase(k.Key) + " = " + k.Other + "\r\n";
    }
  }
  WriteFile(dir / "interface.cfg", text);
  // Starts as false for the opposite reason: only the loader can turn it to true.
  bool found = false;
  const TInterfaceConfig c = LoadInterfaceConfig(dir / "interface.cfg", &found);
  EXPECT_TRUE(found);
  for (const KeyCase& k : Keys()) {
    // If both values were equal, a key that is never read would still pass the next check.
    ASSERT_NE(k.Default, k.Other) << k.Key;
    EXPECT_EQ(k.Read(c), k.Other) << k.Key;
  }
}

TEST(InterfaceConfig, AFlagIsTrueExactlyWhenItsValueBeginsWithOne) {
  struct FlagCase {
    std::string Value;
    bool Draft;
  };
  const FlagCase cases[] = {{"0", false}, {"yes", false}, {"true", false}, {"1x", true},
                            {"1", true},  {"", true},     {"10", true}};
  for (const FlagCase& f : cases) {
    TIniFile ini;
    // The same text goes to a flag that defaults to true and to one that defaults to false. "yes"
    // must turn ShowDraft off, which shows that text not beginning with "1" means false and does
    // not bring back the default; only the empty value does that.
    ini.LoadFromString("[interface]\nShowDraft=" + f.Value + "\nShowInk=" + f.Value + "\n");
    const TInterfaceConfig c = InterfaceConfigFromIni(ini);
    EXPECT_EQ(c.FShowDraft, f.Draft) << '"' << f.Value << '"';
    // A default-false flag: an empty value keeps false.
    EXPECT_EQ(c.FShowInk, f.Value.empty() ? false : f.Draft) << '"' << f.Value << '"';
  }
}

TEST(InterfaceConfig, NumbersThatDoNotReadKeepTheirDefaultAndRenderModeStaysInRange) {
  struct NumberCase {
    std::string Text;
    int32_t IntfW;
    TPrnRenderMode Mode;
  };
  // One text feeds two keys. IntfW takes any integer that reads, so "2" and "-1" pass through,
  // while the render mode accepts only 0 and 1 and falls back to rm_Dithering, its default, for
  // both. "abc" and "1.5" do not read as integers, so each key keeps its own default: 0 for IntfW
  // and rm_Dithering for the mode.
  const NumberCase cases[] = {{"0", 0, rm_LineArt},     {"1", 1, rm_Dithering},
                              {"2", 2, rm_Dithering},   {"-1", -1, rm_Dithering},
                              {"abc", 0, rm_Dithering}, {"1.5", 0, rm_Dithering}};
  for (const NumberCase& n : cases) {
    TIniFile ini;
    ini.LoadFromString("[default]\nIntfW=" + n.Text + "\n[interface]\nRenderModeValue=" +
                       n.Text + "\n");
    const TInterfaceConfig c = InterfaceConfigFromIni(ini);
    EXPECT_EQ(c.FIntfW, n.IntfW) << n.Text;
    EXPECT_EQ(c.FRenderModeValue, n.Mode) << n.Text;
  }
}

TEST(InterfaceConfig, TheLogoStaysInTheInterfaceFolder) {
  const std::filesystem::path intf = "/opt/korvel/intf";
  struct LogoCase {
    std::string Logo;
    std::filesystem::path Expected;
  };
  // Only the last component of the name is joined to the folder, with both slash and backslash
  // taken as separators on every platform, so "../../etc/passwd" ends as "passwd" inside it. When
  // that component is empty or "..", as in "pics/" and "pics/..", the result is an empty path and
  // not the folder itself or its parent.
  const LogoCase cases[] = {
      {"logo.png", intf / "logo.png"},
      {"../../etc/passwd", intf / "passwd"},
      {"/abs/logo.png", intf / "logo.png"},
      {"..\\..\\Windows\\logo.bmp", intf / "logo.bmp"},
      {"..", {}},
      {"pics/..", {}},
      {"", {}},
      {"pics/", {}},
  };
  for (const LogoCase& l : cases) {
    TInterfaceConfig c;
    c.FLogo = l.Logo;
    EXPECT_EQ(c.LogoPath(intf), l.Expected) << l.Logo;
  }
}

TEST(InterfaceConfig, DefMaxInkIsTheMaxInkOfEveryNewPrinterConfiguration) {
  TIniFile ini;
  // 55 differs from the built-in default of 70, so finding it below shows that the value from the
  // file was carried along.
  ini.LoadFromString("[interface]\nDefMaxInk=55\n");
  const TInterfaceConfig c = InterfaceConfigFromIni(ini);
  TPrnConfMng mng(c.FDefMaxInk);
  // The manager has just been created with that ink value, and this serial number is asked for the
  // first time, so the configuration returned is a new one.
  EXPECT_EQ(mng.GetPrnConf_SerNo("FT1234")->FMaxInk, 55);
  EXPECT_EQ(TPrnConf(c.FDefMaxInk).FMaxInk, 55);
}

}  // namespace
}  // namespace lumet::test
