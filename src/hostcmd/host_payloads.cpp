/*
 * Turns command payloads into packet data and back through a TPackDriver. The functions write no
 * field numbers, so a reader must take the same types in the same order as its writer appended
 * them, and a change to one side needs the matching change on the other. The state they share is
 * the driver's: its data and length for writing, its read index for reading. Optional fields sit
 * at the end and are read only while data remain, so a shorter message from an older peer still
 * decodes, with defaults for the rest.
 */
#include "hostcmd/host_payloads.h"

#include <algorithm>

#include "config/prn_conf.h"

namespace lumet {

namespace {

// Yields exactly 1 or 0, which matters because the printer tests some of these bytes for equality
// with 1 and others for non-zero.
uint8_t ByteOf(bool v) { return v ? 1 : 0; }

// The configuration keeps counts as 32-bit values; the wire carries a word. Out-of-range
// values are held at the word's ends rather than wrapped into a different count.
uint16_t ClampWord(int32_t v) { return static_cast<uint16_t>(std::clamp<int32_t>(v, 0, 0xFFFF)); }
// Clamps before narrowing: 300 becomes 255, where a plain cast would give 300 - 256 = 44, and -1
// becomes 0 instead of 255.
uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(std::clamp<int32_t>(v, 0, 0xFF)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Identity

void WriteIdentityRequest(TPackDriver& driver, std::string_view ftdiSerNo) {
  driver.AddStringInData(ftdiSerNo);
}

std::string ReadIdentityRequest(TPackDriver& driver) { return driver.GetStringFromData(); }

// The order of these calls is the wire format. Optional fields are written even at their defaults,
// so a MachineHeight of 71 travels as a real value.
void WriteIdentityReply(TPackDriver& driver, const TPrinterIdentity& id) {
  driver.AddStringInData(id.PrinterID);
  driver.AddStringInData(id.MachineID);
  driver.AddStringInData(id.DisplayModel);
  driver.AddStringInData(id.DisplaySerNo);
  driver.AddStringInData(id.FTDISerNo);
  driver.AddWordInData(id.PrinterVersion);
  driver.AddWordInData(id.MachineCode);
  driver.AddWordInData(id.MachineVersion);
  driver.AddDWordInData(id.LastUpdate);
  driver.AddBoolInData(id.HasWiFi);
  driver.AddReal4InData(id.RetAdj);
  driver.AddWordInData(id.MinutesToSleep);
  driver.AddBoolInData(id.SleepOnPowerBtn);
  driver.AddWordInData(id.MaxStoredFiles);
  driver.AddWordInData(id.StoredFiles);
  driver.AddDWordInData(id.PrintsCounter);
  driver.AddBoolInData(id.WiFiAPSupported);
  driver.AddReal4InData(id.MachineHeight);
}

// Missing data in the first thirteen fields read as zero, while the last five keep the initial
// values of TPrinterIdentity. A reply that ends after StoredFiles gives PrintsCounter 0,
// WiFiAPSupported false and MachineHeight 71, not a height of 0.
TPrinterIdentity ReadIdentityReply(TPackDriver& driver) {
  TPrinterIdentity id;
  id.PrinterID = driver.GetStringFromData();
  id.MachineID = driver.GetStringFromData();
  id.DisplayModel = driver.GetStringFromData();
  id.DisplaySerNo = driver.GetStringFromData();
  id.FTDISerNo = driver.GetStringFromData();
  id.PrinterVersion = driver.GetWordFromData();
  id.MachineCode = driver.GetWordFromData();
  id.MachineVersion = driver.GetWordFromData();
  id.LastUpdate = driver.GetDWordFromData();
  id.HasWiFi = driver.GetBoolFromData();
  id.RetAdj = driver.GetReal4FromData();
  id.MinutesToSleep = driver.GetWordFromData();
  id.SleepOnPowerBtn = driver.GetBoolFromData();
  // Older printers end here; each later field is read only while data remain.
  if (!driver.EndOfReadData()) id.MaxStoredFiles = driver.GetWordFromData();
  // Each field has its own test because the reply may end between any two of them; a single test
  // for the group would turn absent fields into zeros.
  if (!driver.EndOfReadData()) id.StoredFiles = driver.GetWordFromData();
  if (!driver.EndOfReadData()) id.PrintsCounter = driver.GetDWordFromData();
  if (!driver.EndOfReadData()) id.WiFiAPSupported = driver.GetBoolFromData();
  if (!driver.EndOfReadData()) id.MachineHeight = driver.GetReal4FromData();
  return id;
}

std::string FirmwareLabel(uint16_t printerVersion, uint16_t machineCode,
                          uint16_t machineVersion) {
  // Whole-number arithmetic: the label must not follow the user's decimal separator.
  const unsigned cents = printerVersion % 100u;
  std::string label = std::to_string(printerVersion / 100u) + ".";
  // Keeps two decimals: version 205 splits into 2 and 5 and must read "2.05", since "2.5" would
  // look like version 250.
  if (cents < 10) label += '0';
  label += std::to_string(cents);
  return label + "." + std::to_string(machineCode) + "." + std::to_string(machineVersion);
}

// ---------------------------------------------------------------------------------------------
// Version

void WriteVersionReply(TPackDriver& driver, uint16_t version) { driver.AddWordInData(version); }

// Takes data bytes 0 and 1 directly, so the read index is neither used nor moved. Bytes 0x01 and
// 0x2C give 256 + 44 = 300; a reply of the single byte 0x01 gives 256.
uint16_t ReadVersionReply(const TPackDriver& driver) {
  const uint8_t hi = driver.FDataLen > 0 ? driver.FComData[0] : 0;
  const uint8_t lo = driver.FDataLen > 1 ? driver.FComData[1] : 0;
  return static_cast<uint16_t>(hi << 8 | lo);
}

// ---------------------------------------------------------------------------------------------
// Status

void WriteStatusReply(TPackDriver& driver, uint8_t status, const TJobsIdMng& jobs) {
  driver.AddByteInData(status);
  for (int i = 0; i < MAXJOBSID; ++i) {
    // The reply has a fixed number of entries. With one job held, entry 0 is real and the later
    // ones are default items, so the reader can take MAXJOBSID pairs without a count. The index
    // test also keeps Item from being asked for a position at or past Count().
    const TJobIdItem item = i < jobs.Count() ? jobs.Item(i) : TJobIdItem{};
    driver.AddDWordInData(item.FUniqueID);
    driver.AddByteInData(item.FStatus);
  }
}

uint8_t ReadStatusReply(TPackDriver& driver, TJobsIdMng& jobs) {
  const uint8_t status = driver.GetByteFromData();
  for (int i = 0; i < MAXJOBSID; ++i) {
    const uint32_t id = driver.GetDWordFromData();
    const auto state = static_cast<TJobIdStatus>(driver.GetByteFromData());
    // Entries are replaced even when the reply is short, so a job from an earlier reply does not
    // linger in the list.
    jobs.SetItem(i, id, state);
  }
  return status;
}

std::string GetStatusLogSuffix(uint8_t status) {
  static const char* const kSuffix[] = {"=ready",          "=printing",       "=busy",
                                        "=proc image",     "=install script", "=update display",
                                        "=update firmware", "=restart"};
  // The bound comes from the table itself: eight names accept 0 to 7, and 8 gives an empty string.
  // A name's place in the list is its status value, so the order must not change.
  if (status >= sizeof kSuffix / sizeof kSuffix[0]) return {};
  return kSuffix[status];
}

// ---------------------------------------------------------------------------------------------
// Print settings

TConfigData ConfigDataFromPrnConf(const TPrnConf& c) {
  // The result is an independent copy; later changes to the configuration do not reach it.
  TConfigData d;
  d.UseCamera = ByteOf(c.FUseCamera);
  d.UseCamCentXY = ByteOf(c.FUseCamCentXY);
  d.UseCamRot = ByteOf(c.FUseCamRot);
  d.UseCamIdent = ByteOf(c.FUseCamIdent);
  d.CamAddCentering = ByteOf(c.FCamAddCentering);
  d.CamAutoHeight = ByteOf(c.FCamAutoHeight);
  d.CamHeightOffs = c.FCamHeightOffs;
  d.WaitConfirm = ByteOf(c.FWaitConfirm);
  d.OffsX = c.FOffsX;
  d.OffsY = c.FOffsY;
  d.Rot = c.FRot;
  d.ItemHeight = c.FItemHeight;
  d.UVLamp_Override = ByteOf(c.FUVLamp_Override);
  d.UV_LampCurrent = c.FUV_LampCurrent;
  d.UV_LampLeds = c.FUV_LampLeds;
  d.UV_Tag_Offs = c.FUV_Tag_Offs;
  d.Bidirectional = ByteOf(c.FBidirectional);
  d.PrintType = c.FInterlaced ? 1 : 0;
  d.CartOverride = ByteOf(c.FCartOverride);
  d.CartVolts = c.FCartVolts;
  d.CartImpulse = ClampByte(c.FCartImpulse);
  d.TagHeight = c.FTagHeight;
  d.WarmCartridge = ByteOf(c.FWarmCartridge);
  d.CartridgeTemnp = c.FCartridgeTemnp;
  d.UseUVLamp = ByteOf(c.FUseUVLamp);
  // Holding the value matters here: 70000 copies are sent as 65535, where a plain cast would send
  // 70000 - 65536 = 4464.
  d.NumCopies = ClampWord(c.FNumCopies);
  d.Overwrite = ClampWord(c.FOverwrite);
  d.TemplateHeight = c.FTemplateHeight;
  d.TowersHeight = c.FTowersHeight;
  d.ResetRetAdj = c.FResetRetAdj;
  d.StorePrint = c.FStorePrint;
  d.StorePrintName = c.FStorePrintName;
  return d;
}

// Follows the field numbers of TConfigData. A field inserted before the end would shift the later
// ones for a peer that still reads the old order.
void WriteConfigData(TPackDriver& driver, const TConfigData& d) {
  driver.AddByteInData(d.UseCamera);
  driver.AddByteInData(d.UseCamCentXY);
  driver.AddByteInData(d.UseCamRot);
  driver.AddByteInData(d.UseCamIdent);
  driver.AddByteInData(d.CamAddCentering);
  driver.AddByteInData(d.CamAutoHeight);
  driver.AddReal4InData(d.CamHeightOffs);
  driver.AddByteInData(d.WaitConfirm);
  driver.AddReal4InData(d.OffsX);
  driver.AddReal4InData(d.OffsY);
  driver.AddReal4InData(d.Rot);
  driver.AddReal4InData(d.ItemHeight);
  driver.AddByteInData(d.UVLamp_Override);
  driver.AddReal4InData(d.UV_LampCurrent);
  driver.AddWordInData(d.UV_LampLeds);
  driver.AddReal4InData(d.UV_Tag_Offs);
  driver.AddByteInData(d.Bidirectional);
  driver.AddWordInData(d.PrintType);
  driver.AddByteInData(d.CartOverride);
  driver.AddReal4InData(d.CartVolts);
  driver.AddByteInData(d.CartImpulse);
  driver.AddReal4InData(d.TagHeight);
  driver.AddByteInData(d.WarmCartridge);
  driver.AddReal4InData(d.CartridgeTemnp);
  driver.AddByteInData(d.UseUVLamp);
  driver.AddWordInData(d.NumCopies);
  driver.AddWordInData(d.Overwrite);
  driver.AddReal4InData(d.TemplateHeight);
  driver.AddReal4InData(d.TowersHeight);
  driver.AddBoolInData(d.ResetRetAdj);
  driver.AddBoolInData(d.StorePrint);
  driver.AddStringInData(d.StorePrintName);
}

TConfigData ReadConfigData(TPackDriver& driver) {
  TConfigData d;
  d.UseCamera = driver.GetByteFromData();
  d.UseCamCentXY = driver.GetByteFromData();
  d.UseCamRot = driver.GetByteFromData();
  d.UseCamIdent = driver.GetByteFromData();
  d.CamAddCentering = driver.GetByteFromData();
  d.CamAutoHeight = driver.GetByteFromData();
  d.CamHeightOffs = driver.GetReal4FromData();
  d.WaitConfirm = driver.GetByteFromData();
  d.OffsX = driver.GetReal4FromData();
  d.OffsY = driver.GetReal4FromData();
  d.Rot = driver.GetReal4FromData();
  d.ItemHeight = driver.GetReal4FromData();
  d.UVLamp_Override = driver.GetByteFromData();
  d.UV_LampCurrent = driver.GetReal4FromData();
  d.UV_LampLeds = driver.GetWordFromData();
  d.UV_Tag_Offs = driver.GetReal4FromData();
  d.Bidirectional = driver.GetByteFromData();
  d.PrintType = driver.GetWordFromData();
  d.CartOverride = driver.GetByteFromData();
  d.CartVolts = driver.GetReal4FromData();
  d.CartImpulse = driver.GetByteFromData();
  d.TagHeight = driver.GetReal4FromData();
  d.WarmCartridge = driver.GetByteFromData();
  d.CartridgeTemnp = driver.GetReal4FromData();
  d.UseUVLamp = driver.GetByteFromData();
  d.NumCopies = driver.GetWordFromData();
  d.Overwrite = driver.GetWordFromData();
  d.TemplateHeight = driver.GetReal4FromData();
  d.TowersHeight = driver.GetReal4FromData();
  d.ResetRetAdj = driver.GetBoolFromData();
  // If the data end after field 30, StorePrint stays false and the name stays empty. The name is
  // tested separately because the data may also end right after the flag.
  if (!driver.EndOfReadData()) d.StorePrint = driver.GetBoolFromData();
  if (!driver.EndOfReadData()) d.StorePrintName = driver.GetStringFromData();
  return d;
}

// ---------------------------------------------------------------------------------------------
// Wi-Fi

bool WriteWiFiRequest(TPackDriver& driver, const TWiFiRequest& r) {
  // Both lengths are tested before the first append; otherwise a password that is too long would
  // leave the SSID already in the packet. The limit counts bytes, not characters: 255 pass and 256
  // fail.
  if (r.SSID.size() > MAX_WIFI_FIELD || r.Password.size() > MAX_WIFI_FIELD) return false;
  driver.AddStringInData(r.SSID);
  driver.AddStringInData(r.Password);
  driver.AddBoolInData(r.AccessPoint);
  return true;
}

TWiFiRequest ReadWiFiRequest(TPackDriver& driver) {
  TWiFiRequest r;
  r.SSID = driver.GetStringFromData();
  r.Password = driver.GetStringFromData();
  r.AccessPoint = driver.GetBoolFromData();
  return r;
}

// ---------------------------------------------------------------------------------------------
// Extra parameters

void WriteExtraParams(TPackDriver& driver, const TExtraParams& p) {
  // The sign is left alone here. TCom_Prn_SetExtraParams has already negated the tab's value, and
  // doing it again would undo that.
  driver.AddReal4InData(p.RetAdj);
  driver.AddWordInData(p.MinutesToSleep);
  driver.AddBoolInData(p.SleepOnPowerBtn);
}

TExtraParams ReadExtraParams(TPackDriver& driver) {
  TExtraParams p;
  p.RetAdj = driver.GetReal4FromData();
  p.MinutesToSleep = driver.GetWordFromData();
  p.SleepOnPowerBtn = driver.GetBoolFromData();
  return p;
}

// ---------------------------------------------------------------------------------------------
// Lists of strings

std::vector<size_t> AddTextsInData(TPackDriver& driver, const std::vector<std::string>& texts) {
  std::vector<size_t> skipped;
  for (size_t i = 0; i < texts.size(); ++i) {
    // Measures the text after the cut, so a 300-byte text of single-byte characters counts as 255.
    const size_t len = Utf8CutLength(texts[i], 255);
    // A skipped text does not end the loop. At a data length of 4100, a 60-byte text would make
    // 4160 and is skipped, while a 59-byte text after it makes 4159 and is added.
    if (static_cast<size_t>(driver.FDataLen) + len > static_cast<size_t>(TEXTS_DATA_LIMIT)) {
      skipped.push_back(i);
      continue;
    }
    driver.AddStringInData(texts[i]);
  }
  return skipped;
}

std::vector<std::string> ReadTextsFromData(TPackDriver& driver) {
  // Reading starts at the current index, so strings already taken are not returned again. With no
  // data left the list is empty.
  std::vector<std::string> texts;
  while (!driver.EndOfReadData()) texts.push_back(driver.GetStringFromData());
  return texts;
}

}  // namespace lumet
