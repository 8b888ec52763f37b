/*
 * Checks how printer configurations and program values travel between memory and the registry. A
 * store held in memory, or a file in the last test, stands in for the current user's root through
 * ScopedProgramRegistry. Tests either save a TPrnConf and inspect the raw values, or plant raw
 * values and load them through TPrnConfMng. The Fields table drives the comparisons and holds two
 * defaults per field, because a new object and a load with values missing don't agree everywhere.
 * A new field needs a row there and, if it is saved, its registry name at the right place in
 * kSavedNames.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "config/prn_conf.h"
#include "platform/registry.h"
#include "platform/registry_store.h"
#include "prn_conf_fixture.h"
#include "test_support.h"

namespace lumet::test {
namespace {

// The program values sit directly under this key, and each printer has a subkey named after its
// SerNoComm, such as KEY\FT1.
const std::string KEY = "SOFTWARE\\Ondrix\\Lumet_01";

// A field's value as the table compares it: text, or any number widened to double.
using V = std::variant<std::string, double>;

// Text is put in quotes so that an empty string stays visible in a failure message.
std::string Show(const V& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return '"' + *s + '"';
  return std::to_string(std::get<double>(v));
}

// One row of the table: how to read the field, and what it holds after creation and after a load
// that found no value for it.
struct Field {
  const char* name;
  std::function<V(const TPrnConf&)> get;
  V creation;
  V absent;  // after loading a subkey that holds only the two serials
};

#define STR(f) [](const TPrnConf& c) { return V(c.f); }
#define NUM(f) [](const TPrnConf& c) { return V(static_cast<double>(c.f)); }
// The cast keeps the precision of its argument, so a float field's default needs the f suffix.
// F(1.2f) widens to 1.2000000476837158, just as the field does, while F(1.2) would be a different
// double and the exact comparison would fail.
#define F(x) V(static_cast<double>(x))

// Every field with its two defaults. Fields never read from the registry keep their creation
// default; MaxInk's creation default is injected (63 here).
const std::vector<Field>& Fields() {
  // Where the last two columns differ, the load puts in a default of its own instead of leaving
  // the creation value. UseCamRot starts as 1 but loads as 0 when missing, and UV_LampCurrent goes
  // from 1.2 to 0.9.
  static const std::vector<Field> fields = {
      {"PrnName", STR(FPrnName), V(""), V("")},
      {"DriverName", STR(FDriverName), V(""), V("")},
      {"UseCamera", NUM(FUseCamera), F(0), F(0)},
      {"UseCamCentXY", NUM(FUseCamCentXY), F(1), F(1)},
      {"UseCamRot", NUM(FUseCamRot), F(1), F(0)},
      {"UseCamIdent", NUM(FUseCamIdent), F(0), F(0)},
      {"CamAddCentering", NUM(FCamAddCentering), F(0), F(0)},
      {"CamAutoHeight", NUM(FCamAutoHeight), F(0), F(0)},
      {"CamHeightOffs", NUM(FCamHeightOffs), F(0.0f), F(0.0f)},
      {"WaitConfirm", NUM(FWaitConfirm), F(1), F(1)},
      {"OffsX", NUM(FOffsX), F(0.0f), F(0.0f)},
      {"OffsY", NUM(FOffsY), F(0.0f), F(0.0f)},
      {"Rot", NUM(FRot), F(0.0f), F(0.0f)},
      {"ItemHeight", NUM(FItemHeight), F(1.0f), F(1.0f)},
      {"UVLamp_Override", NUM(FUVLamp_Override), F(1), F(1)},
      {"UV_LampCurrent", NUM(FUV_LampCurrent), F(1.2f), F(0.9f)},
      {"UV_LampLeds", NUM(FUV_LampLeds), F(511), F(511)},
      {"UV_Tag_Offs", NUM(FUV_Tag_Offs), F(5.0f), F(2.0f)},
      {"Bidirectional", NUM(FBidirectional), F(1), F(1)},
      {"PrnType", NUM(FPrnType), F(dpi_600_Shingling), F(dpi_600_Shingling)},
      {"CartOverride", NUM(FCartOverride), F(0), F(0)},
      {"CartVolts", NUM(FCartVolts), F(10.0f), F(10.0f)},
      {"CartImpulse", NUM(FCartImpulse), F(2), F(2)},
      {"TagHeight", NUM(FTagHeight), F(2.0f), F(1.0f)},
      {"WarmCartridge", NUM(FWarmCartridge), F(0), F(0)},
      {"CartridgeTemnp", NUM(FCartridgeTemnp), F(30.0f), F(30.0f)},
      {"UseUVLamp", NUM(FUseUVLamp), F(0), F(0)},
      {"UseNetwork", NUM(FUseNetwork), F(0), F(0)},
      {"DontUse", NUM(FDontUse), F(0), F(0)},
      {"MaxInk", NUM(FMaxInk), F(63), F(100)},
      {"Interlaced", NUM(FInterlaced), F(0), F(0)},
      {"Threshold", NUM(FThreshold), F(50), F(50)},
      {"Brightness", NUM(FBrightness), F(0), F(0)},
      {"Contrast", NUM(FContrast), F(0), F(0)},
      {"Saturation", NUM(FSaturation), F(0), F(0)},
      {"PrnQuality", NUM(FPrnQuality), F(pq_High), F(pq_Normal)},
      {"Profile", STR(FProfile), V(""), V("")},
      {"PrnRenderMode", NUM(FPrnRenderMode), F(rm_Dithering), F(rm_LineArt)},
      {"ShowPreview", NUM(FShowPreview), F(0), F(0)},
      {"IsDefault", NUM(FIsDefault), F(0), F(0)},
      {"TemplateHeight", NUM(FTemplateHeight), F(39.0f), F(0.0f)},
      {"TowersHeight", NUM(FTowersHeight), F(71.0f), F(71.0f)},
      {"PngFileName", STR(FPngFileName), V(""), V("")},
      {"NumCopies", NUM(FNumCopies), F(1), F(1)},
      {"Overwrite", NUM(FOverwrite), F(1), F(1)},
      {"ResetRetAdj", NUM(FResetRetAdj), F(0), F(0)},
      {"ShowStoreDlg", NUM(FShowStoreDlg), F(0), F(0)},
      {"StorePrint", NUM(FStorePrint), F(0), F(0)},
      {"StorePrintName", STR(FStorePrintName), V(""), V("")},
      {"CartSerial", NUM(FCartSerial), F(0), F(0)},
      {"ProfileName", STR(FProfileName), V(""), V("")},
  };
  return fields;
}

// The registry names in the order SaveToRegistry writes them.
const std::vector<std::string> kSavedNames = {
    "SerNoComm", "SerNoPrn", "DriverName", "UseCamera", "UseCamCentXY", "UseCamRot",
    "UseCamIdent", "CamAddCentering", "CamAutoHeight", "CamHeightOffs", "WaitConfirm", "OffsX",
    "OffsY", "Rot", "ItemHeight", "UVLampOverride", "UV_LampCurrent", "UV_LampLeds",
    "UV_Tag_Offs", "Bidirectional", "PrnType", "CartOverride", "CartVolts", "CartImpulse",
    "TagHeight", "WarmCartridge", "CartridgeTemnp", "UseUVLamp", "UseNetwork", "DontUse",
    "MaxInk", "Interlaced", "Threshold", "Brightness", "Contrast", "Saturation", "Quality",
    "Profile", "RenderMode", "ShowPreview", "IsDefault", "Overwrite", "TemplateHeight",
    "TowersHeight", "PrnName", "ShowStoreDlg", "StorePrint", "StorePrintName", "Ser",
    "NumCopies"};

// Redirects the current user's root to an empty store in memory. GoogleTest builds a new fixture
// for each test, so no stored value passes from one test to the next.
class PrnConfRegistry : public ::testing::Test {
 protected:
  MemoryRegistryStore store_;
  // Declared after store_, which it refers to: members are destroyed in reverse order, so the
  // redirection ends before the store goes away.
  ScopedProgramRegistry scoped_{RegRoot::CurrentUser, store_};
  std::vector<std::string> log_;

  // The callback holds the fixture's this pointer, so a hooked manager must not outlive the
  // fixture. The managers here are locals of the test bodies.
  void Hook(TPrnConfMng& mng) {
    mng.FOnLog = [this](const std::string& line) { log_.push_back(line); };
  }
  // A missing value comes back as an empty optional, which equals no RegValue, so the comparison
  // fails without a separate check.
  std::optional<RegValue> Stored(const std::string& serial, const std::string& name) {
    return store_.GetValue(KEY + "\\" + serial, name);
  }
};

TEST(PrnConfDefaults, FreshObjectHoldsTheCreationDefaults) {
  // 63 differs from the built-in 70 checked at the end, so this shows that the constructor
  // argument reaches FMaxInk.
  const TPrnConf conf(63);
  for (const auto& f : Fields()) {
    EXPECT_EQ(f.get(conf), f.creation) << f.name << " is " << Show(f.get(conf));
  }
  EXPECT_EQ(conf.FSerNoComm, "");
  EXPECT_EQ(conf.FSerNoPrn, "");
  EXPECT_EQ(TPrnConf().FMaxInk, 70);
}

TEST_F(PrnConfRegistry, SubkeyWithOnlyTheSerialsLoadsTheAbsentDefaults) {
  ASSERT_TRUE(store_.CreateKey(KEY + "\\FT1"));
  store_.SetValue(KEY + "\\FT1", "SerNoComm", RegValue::String("FT1"));
  store_.SetValue(KEY + "\\FT1", "SerNoPrn", RegValue::String("P1"));
  // The manager's 63 must not show up in the result: a stored printer without a MaxInk value loads
  // as 100, and the 63 applies to newly created ones.
  TPrnConfMng mng(63);
  Hook(mng);
  mng.LoadAllConfigurations();
  ASSERT_EQ(mng.Count(), 1);
  const TPrnConf& conf = *mng.Get(0);
  EXPECT_EQ(conf.FSerNoComm, "FT1");
  EXPECT_EQ(conf.FSerNoPrn, "P1");
  for (const auto& f : Fields()) {
    EXPECT_EQ(f.get(conf), f.absent) << f.name << " is " << Show(f.get(conf));
  }
}

TEST_F(PrnConfRegistry, SaveWritesEveryNameInOrderAndLoadReadsItBack) {
  TPrnConf saved;
  FillDistinctPrnConf(saved);
  saved.SaveToRegistry();
  const std::string serial = saved.FSerNoComm;
  // Comparing whole lists checks the order too, and catches a value that is written without being
  // expected.
  EXPECT_EQ(store_.ValueNames(KEY + "\\" + serial), kSavedNames);
  // Several registry names differ from the field names: Quality, RenderMode, Ser and
  // UVLampOverride. Renaming one would cut off the values already stored under it.
  EXPECT_EQ(Stored(serial, "Quality"), RegValue::DWord(saved.FPrnQuality));
  EXPECT_EQ(Stored(serial, "RenderMode"), RegValue::DWord(saved.FPrnRenderMode));
  EXPECT_EQ(Stored(serial, "Ser"), RegValue::DWord(saved.FCartSerial));
  // The fixture's brightness is negative: stored as its 32-bit pattern.
  EXPECT_EQ(Stored(serial, "Brightness"),
            RegValue::DWord(static_cast<uint32_t>(saved.FBrightness)));
  EXPECT_EQ(Stored(serial, "UVLampOverride"), RegValue::DWord(0));
  EXPECT_EQ(Stored(serial, "StorePrint"), RegValue::DWord(1));
  EXPECT_EQ(Stored(serial, "StorePrintName"), RegValue::String(saved.FStorePrintName));

  // The fixture leaves a few flags at their defaults, where a flag never read would pass: saved
  // again with every flag the other way round, each one is seen read back both ways.
  for (const bool flipped : {false, true}) {
    SCOPED_TRACE(flipped ? "every flag flipped" : "as filled");
    if (flipped) {
      FlipEveryFlag(saved);
      // The serial is unchanged, so this writes over the same subkey and the count below stays at
      // 1.
      saved.SaveToRegistry();
    }
    // A new manager in each round has nothing in memory, so what it holds came from the store or
    // from defaults.
    TPrnConfMng mng(63);
    Hook(mng);
    mng.LoadAllConfigurations();
    ASSERT_EQ(mng.Count(), 1);
    const TPrnConf& loaded = *mng.Get(0);
    EXPECT_EQ(loaded.FSerNoComm, saved.FSerNoComm);
    EXPECT_EQ(loaded.FSerNoPrn, saved.FSerNoPrn);
    const TPrnConf fresh(63);
    for (const auto& f : Fields()) {
      const std::string name = f.name;
      // Never read back: these keep what a fresh configuration holds; the lamp override is
      // forced on at every load.
      if (name == "UVLamp_Override") {
        // In the first round the stored value is 0 and the loaded one still 1, so the comparison
        // with saved used for the other fields would fail here.
        EXPECT_EQ(f.get(loaded), F(1));
      } else if (name == "PngFileName" || name == "ResetRetAdj" || name == "StorePrint" ||
                 name == "StorePrintName" || name == "ProfileName") {
        // These differ from saved in at least one round. StorePrint, for example, is stored as 1
        // in the first and yet loads as false.
        EXPECT_EQ(f.get(loaded), f.get(fresh)) << name;
      } else {
        EXPECT_EQ(f.get(loaded), f.get(saved)) << name << " is " << Show(f.get(loaded));
      }
    }
  }
}

TEST_F(PrnConfRegistry, FloatsAreEightByteLittleEndianDoubles) {
  TPrnConf conf;
  // Both serials have to be set, or SaveToRegistry would write nothing to look at.
  conf.FSerNoComm = "FT1";
  conf.FSerNoPrn = "P1";
  conf.SaveToRegistry();
  // 1.2 as a single, widened: the double 1.2000000476837158.
  EXPECT_EQ(Stored("FT1", "UV_LampCurrent"),
            RegValue::Binary(test::FromHex("00 00 00 40 33 33 F3 3F")));
  // 39 is 1.21875 times 2 to the 5th, so the double is 40 43 80 followed by zeros, and the lowest
  // byte is stored first.
  EXPECT_EQ(Stored("FT1", "TemplateHeight"),
            RegValue::Binary(test::FromHex("00 00 00 00 00 80 43 40")));  // 39.0
}

// A value of the wrong type is neither converted nor replaced by a default: the exception leaves
// LoadAllConfigurations. Besides float names the cases cover a text, a flag and an integer name. A
// binary value of four bytes under a float name counts as the wrong type too, since eight are
// needed.
TEST_F(PrnConfRegistry, WrongTypeUnderAFloatNameRaisesOutOfTheLoad) {
  const struct {
    const char* name;
    RegValue value;
  } cases[] = {
      {"OffsX", RegValue::DWord(1)},
      {"Rot", RegValue::Binary(test::FromHex("00 00 80 3F"))},  // 1.0 as a 4-byte single
      {"TagHeight", RegValue::String("2.0")},
      {"PrnName", RegValue::DWord(5)},
      {"UseCamera", RegValue::String("1")},
      {"MaxInk", RegValue::Binary(test::FromHex("64 00 00 00"))},
  };
  for (const auto& c : cases) {
    MemoryRegistryStore store;
    // Takes over from the fixture's redirection for this round, so that each case sees its own bad
    // value and none from an earlier case.
    ScopedProgramRegistry scoped(RegRoot::CurrentUser, store);
    ASSERT_TRUE(store.CreateKey(KEY + "\\FT1"));
    store.SetValue(KEY + "\\FT1", "SerNoComm", RegValue::String("FT1"));
    store.SetValue(KEY + "\\FT1", c.name, c.value);
    TPrnConfMng mng;
    EXPECT_THROW(mng.LoadAllConfigurations(), ERegistryInvalidType) << c.name;
  }
}

TEST_F(PrnConfRegistry, ValuesNeverReadBackKeepTheirCreationDefaults) {
  ASSERT_TRUE(store_.CreateKey(KEY + "\\FT1"));
  // The three values planted first differ from what the load must yield, so a load that began to
  // read them would be noticed.
  store_.SetValue(KEY + "\\FT1", "UVLampOverride", RegValue::DWord(0));
  store_.SetValue(KEY + "\\FT1", "StorePrint", RegValue::DWord(1));
  store_.SetValue(KEY + "\\FT1", "StorePrintName", RegValue::String("kept at the printer"));
  store_.SetValue(KEY + "\\FT1", "UseCamRot", RegValue::DWord(0xFFFFFFFF));  // non-zero: true
  TPrnConfMng mng(63);
  Hook(mng);
  mng.LoadAllConfigurations();
  ASSERT_EQ(mng.Count(), 1);
  EXPECT_TRUE(mng.Get(0)->FUVLamp_Override);
  EXPECT_FALSE(mng.Get(0)->FStorePrint);
  EXPECT_EQ(mng.Get(0)->FStorePrintName, "");
  // A missing UseCamRot would load as false, so true means that the stored pattern was read and
  // taken as set.
  EXPECT_TRUE(mng.Get(0)->FUseCamRot);
}

// Setting the printer's serial is what first stores a new printer. If its subkey already exists,
// the call changes the object in memory and leaves the registry alone.
TEST_F(PrnConfRegistry, SetSerNoPrnSavesANewPrinterButNeverOverwritesAStoredOne) {
  TPrnConfMng mng(63);
  Hook(mng);
  // An unknown serial gives a new configuration in memory, and nothing is written until the second
  // serial arrives.
  TPrnConf* fresh = mng.GetPrnConf_SerNo("FT1");
  EXPECT_FALSE(fresh->SerNoCommIsPresentInRegistry());
  EXPECT_FALSE(store_.KeyExists(KEY + "\\FT1"));  // found, not saved yet
  fresh->SetSerNoPrn("P1");
  EXPECT_EQ(log_, std::vector<std::string>{"Save FT1 to registry"});
  EXPECT_TRUE(fresh->SerNoCommIsPresentInRegistry());
  EXPECT_EQ(Stored("FT1", "SerNoPrn"), RegValue::String("P1"));
  // The name was never set here; it was filled from the serial when the configuration was created.
  EXPECT_EQ(Stored("FT1", "PrnName"), RegValue::String("FT1"));

  TPrnConfMng other(63);
  Hook(other);
  TPrnConf* again = other.GetPrnConf_SerNo("FT1");
  again->FPrnName = "renamed";
  again->SetSerNoPrn("P2");
  EXPECT_EQ(log_.back(), "FT1 already present in registry");
  // Memory and registry now disagree: the object has P2 and the new name, while the subkey keeps
  // P1 and FT1. An explicit SaveToRegistry is the way to overwrite it.
  EXPECT_EQ(again->FSerNoPrn, "P2");
  EXPECT_EQ(Stored("FT1", "SerNoPrn"), RegValue::String("P1"));
  EXPECT_EQ(Stored("FT1", "PrnName"), RegValue::String("FT1"));
}

// A serial becomes part of a key path, so one with a backslash could reach another key. The object
// accepts any serial, and the refusal comes when the registry is to be used: on saving, on the
// presence check and on loading.
TEST_F(PrnConfRegistry, SerialThatCannotNameASubkeyIsRefusedAndLogged) {
  // The explicit length of 4 keeps the zero byte in the string; without it the constructor would
  // stop there and pass the harmless text nul.
  const std::string bad[] = {"", "..", "a\\b", "FT1\\Evil", "x y", "ab\ncd",
                             std::string("nul\0", 4), "FT]1", std::string(33, 'A')};
  for (const auto& serial : bad) {
    log_.clear();
    TPrnConfMng mng(63);
    Hook(mng);
    TPrnConf* conf = mng.GetPrnConf_SerNo(serial);
    ASSERT_EQ(conf->FSerNoComm, serial);
    conf->SetSerNoPrn("P1");
    conf->SaveToRegistry();
    EXPECT_FALSE(conf->SerNoCommIsPresentInRegistry());
    EXPECT_EQ(mng.LoadConfigurationFromRegistry(serial), nullptr);
    ASSERT_FALSE(log_.empty()) << test::ToHex(serial);
    for (const auto& line : log_) {
      EXPECT_NE(line.find("refused"), std::string::npos) << line;
      // Log lines must stay within 0x20 to 0x7E. The serial with a line feed, copied as it is,
      // would split one entry into two.
      for (unsigned char ch : line) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << line;
    }
  }
  EXPECT_TRUE(store_.SubKeyNames(KEY).empty());
  EXPECT_TRUE(store_.ValueNames(KEY).empty());
  // The root itself must be empty, which also rules out a key created outside KEY.
  EXPECT_EQ(store_.SubKeyNames("").size(), 0u);
}

TEST_F(PrnConfRegistry, SaveNeedsBothSerials) {
  TPrnConf conf;
  // Only the first serial is set, so the save must do nothing. The second half turns this round
  // and writes the fields directly, avoiding the side effects of the setters.
  conf.SetSerNoComm("FT1");
  conf.SaveToRegistry();
  EXPECT_FALSE(store_.KeyExists(KEY + "\\FT1"));
  conf.FSerNoPrn = "P1";
  conf.FSerNoComm = "";
  conf.SaveToRegistry();
  // Even the parent key must be missing, so the serials have to be checked before any key is
  // opened for writing.
  EXPECT_FALSE(store_.KeyExists(KEY));
}

TEST_F(PrnConfRegistry, IdentityAndNames) {
  TPrnConf conf;
  EXPECT_EQ(conf.GetPrnName(), "");
  conf.SetSerNoComm("FT1");
  EXPECT_EQ(conf.FPrnName, "FT1");
  conf.SetSerNoComm("FT2");
  EXPECT_EQ(conf.FPrnName, "FT1");  // a name once set stays
  conf.FPrnName.clear();
  // With no name set, GetPrnName falls back to the current serial, FT2, and not to the one that
  // first supplied a name.
  EXPECT_EQ(conf.GetPrnName(), "FT2");
}

TEST_F(PrnConfRegistry, ManagerLoadsSubkeysAndFindsOrCreatesBySerial) {
  TPrnConfMng empty(63);
  Hook(empty);
  empty.LoadAllConfigurations();
  EXPECT_EQ(empty.Count(), 0);
  // Loading creates the key when it is missing, although there is nothing to load.
  EXPECT_TRUE(store_.KeyExists(KEY));

  for (const char* s : {"b2", "A1", "C3"}) {
    ASSERT_TRUE(store_.CreateKey(KEY + "\\" + s));
    store_.SetValue(KEY + "\\" + s, "SerNoComm", RegValue::String(s));
  }
  TPrnConfMng mng(63);
  Hook(mng);
  mng.LoadAllConfigurations();
  ASSERT_EQ(mng.Count(), 3);
  // The order ignores case: comparing bytes would put C3 before b2. It also differs from the order
  // in which the subkeys were created.
  EXPECT_EQ(mng.Get(0)->FSerNoComm, "A1");
  EXPECT_EQ(mng.Get(1)->FSerNoComm, "b2");
  EXPECT_EQ(mng.Get(2)->FSerNoComm, "C3");
  EXPECT_EQ(mng.GetPrnConf_SerNo("b2"), mng.Get(1));
  // Get_SerNoComm just searches and gives null when nothing matches, whereas GetPrnConf_SerNo
  // below adds a new entry.
  EXPECT_EQ(mng.Get_SerNoComm("B2"), nullptr);
  TPrnConf* upper = mng.GetPrnConf_SerNo("B2");  // serials differing in case are two printers
  EXPECT_EQ(mng.Count(), 4);
  EXPECT_EQ(mng.Get(3), upper);
  EXPECT_EQ(upper->FPrnName, "B2");
  EXPECT_EQ(upper->FMaxInk, 63);           // creation default from the manager's DefMaxInk
  EXPECT_EQ(upper->FPrnQuality, pq_High);  // creation defaults, not load defaults
  // A serial without a subkey gives null and leaves the list as it was.
  EXPECT_EQ(mng.LoadConfigurationFromRegistry("Z9"), nullptr);
  EXPECT_EQ(mng.Count(), 4);
}

TEST_F(PrnConfRegistry, SetAsDefaultClearsAndSavesTheOthersOnly) {
  TPrnConfMng mng(63);
  Hook(mng);
  // The returned pointers are used after further printers were added, so the manager's
  // configurations must not move in memory while its list grows.
  auto add = [&](const char* serial, bool isDefault) {
    TPrnConf* c = mng.GetPrnConf_SerNo(serial);
    c->FSerNoPrn = std::string("P") + serial;
    c->FIsDefault = isDefault;
    c->SaveToRegistry();
    return c;
  };
  TPrnConf* a = add("A", false);
  TPrnConf* b = add("B", true);
  TPrnConf* c = add("C", true);
  TPrnConf* d = add("D", false);
  a->FIsDefault = true;  // in memory only: the caller saves it itself
  // D was not a default, so SetAsDefault has no reason to save it. If it saved every other
  // printer, this edit would reach the registry and the last check would fail.
  d->FPrnName = "edited, not saved";
  mng.SetAsDefault(a);
  EXPECT_TRUE(a->FIsDefault);
  EXPECT_FALSE(b->FIsDefault);
  EXPECT_FALSE(c->FIsDefault);
  // A was saved before its flag was set and SetAsDefault doesn't save the chosen printer, so its
  // stored value is still 0.
  EXPECT_EQ(Stored("A", "IsDefault"), RegValue::DWord(0));
  EXPECT_EQ(Stored("B", "IsDefault"), RegValue::DWord(0));
  EXPECT_EQ(Stored("C", "IsDefault"), RegValue::DWord(0));
  EXPECT_EQ(Stored("D", "PrnName"), RegValue::String("D"));
}

TEST_F(PrnConfRegistry, ProgramValuesLoadSaveAndSetMeasure) {
  TProgramRegValues values;
  // Set beforehand to show that a load with nothing stored resets the field to EN instead of
  // leaving it.
  values.FLastLangUsed = "IT";
  values.LoadRegIni();  // nothing stored: the defaults
  EXPECT_EQ(values.FPathPkg, "");
  EXPECT_EQ(values.FLastLangUsed, "EN");
  EXPECT_EQ(values.FMeasure, tm_MM);
  EXPECT_TRUE(store_.KeyExists(KEY));
  EXPECT_TRUE(store_.ValueNames(KEY).empty());

  values.FPathPkg = "/home/u/pkg";
  values.FLastLangUsed = "CZ";
  values.SetMeasure(tm_Inch);  // saves at once
  // SetMeasure writes the whole set, so the path and language assigned just before are stored
  // along with the unit.
  EXPECT_EQ(store_.GetValue(KEY, "measures"), RegValue::DWord(1));
  EXPECT_EQ(store_.GetValue(KEY, "PathPkg"), RegValue::String("/home/u/pkg"));
  EXPECT_EQ(store_.GetValue(KEY, "LastLangUsed"), RegValue::String("CZ"));

  TProgramRegValues back;
  back.LoadRegIni();
  EXPECT_EQ(back.FPathPkg, "/home/u/pkg");
  EXPECT_EQ(back.FLastLangUsed, "CZ");
  EXPECT_EQ(back.FMeasure, tm_Inch);
}

TEST(PrnConfFile, ConfigurationSurvivesTheRegistryFile) {
  // Declared first so that the folder is removed last, after the stores that use files in it.
  test::TempDir dir;
  FileRegistryStore file("HKEY_CURRENT_USER", dir / "HKEY_CURRENT_USER.reg");
  ScopedProgramRegistry scoped(RegRoot::CurrentUser, file);
  TPrnConf saved;
  FillDistinctPrnConf(saved);
  // The name mixes UTF-8 letters, quotes, a backslash and a line feed, which the text of a .reg
  // file has to escape or encode and then restore.
  saved.FPrnName = "\xC5\xA0t\xC3\xADtky \"A\\B\"\n";
  saved.SaveToRegistry();

  // A second store on the same path has to find the data on disk. The first is still open, so the
  // save can't wait for its destructor to write the file.
  FileRegistryStore reopened("HKEY_CURRENT_USER", dir / "HKEY_CURRENT_USER.reg");
  ScopedProgramRegistry again(RegRoot::CurrentUser, reopened);
  TPrnConfMng mng;
  mng.LoadAllConfigurations();
  ASSERT_EQ(mng.Count(), 1);
  EXPECT_EQ(mng.Get(0)->FPrnName, saved.FPrnName);
  EXPECT_EQ(mng.Get(0)->FOffsY, saved.FOffsY);
  EXPECT_EQ(mng.Get(0)->FBrightness, saved.FBrightness);
}

}  // namespace
}  // namespace lumet::test
