/*
 * Keeps the printer configurations and a few program-wide values in the current user's registry,
 * and moves a printer configuration to and from an object stream. Each printer has its own key
 * below LUMET_REG_KEY, named by FSerNoComm, which has to pass IsValidPrinterSerial before a key
 * path is built from it. TPrnConfMng fills its list from those keys and hands out pointers to the
 * entries, while each TPrnConf saves itself. The registry code finds values by name, but the
 * stream has only their order, so Store and Load have to change together.
 */
#include "config/prn_conf.h"

#include <cstdio>

#include "config/config_classes.h"
#include "platform/serial_number.h"

namespace lumet {

namespace {

// A refused serial may hold anything; the log line shows it without its control bytes.
std::string Printable(const std::string& s) {
  std::string out;
  // Unsigned, because a plain char above 0x7F could turn negative and print as more than two hex
  // digits. Byte 0xE9 comes out as \xE9 and a line feed as \x0A, so a serial cannot break the log
  // line in two.
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string RefusedSerialLine(const std::string& serNoComm) {
  return "Serial \"" + Printable(serNoComm) + "\" refused: not a valid printer serial";
}

// Does no checking of its own: a backslash in the serial would lead to a deeper key, so callers
// test it with IsValidPrinterSerial first.
std::string PrinterKey(const std::string& serNoComm) {
  return std::string(LUMET_REG_KEY) + "\\" + serNoComm;
}

float ReadSingle(TRegistry& reg, const char* name, float def) {
  return static_cast<float>(RegReadFloat(reg, name, def));
}

// The cast keeps the low 16 bits, so a stored 65537 is read as 1.
uint16_t ReadWord(TRegistry& reg, const char* name, uint16_t def) {
  return static_cast<uint16_t>(RegReadInteger(reg, name, def));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TPrnConf

LUMET_DEFINE_CLASS(TPrnConf, TStreamableObject, PRNCONF_REGISTRATION_CODE)

TPrnConf::TPrnConf(int32_t defMaxInk) : FMaxInk(defMaxInk) {}

// The stream carries no field names: the order and width of these writes are the format, and Load
// has to mirror them one by one. A new field belongs at the end, with a higher
// PRNCONF_STREAM_VERSION and a version test in Load. FCartSerial is not part of the stream; only
// the registry keeps it.
void TPrnConf::Store(TObjectStream& s) const {
  TStreamableObject::Store(s);
  // Goes ahead of the fields because Load needs it to know which of the last ones are there.
  s.WriteLongInt(PRNCONF_STREAM_VERSION);
  s.WriteStrLong(FDriverName);
  s.WriteBool(FUseCamera);
  s.WriteBool(FUseCamCentXY);
  s.WriteBool(FUseCamRot);
  s.WriteBool(FUseCamIdent);
  s.WriteBool(FCamAddCentering);
  s.WriteBool(FCamAutoHeight);
  s.WriteSingle(FCamHeightOffs);
  s.WriteBool(FWaitConfirm);
  s.WriteSingle(FOffsX);
  s.WriteSingle(FOffsY);
  s.WriteSingle(FRot);
  s.WriteSingle(FItemHeight);
  s.WriteBool(FUVLamp_Override);
  s.WriteSingle(FUV_LampCurrent);
  s.WriteWord(FUV_LampLeds);
  s.WriteSingle(FUV_Tag_Offs);
  s.WriteBool(FBidirectional);
  // Enum values are stored as their numbers here and in the registry, so renumbering the constants
  // would change the meaning of data already saved.
  s.WriteLongInt(FPrnType);
  s.WriteBool(FCartOverride);
  s.WriteSingle(FCartVolts);
  s.WriteLongInt(FCartImpulse);
  s.WriteSingle(FTagHeight);
  s.WriteBool(FWarmCartridge);
  s.WriteSingle(FCartridgeTemnp);
  s.WriteBool(FUseUVLamp);
  s.WriteStrLong(FSerNoComm);
  s.WriteStrLong(FSerNoPrn);
  s.WriteBool(FUseNetwork);
  s.WriteBool(FDontUse);
  s.WriteLongInt(FMaxInk);
  s.WriteBool(FInterlaced);
  s.WriteLongInt(FThreshold);
  s.WriteLongInt(FBrightness);
  s.WriteLongInt(FContrast);
  s.WriteLongInt(FSaturation);
  s.WriteLongInt(FPrnQuality);
  s.WriteStrLong(FProfile);
  s.WriteLongInt(FPrnRenderMode);
  s.WriteBool(FShowPreview);
  s.WriteBool(FIsDefault);
  s.WriteStrLong(FPngFileName);
  s.WriteLongInt(FNumCopies);
  s.WriteLongInt(FOverwrite);
  s.WriteSingle(FTemplateHeight);
  s.WriteSingle(FTowersHeight);
  s.WriteStrLong(FPrnName);
  s.WriteBool(FResetRetAdj);
  // Load expects this field and the next two from stream version 1 on, and FProfileName from
  // version 2, so these four stay last and in this order.
  s.WriteBool(FShowStoreDlg);
  s.WriteBool(FStorePrint);
  s.WriteStrLong(FStorePrintName);
  s.WriteStrLong(FProfileName);
}

void TPrnConf::Load(TObjectStream& s) {
  TStreamableObject::Load(s);
  const int32_t version = s.ReadLongInt();
  FDriverName = s.ReadStrLong();
  FUseCamera = s.ReadBool();
  FUseCamCentXY = s.ReadBool();
  FUseCamRot = s.ReadBool();
  FUseCamIdent = s.ReadBool();
  FCamAddCentering = s.ReadBool();
  FCamAutoHeight = s.ReadBool();
  FCamHeightOffs = s.ReadSingle();
  FWaitConfirm = s.ReadBool();
  FOffsX = s.ReadSingle();
  FOffsY = s.ReadSingle();
  FRot = s.ReadSingle();
  FItemHeight = s.ReadSingle();
  FUVLamp_Override = s.ReadBool();
  FUV_LampCurrent = s.ReadSingle();
  FUV_LampLeds = s.ReadWord();
  FUV_Tag_Offs = s.ReadSingle();
  FBidirectional = s.ReadBool();
  FPrnType = static_cast<TPrnTypeConf>(s.ReadLongInt());
  FCartOverride = s.ReadBool();
  FCartVolts = s.ReadSingle();
  FCartImpulse = s.ReadLongInt();
  FTagHeight = s.ReadSingle();
  FWarmCartridge = s.ReadBool();
  FCartridgeTemnp = s.ReadSingle();
  FUseUVLamp = s.ReadBool();
  FSerNoComm = s.ReadStrLong();
  FSerNoPrn = s.ReadStrLong();
  FUseNetwork = s.ReadBool();
  FDontUse = s.ReadBool();
  FMaxInk = s.ReadLongInt();
  FInterlaced = s.ReadBool();
  FThreshold = s.ReadLongInt();
  FBrightness = s.ReadLongInt();
  FContrast = s.ReadLongInt();
  FSaturation = s.ReadLongInt();
  FPrnQuality = static_cast<TPrnQuality>(s.ReadLongInt());
  FProfile = s.ReadStrLong();
  FPrnRenderMode = static_cast<TPrnRenderMode>(s.ReadLongInt());
  FShowPreview = s.ReadBool();
  FIsDefault = s.ReadBool();
  FPngFileName = s.ReadStrLong();
  FNumCopies = s.ReadLongInt();
  FOverwrite = s.ReadLongInt();
  FTemplateHeight = s.ReadSingle();
  FTowersHeight = s.ReadSingle();
  FPrnName = s.ReadStrLong();
  FResetRetAdj = s.ReadBool();
  // An older stream ends before these fields, and reading on would take bytes that belong to
  // whatever follows. With version 1 the three store fields are read and FProfileName keeps the
  // value it had; with version 0 all four keep theirs.
  if (version >= 1) {
    FShowStoreDlg = s.ReadBool();
    FStorePrint = s.ReadBool();
    FStorePrintName = s.ReadStrLong();
  }
  if (version >= 2) FProfileName = s.ReadStrLong();
}

std::unique_ptr<TPrnConf> TPrnConf::Clone() const {
  return CloneObjectAs(*this, ConfigTypeRegistry());
}

void TPrnConf::Log(const std::string& line) const {
  if (FOnLog) FOnLog(line);
}

// Expects reg to be open at the printer's own key, as LoadConfigurationFromRegistry leaves it. The
// last argument of each read is the value for a setting the key does not have.
void TPrnConf::LoadFromRegistry(TRegistry& reg) {
  // The serial comes from the value inside the key, not from the key's name. Get_SerNoComm
  // searches by it and SaveToRegistry builds the key path from it.
  FSerNoComm = RegReadString(reg, "SerNoComm", "");
  FSerNoPrn = RegReadString(reg, "SerNoPrn", "");
  FDriverName = RegReadString(reg, "DriverName", "");
  FUseCamera = RegReadBool(reg, "UseCamera", false);
  FUseCamCentXY = RegReadBool(reg, "UseCamCentXY", true);
  FUseCamRot = RegReadBool(reg, "UseCamRot", false);
  FUseCamIdent = RegReadBool(reg, "UseCamIdent", false);
  FCamAddCentering = RegReadBool(reg, "CamAddCentering", false);
  FCamAutoHeight = RegReadBool(reg, "CamAutoHeight", false);
  FCamHeightOffs = ReadSingle(reg, "CamHeightOffs", 0.0f);
  FWaitConfirm = RegReadBool(reg, "WaitConfirm", true);
  FOffsX = ReadSingle(reg, "OffsX", 0.0f);
  FOffsY = ReadSingle(reg, "OffsY", 0.0f);
  FRot = ReadSingle(reg, "Rot", 0.0f);
  FItemHeight = ReadSingle(reg, "ItemHeight", 1.0f);
  // Read for its type check only: the lamp values always override after a load.
  RegReadBool(reg, "UVLampOverride", true);
  FUVLamp_Override = true;
  FUV_LampCurrent = ReadSingle(reg, "UV_LampCurrent", 0.9f);
  FUV_LampLeds = ReadWord(reg, "UV_LampLeds", 511);
  FUV_Tag_Offs = ReadSingle(reg, "UV_Tag_Offs", 2.0f);
  FBidirectional = RegReadBool(reg, "Bidirectional", true);
  FPrnType = static_cast<TPrnTypeConf>(RegReadInteger(reg, "PrnType", dpi_600_Shingling));
  FCartOverride = RegReadBool(reg, "CartOverride", false);
  FCartVolts = ReadSingle(reg, "CartVolts", 10.0f);
  FCartImpulse = RegReadInteger(reg, "CartImpulse", 2);
  FTagHeight = ReadSingle(reg, "TagHeight", 1.0f);
  FWarmCartridge = RegReadBool(reg, "WarmCartridge", false);
  FCartridgeTemnp = ReadSingle(reg, "CartridgeTemnp", 30.0f);
  FUseUVLamp = RegReadBool(reg, "UseUVLamp", false);
  FUseNetwork = RegReadBool(reg, "UseNetwork", false);
  FDontUse = RegReadBool(reg, "DontUse", false);
  FMaxInk = RegReadInteger(reg, "MaxInk", 100);
  FInterlaced = RegReadBool(reg, "Interlaced", false);
  FThreshold = RegReadInteger(reg, "Threshold", 50);
  FBrightness = RegReadInteger(reg, "Brightness", 0);
  FContrast = RegReadInteger(reg, "Contrast", 0);
  FSaturation = RegReadInteger(reg, "Saturation", 0);
  // Some registry names differ from the field names, here "Quality" and further down "RenderMode"
  // and "Ser". SaveToRegistry has to use the same spelling, or the setting falls back to its
  // default at the next load.
  FPrnQuality = static_cast<TPrnQuality>(RegReadInteger(reg, "Quality", pq_Normal));
  FProfile = RegReadString(reg, "Profile", "");
  FPrnRenderMode = static_cast<TPrnRenderMode>(RegReadInteger(reg, "RenderMode", rm_LineArt));
  FShowPreview = RegReadBool(reg, "ShowPreview", false);
  FIsDefault = RegReadBool(reg, "IsDefault", false);
  FOverwrite = RegReadInteger(reg, "Overwrite", 1);
  FTemplateHeight = ReadSingle(reg, "TemplateHeight", 0.0f);
  FTowersHeight = ReadSingle(reg, "TowersHeight", 71.0f);
  FPrnName = RegReadString(reg, "PrnName", "");
  FShowStoreDlg = RegReadBool(reg, "ShowStoreDlg", false);
  FCartSerial = ReadWord(reg, "Ser", 0);
  FNumCopies = RegReadInteger(reg, "NumCopies", 1);
  // Not kept in the registry, so a load always starts with it off; the stream does carry it.
  FResetRetAdj = false;
}

void TPrnConf::SaveToRegistry() {
  // A configuration is written only once both serials are known. Until then the call does nothing
  // and logs nothing, so callers need not check first.
  if (FSerNoComm.empty() || FSerNoPrn.empty()) return;
  if (!IsValidPrinterSerial(FSerNoComm)) {
    Log(RefusedSerialLine(FSerNoComm));
    return;
  }
  TRegistry reg(RegRoot::CurrentUser, KEY_ALL_ACCESS);
  // True lets the first save of a printer create its key; LoadConfigurationFromRegistry passes
  // false, as it only reads.
  if (!reg.OpenKey(PrinterKey(FSerNoComm), true)) return;
  // Pairs with the EndUpdate at the end of the method, so no return may be put between the two.
  reg.BeginUpdate();
  reg.WriteString("SerNoComm", FSerNoComm);
  reg.WriteString("SerNoPrn", FSerNoPrn);
  reg.WriteString("DriverName", FDriverName);
  reg.WriteBool("UseCamera", FUseCamera);
  reg.WriteBool("UseCamCentXY", FUseCamCentXY);
  reg.WriteBool("UseCamRot", FUseCamRot);
  reg.WriteBool("UseCamIdent", FUseCamIdent);
  reg.WriteBool("CamAddCentering", FCamAddCentering);
  reg.WriteBool("CamAutoHeight", FCamAutoHeight);
  reg.WriteFloat("CamHeightOffs", FCamHeightOffs);
  reg.WriteBool("WaitConfirm", FWaitConfirm);
  reg.WriteFloat("OffsX", FOffsX);
  reg.WriteFloat("OffsY", FOffsY);
  reg.WriteFloat("Rot", FRot);
  reg.WriteFloat("ItemHeight", FItemHeight);
  reg.WriteBool("UVLampOverride", FUVLamp_Override);
  reg.WriteFloat("UV_LampCurrent", FUV_LampCurrent);
  // A 16-bit field stored as an integer; ReadWord narrows it again on loading, so the value comes
  // back unchanged.
  reg.WriteInteger("UV_LampLeds", FUV_LampLeds);
  reg.WriteFloat("UV_Tag_Offs", FUV_Tag_Offs);
  reg.WriteBool("Bidirectional", FBidirectional);
  reg.WriteInteger("PrnType", FPrnType);
  reg.WriteBool("CartOverride", FCartOverride);
  reg.WriteFloat("CartVolts", FCartVolts);
  reg.WriteInteger("CartImpulse", FCartImpulse);
  reg.WriteFloat("TagHeight", FTagHeight);
  reg.WriteBool("WarmCartridge", FWarmCartridge);
  reg.WriteFloat("CartridgeTemnp", FCartridgeTemnp);
  reg.WriteBool("UseUVLamp", FUseUVLamp);
  reg.WriteBool("UseNetwork", FUseNetwork);
  reg.WriteBool("DontUse", FDontUse);
  reg.WriteInteger("MaxInk", FMaxInk);
  reg.WriteBool("Interlaced", FInterlaced);
  reg.WriteInteger("Threshold", FThreshold);
  reg.WriteInteger("Brightness", FBrightness);
  reg.WriteInteger("Contrast", FContrast);
  reg.WriteInteger("Saturation", FSaturation);
  reg.WriteInteger("Quality", FPrnQuality);
  reg.WriteString("Profile", FProfile);
  reg.WriteInteger("RenderMode", FPrnRenderMode);
  reg.WriteBool("ShowPreview", FShowPreview);
  reg.WriteBool("IsDefault", FIsDefault);
  reg.WriteInteger("Overwrite", FOverwrite);
  reg.WriteFloat("TemplateHeight", FTemplateHeight);
  reg.WriteFloat("TowersHeight", FTowersHeight);
  reg.WriteString("PrnName", FPrnName);
  reg.WriteBool("ShowStoreDlg", FShowStoreDlg);
  reg.WriteBool("StorePrint", FStorePrint);
  reg.WriteString("StorePrintName", FStorePrintName);
  reg.WriteInteger("Ser", FCartSerial);
  reg.WriteInteger("NumCopies", FNumCopies);
  reg.EndUpdate();
}

// The first serial also becomes the printer's name when it has none. With an empty name, setting
// "A1" gives serial and name "A1"; setting "B2" afterwards changes the serial and leaves the name
// "A1".
void TPrnConf::SetSerNoComm(const std::string& value) {
  FSerNoComm = value;
  if (FPrnName.empty()) FPrnName = value;
}

// Call it after SetSerNoComm, since the key is named by FSerNoComm. The new value stays in the
// object even when the serial is refused and nothing is saved.
void TPrnConf::SetSerNoPrn(const std::string& value) {
  FSerNoPrn = value;
  if (!IsValidPrinterSerial(FSerNoComm)) {
    Log(RefusedSerialLine(FSerNoComm));
    return;
  }
  // Only a printer without a key is saved here. Writing over an existing key would replace its
  // stored settings with the ones this object happens to hold.
  if (SerNoCommIsPresentInRegistry()) {
    Log(FSerNoComm + " already present in registry");
    return;
  }
  Log("Save " + FSerNoComm + " to registry");
  SaveToRegistry();
}

// The fallback serves configurations whose name was never set through SetSerNoComm, such as one
// loaded from a key with an empty "PrnName".
std::string TPrnConf::GetPrnName() const { return FPrnName.empty() ? FSerNoComm : FPrnName; }

bool TPrnConf::SerNoCommIsPresentInRegistry() {
  // A refused serial counts as absent, so a false result alone does not mean that the printer can
  // be saved.
  if (!IsValidPrinterSerial(FSerNoComm)) return false;
  TRegistry reg(RegRoot::CurrentUser, KEY_ALL_ACCESS);
  return reg.KeyExists(PrinterKey(FSerNoComm));
}

// ---------------------------------------------------------------------------------------------
// TPrnConfMng

TPrnConfMng::TPrnConfMng(int32_t defMaxInk) : FDefMaxInk(defMaxInk) {}

// Takes over conf, which must not be nil, and returns a plain pointer for use, not for deleting.
TPrnConf* TPrnConfMng::Append(std::unique_ptr<TPrnConf> conf) {
  // The lambda looks up the manager's FOnLog at each call, so a log set after the printers were
  // loaded still gets their lines. It holds this, so the manager has to stay at its address for as
  // long as its configurations can log.
  conf->FOnLog = [this](const std::string& line) {
    if (FOnLog) FOnLog(line);
  };
  // Inserted before release, so that the unique_ptr still frees the object if the insertion
  // throws.
  FPrintersConf.Insert(conf.get());
  return conf.release();
}

void TPrnConfMng::LoadAllConfigurations() {
  TRegistry reg(RegRoot::CurrentUser, KEY_ALL_ACCESS);
  if (!reg.OpenKey(LUMET_REG_KEY, true)) return;
  // Each subkey name is tried as a serial; one that is not valid is logged and passed over, and
  // the rest still load. The list is neither emptied nor searched first, so a second call would
  // enter the same printers again.
  for (const std::string& name : reg.GetKeyNames()) LoadConfigurationFromRegistry(name);
}

TPrnConf* TPrnConfMng::LoadConfigurationFromRegistry(const std::string& serNoComm) {
  if (!IsValidPrinterSerial(serNoComm)) {
    if (FOnLog) FOnLog(RefusedSerialLine(serNoComm));
    return nullptr;
  }
  TRegistry reg(RegRoot::CurrentUser, KEY_ALL_ACCESS);
  // A serial without a key gives nil, and nothing is added to the list.
  if (!reg.OpenKey(PrinterKey(serNoComm), false)) return nullptr;
  TPrnConf* conf = Append(std::make_unique<TPrnConf>(FDefMaxInk));
  conf->LoadFromRegistry(reg);
  return conf;
}

// Compares exactly and returns the first match, or nil when no entry has the serial.
TPrnConf* TPrnConfMng::Get_SerNoComm(const std::string& serNoComm) {
  for (int i = 0; i < Count(); ++i) {
    if (Get(i)->FSerNoComm == serNoComm) return Get(i);
  }
  return nullptr;
}

// Finds the entry or makes one, so the result is not nil. A new entry exists only in memory: its
// key is not looked for here, and nothing is written until SetSerNoPrn or SaveToRegistry is
// called. The serial is not checked at this point; those two methods refuse a bad one.
TPrnConf* TPrnConfMng::GetPrnConf_SerNo(const std::string& serNoComm) {
  if (TPrnConf* conf = Get_SerNoComm(serNoComm)) return conf;
  auto conf = std::make_unique<TPrnConf>(FDefMaxInk);
  conf->SetSerNoComm(serNoComm);
  return Append(std::move(conf));
}

// Takes the default mark away from the other printers but does not set it on conf; the caller sets
// and saves that one. With nil, every printer loses the mark.
void TPrnConfMng::SetAsDefault(const TPrnConf* conf) {
  for (int i = 0; i < Count(); ++i) {
    TPrnConf* other = Get(i);
    // Entries without the mark are skipped, so the registry is written only for those that change.
    if (other == conf || !other->FIsDefault) continue;
    other->FIsDefault = false;
    other->SaveToRegistry();
  }
}

// ---------------------------------------------------------------------------------------------
// TProgramRegValues

void TProgramRegValues::LoadRegIni() {
  TRegistry reg(RegRoot::CurrentUser, KEY_ALL_ACCESS);
  // When the key cannot be opened, the fields keep the values they had.
  if (!reg.OpenKey(LUMET_REG_KEY, true)) return;
  FPathPkg = RegReadString(reg, "PathPkg", "");
  // The default matters at the first start: ChooseStartLanguage looks for a language with LANGID2
  // "EN" and turns to the user's Windows identifier only when there is none or its file cannot be
  // read.
  FLastLangUsed = RegReadString(reg, "LastLangUsed", "EN");
  FMeasure = static_cast<TMeasure>(RegReadInteger(reg, "measures", tm_MM));
}

// Writes all three values whichever one changed, so LoadRegIni should have run before the first
// save; otherwise the starting values of the fields replace the stored ones.
void TProgramRegValues::SaveRegIni() {
  TRegistry reg(RegRoot::CurrentUser, KEY_ALL_ACCESS);
  if (!reg.OpenKey(LUMET_REG_KEY, true)) return;
  reg.BeginUpdate();
  reg.WriteString("PathPkg", FPathPkg);
  reg.WriteString("LastLangUsed", FLastLangUsed);
  reg.WriteInteger("measures", FMeasure);
  reg.EndUpdate();
}

// Saved at once, so the choice does not depend on an orderly end of the program.
void TProgramRegValues::SetMeasure(TMeasure measure) {
  FMeasure = measure;
  SaveRegIni();
}

}  // namespace lumet
