// The payloads of the status, identity, settings and cartridge commands, written and read as
// plain functions on a packet driver. The host commands build their requests and read their
// replies with them; the printer-side dispatcher reads the requests and writes the replies
// with the same functions, so both ends agree on one layout.
//
// Writers append at the driver's current data length (callers reset the data first); readers
// read from the driver's read index (callers reset it first). A reader never reads beyond the
// received data: missing bytes read as zero, as the driver gives them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/jobs_id.h"
#include "protocol/pack_driver.h"

namespace lumet {

class TPrnConf;

// ---------------------------------------------------------------------------------------------
// Identity (code 1 / " ")

// The machine height a printer reports when its reply ends before it.
constexpr float DEF_MACHINE_HEIGHT = 71.0f;

struct TPrinterIdentity {
  std::string PrinterID;       // 1
  std::string MachineID;       // 2
  std::string DisplayModel;    // 3
  std::string DisplaySerNo;    // 4
  std::string FTDISerNo;       // 5
  uint16_t PrinterVersion = 0; // 6
  uint16_t MachineCode = 0;    // 7
  uint16_t MachineVersion = 0; // 8
  uint32_t LastUpdate = 0;     // 9
  bool HasWiFi = false;        // 10
  float RetAdj = 0.0f;         // 11, as the printer keeps it (the printer tab shows it negated)
  uint16_t MinutesToSleep = 0; // 12
  bool SleepOnPowerBtn = false;  // 13
  // Optional from here on: read only while data remain.
  uint16_t MaxStoredFiles = 0;   // 14
  uint16_t StoredFiles = 0;      // 15
  uint32_t PrintsCounter = 0;    // 16
  bool WiFiAPSupported = false;  // 17
  float MachineHeight = DEF_MACHINE_HEIGHT;  // 18
};

// Request: the FTDI serial number the host sees.
void WriteIdentityRequest(TPackDriver& driver, std::string_view ftdiSerNo);
std::string ReadIdentityRequest(TPackDriver& driver);
// Reply: all eighteen fields.
void WriteIdentityReply(TPackDriver& driver, const TPrinterIdentity& identity);
// Fields 1-13 always; 14-18 each only while data remain, else their defaults.
TPrinterIdentity ReadIdentityReply(TPackDriver& driver);
// The printer tab's firmware label: version / 100 with two decimals, ".", code, ".", machine
// version; 1, 3, 1 give "0.01.3.1".
std::string FirmwareLabel(uint16_t printerVersion, uint16_t machineCode, uint16_t machineVersion);

// ---------------------------------------------------------------------------------------------
// Version (code 2 / " "): a word in data bytes 0 and 1, most significant first.

void WriteVersionReply(TPackDriver& driver, uint16_t version);
// Bytes the reply does not carry read as zero.
uint16_t ReadVersionReply(const TPackDriver& driver);

// ---------------------------------------------------------------------------------------------
// Status (code 4 / "?"): the status byte, then the three job entries, newest first, each a
// double word identifier and a state byte. The request is empty.

void WriteStatusReply(TPackDriver& driver, uint8_t status, const TJobsIdMng& jobs);
// Reads the status byte and overwrites entry i of `jobs` with the i-th entry of the reply
// (a missing identifier or state reads as 0). Returns the status byte.
uint8_t ReadStatusReply(TPackDriver& driver, TJobsIdMng& jobs);
// The suffix "U_Get printer status" logs after its name: "=ready" .. "=restart" for 0..7,
// empty (no log line) for anything else.
std::string GetStatusLogSuffix(uint8_t status);

// ---------------------------------------------------------------------------------------------
// Print settings (code 5 / "!"): 32 fields, 84 + n bytes (n: the store name's length).
// "Byte" fields carry 1 or 0 from the host; the printer reads some as "equal to 1" and some as
// "non-zero", so they are kept as bytes here.

struct TConfigData {
  uint8_t UseCamera = 0;        // 1
  uint8_t UseCamCentXY = 0;     // 2
  uint8_t UseCamRot = 0;        // 3
  uint8_t UseCamIdent = 0;      // 4
  uint8_t CamAddCentering = 0;  // 5
  uint8_t CamAutoHeight = 0;    // 6
  float CamHeightOffs = 0;      // 7
  uint8_t WaitConfirm = 0;      // 8
  float OffsX = 0;              // 9
  float OffsY = 0;              // 10
  float Rot = 0;                // 11
  float ItemHeight = 0;         // 12
  uint8_t UVLamp_Override = 0;  // 13
  float UV_LampCurrent = 0;     // 14
  uint16_t UV_LampLeds = 0;     // 15
  float UV_Tag_Offs = 0;        // 16
  uint8_t Bidirectional = 0;    // 17
  uint16_t PrintType = 0;       // 18: 1 when interlaced, else 0
  uint8_t CartOverride = 0;     // 19
  float CartVolts = 0;          // 20
  uint8_t CartImpulse = 0;      // 21
  float TagHeight = 0;          // 22
  uint8_t WarmCartridge = 0;    // 23
  float CartridgeTemnp = 0;     // 24
  uint8_t UseUVLamp = 0;        // 25
  uint16_t NumCopies = 0;       // 26
  uint16_t Overwrite = 0;       // 27
  float TemplateHeight = 0;     // 28
  float TowersHeight = 0;       // 29
  bool ResetRetAdj = false;     // 30
  bool StorePrint = false;      // 31
  std::string StorePrintName;   // 32, cut to 255 bytes at a character boundary when sent
};

// The payload fields of a configuration, as they are (field 13 is its UVLamp_Override: the
// command sets that from CartOverride before it calls this).
TConfigData ConfigDataFromPrnConf(const TPrnConf& conf);
void WriteConfigData(TPackDriver& driver, const TConfigData& data);
// Fields 1-30 always; the store flag and the store name only while data remain (an older
// host ends after field 30).
TConfigData ReadConfigData(TPackDriver& driver);

// ---------------------------------------------------------------------------------------------
// Wi-Fi (code 11 / " "): string SSID, string password, boolean access-point flag.

struct TWiFiRequest {
  std::string SSID;
  std::string Password;
  bool AccessPoint = false;
};

// Longest SSID or password the request can carry intact.
constexpr size_t MAX_WIFI_FIELD = 255;

// False, writing nothing, when the SSID or the password is longer than MAX_WIFI_FIELD bytes:
// a cut credential would connect to nothing.
bool WriteWiFiRequest(TPackDriver& driver, const TWiFiRequest& request);
TWiFiRequest ReadWiFiRequest(TPackDriver& driver);

// ---------------------------------------------------------------------------------------------
// Extra parameters (code 12 / "!"): real return adjustment (as the printer keeps it, i.e. the
// printer tab's value negated), word minutes to sleep, boolean sleep on the power button.

struct TExtraParams {
  float RetAdj = 0;
  uint16_t MinutesToSleep = 0;
  bool SleepOnPowerBtn = false;
};

void WriteExtraParams(TPackDriver& driver, const TExtraParams& params);
TExtraParams ReadExtraParams(TPackDriver& driver);

// ---------------------------------------------------------------------------------------------
// Lists of strings: display texts (code 14 / "!") and cartridge information lines (code 15 /
// "!").

constexpr int32_t FIRSTDISPLAYSTRING = 10000;
constexpr int32_t MAXDISPLAYSTRINGS = 10110;
// A string is added only while the data length plus its length stays within this.
constexpr int TEXTS_DATA_LIMIT = 4159;

// Adds each text as a string, in order, cut to 255 bytes at a character boundary; a text whose
// (cut) length would take the data length beyond TEXTS_DATA_LIMIT is skipped and later,
// shorter ones may still be added. Returns the positions of the skipped texts.
std::vector<size_t> AddTextsInData(TPackDriver& driver, const std::vector<std::string>& texts);
// Every string from the read index to the end of the data.
std::vector<std::string> ReadTextsFromData(TPackDriver& driver);

// ---------------------------------------------------------------------------------------------
// Cartridge values (code 13 / " "): a reply of at most this many data bytes carries no values.
constexpr int CARTINFO_SHORT_REPLY = 1000;

}  // namespace lumet
