/*
 * Turns the structures of the host and printer protocol into packet payloads and back. In general
 * a layout is just the order of the Add calls in a writer, mirrored by the Get calls in its
 * reader, so a field moved or retyped on one side shifts every value after it. Payload, read index
 * and overflow flag live in the driver; these functions keep no state. A payload that outgrows the
 * driver is not reported here: the driver remembers it and TransmitPacket then refuses to send.
 */
#include "protocol/host_wire.h"

namespace lumet {

// ---------------------------------------------------------------------------------------------
// Identity

void WriteIdentityRequest(TPackDriver& driver, std::string_view ftdiSerNo) {
  driver.AddStringInData(ftdiSerNo);
}

std::string ReadIdentityRequest(TPackDriver& driver) { return driver.GetStringFromData(); }

// Fields 1 to 13 take 24 bytes plus the text of the five strings, and fields 14 to 18 add 14 more.
// A new field can only go at the end, because a reader finds each one by what precedes it.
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

// Fields 1 to 13 are read unconditionally, so a reply cut among them yields zeros and empty
// strings, not an error.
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
  // Presence is tested per field, not per byte: with a single byte 01 left here, StoredFiles
  // becomes 256, because the missing low byte reads as zero.
  if (!driver.EndOfReadData()) id.StoredFiles = driver.GetWordFromData();
  if (!driver.EndOfReadData()) id.PrintsCounter = driver.GetDWordFromData();
  if (!driver.EndOfReadData()) id.WiFiAPSupported = driver.GetBoolFromData();
  if (!driver.EndOfReadData()) id.MachineHeight = driver.GetReal4FromData();
  return id;
}

// ---------------------------------------------------------------------------------------------
// Version

void WriteVersionReply(TPackDriver& driver, uint16_t version) { driver.AddWordInData(version); }

// Looks at the data bytes directly, so the read index neither matters nor moves. Bytes 01 02 give
// 258; a lone 01 gives 256.
uint16_t ReadVersionReply(const TPackDriver& driver) {
  const uint8_t hi = driver.FDataLen > 0 ? driver.FComData[0] : 0;
  const uint8_t lo = driver.FDataLen > 1 ? driver.FComData[1] : 0;
  return static_cast<uint16_t>(hi << 8 | lo);
}

// ---------------------------------------------------------------------------------------------
// Status

void WriteStatusReply(TPackDriver& driver, const TStatusReply& reply) {
  driver.AddByteInData(reply.Status);
  // Every entry is sent, empty ones included, so the reply is 1 + 3 x 5 = 16 bytes.
  for (const TStatusJobEntry& job : reply.Jobs) {
    driver.AddDWordInData(job.Id);
    driver.AddByteInData(job.State);
  }
}

// There is no end-of-data test: a reply of one byte gives its status and three entries of zeros,
// which look the same as entries sent empty.
TStatusReply ReadStatusReply(TPackDriver& driver) {
  TStatusReply reply;
  reply.Status = driver.GetByteFromData();
  for (TStatusJobEntry& job : reply.Jobs) {
    job.Id = driver.GetDWordFromData();
    job.State = driver.GetByteFromData();
  }
  return reply;
}

// ---------------------------------------------------------------------------------------------
// Print settings

void WriteConfigData(TPackDriver& driver, const TConfigData& d) {
  // The 84 fixed bytes are 13 byte fields, 2 booleans, 4 words, 12 reals of 5 bytes each and the
  // length byte of the name.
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

// Byte fields are copied raw, so a 2 stays 2, while the boolean fields are true only for exactly
// 1.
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
  // Two separate tests: a payload that ends after the flag keeps the flag and leaves the name
  // empty.
  if (!driver.EndOfReadData()) d.StorePrint = driver.GetBoolFromData();
  if (!driver.EndOfReadData()) d.StorePrintName = driver.GetStringFromData();
  return d;
}

// ---------------------------------------------------------------------------------------------
// Names

void WriteNameRequest(TPackDriver& driver, std::string_view name) { driver.SetDataStr(name); }

// Returns the whole payload wherever the read index stands. The writer likewise replaces the
// driver's data instead of appending to it, so a name shares its payload with nothing.
std::string ReadNameRequest(const TPackDriver& driver) { return driver.GetDataStr(); }

// ---------------------------------------------------------------------------------------------
// Wi-Fi

bool WriteWiFiRequest(TPackDriver& driver, const TWiFiRequest& r) {
  // Both lengths are checked before the first write, so a refusal cannot leave a lone SSID in the
  // payload. Without the check AddStringInData would shorten the text silently.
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
    // The same cut AddStringInData makes, so the test below weighs the bytes that will really be
    // stored; the two limits must stay equal.
    const size_t len = Utf8CutLength(texts[i], 255);
    // The length byte is not part of this sum: at a data length of 4000 a text of 159 bytes is
    // taken and leaves 4160 bytes, while one of 160 is skipped.
    if (static_cast<size_t>(driver.FDataLen) + len > static_cast<size_t>(TEXTS_DATA_LIMIT)) {
      skipped.push_back(i);
      continue;
    }
    driver.AddStringInData(texts[i]);
  }
  return skipped;
}

// Each string consumes at least its length byte, so the loop moves on even over empty strings,
// which are kept as entries. A length beyond the data takes what is left: 02 41 42 05 43 gives
// "AB" and "C".
std::vector<std::string> ReadTextsFromData(TPackDriver& driver) {
  std::vector<std::string> texts;
  while (!driver.EndOfReadData()) texts.push_back(driver.GetStringFromData());
  return texts;
}

// ---------------------------------------------------------------------------------------------
// Image transfer

void WriteImageTransferInit(TPackDriver& driver, const TImageTransferInit& init) {
  driver.AddWordInData(init.Width);
  driver.AddWordInData(init.Height);
  driver.AddDWordInData(init.Length);
  driver.AddWordInData(init.Chunks);
  driver.AddDWordInData(init.JobId);
}

TImageTransferInit ReadImageTransferInit(TPackDriver& driver) {
  TImageTransferInit init;
  init.Width = driver.GetWordFromData();
  init.Height = driver.GetWordFromData();
  init.Length = driver.GetDWordFromData();
  init.Chunks = driver.GetWordFromData();
  // Must be asked after the chunk count and before the identifier, where a 10-byte announcement
  // has ended and a 14-byte one has not. It tells a missing identifier from a sent 0.
  init.HasJobId = !driver.EndOfReadData();
  if (init.HasJobId) init.JobId = driver.GetDWordFromData();
  return init;
}

// ---------------------------------------------------------------------------------------------
// Chunks

void WriteTransferChunk(TPackDriver& driver, uint32_t chunkNum, const uint8_t* data, size_t len) {
  // The byte count is not written; the reader derives it from the payload length, so nothing may
  // be appended after the data.
  driver.AddDWordInData(chunkNum);
  driver.AddBytesInData(data, len);
}

bool ReadTransferChunk(TPackDriver& driver, TTransferChunkView& chunk) {
  // Signed arithmetic: a read index already past the data gives a negative rest, which the next
  // test refuses, where an unsigned one would wrap to a huge count.
  const int32_t left = static_cast<int32_t>(driver.FDataLen) - driver.FReadIdx;
  if (left < 4) return false;
  chunk.ChunkNum = driver.GetDWordFromData();
  // Must follow the read of the number, which moves FReadIdx to the first data byte. The index is
  // not moved over the data itself.
  chunk.Data = driver.FComData.data() + driver.FReadIdx;
  // With the index at 0, 4084 data bytes give a Count of 4080, a full image slice; 4 bytes give 0,
  // an empty chunk.
  chunk.Count = static_cast<size_t>(left - 4);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Update file transfer

void WriteFileTransferInit(TPackDriver& driver, const TFileTransferInit& init) {
  driver.AddByteInData(init.Type);
  driver.AddStringInData(init.Name);
  driver.AddDWordInData(init.Size);
  driver.AddWordInData(init.Chunks);
}

// init is written only once the whole announcement is known to be there. A refusal at the second
// test has still moved the read index over the kind and the length byte.
bool ReadFileTransferInit(TPackDriver& driver, TFileTransferInit& init) {
  const int32_t left = static_cast<int32_t>(driver.FDataLen) - driver.FReadIdx;
  if (left < 2) return false;
  const uint8_t type = driver.GetByteFromData();
  const uint8_t nameLen = driver.GetByteFromData();
  // The 6 are the double word size and the word chunk count, so a name of 10 bytes needs 18 bytes
  // from the read index. Extra bytes at the end are accepted.
  if (left < 2 + nameLen + 6) return false;
  init.Type = type;
  init.Name = driver.GetBytesFromData(nameLen);
  init.Size = driver.GetDWordFromData();
  init.Chunks = driver.GetWordFromData();
  return true;
}

}  // namespace lumet
