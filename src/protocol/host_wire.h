// The host <-> printer wire: the command and sub-command codes, the chunk sizes, the printer's
// status byte, and every payload layout, written and read as plain functions on a packet
// driver. The host commands build their requests and read the replies with them; the
// printer-side dispatcher reads the requests and writes the replies with the same functions,
// so both ends agree on one layout.
//
// Writers append at the driver's current data length (callers reset the data first); readers
// read from the driver's read index (callers reset it first). A reader never reads beyond the
// received data: missing bytes read as zero, as the driver gives them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/pack_driver.h"

namespace lumet {

// ---------------------------------------------------------------------------------------------
// Codes

// Command codes as hosts send them; the printer answers with the same code and sub-command.
enum THostCommandCode : uint8_t {
  HC_GET_ID = 1,
  HC_GET_VERSION = 2,
  HC_IMAGE = 3,
  HC_STATUS = 4,
  HC_CONFIG = 5,
  HC_EXEC_SCRIPT = 6,
  HC_UNUSED = 7,
  HC_FILE = 8,
  HC_DIR_INIT = 9,
  HC_START_PRINT = 10,
  HC_WIFI = 11,
  HC_EXTRA_PARAMS = 12,
  HC_CART_INFO = 13,
  HC_TRANSLATE_DISPLAY = 14,
  HC_SEND_CART_INFOS = 15,
};

// Sub-commands. The transfer codes (image, file) and the directory listing tell their steps
// apart by these; every other code carries the one its host command always sends, which the
// printer does not look at.
constexpr uint8_t SUB_NONE = ' ';     // identity, version, Wi-Fi, cartridge values
constexpr uint8_t SUB_QUERY = '?';    // status
constexpr uint8_t SUB_ACTION = '!';   // settings, script, start print, extras, texts
constexpr uint8_t SUB_INIT = 'I';     // a transfer (or a listing) is announced
constexpr uint8_t SUB_CHUNK = 'C';    // a numbered chunk of it
constexpr uint8_t SUB_END = 'E';      // the last chunk is out (for an image: build the print)
constexpr uint8_t SUB_INSTALL = 'R';  // install the update file received

// ---------------------------------------------------------------------------------------------
// Chunk sizes

// An image chunk carries a slice of 4080 bytes of the stream, while the count of chunks is
// reckoned by 4076: both ends agree on this, so a last chunk may be empty.
constexpr int CHUNK_SLICE_BYTES = 4080;
constexpr int CHUNK_COUNT_BYTES = 4076;
// Bytes of the update file in one file chunk; chunk k sits at k x FILE_CHUNK_BYTES.
constexpr int FILE_CHUNK_BYTES = 4096;

// ---------------------------------------------------------------------------------------------
// Printer status: the first byte of a status reply.

enum TPrinter_Status : uint8_t {
  PS_READY = 0,
  PS_PRINTING = 1,
  PS_BUSY = 2,
  PS_PROCIMAGE = 3,
  PS_INSTALLSCRIPT = 4,
  PS_INSTALLDISPLAY = 5,
  PS_INSTALLFIRMWARE = 6,
  PS_RESTART = 7,
  PS_CONNECTING = 8,
  PS_INKERROR = 9,
};

// ---------------------------------------------------------------------------------------------
// Identity (HC_GET_ID / SUB_NONE)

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

// ---------------------------------------------------------------------------------------------
// Version (HC_GET_VERSION / SUB_NONE): a word in data bytes 0 and 1, most significant first.

void WriteVersionReply(TPackDriver& driver, uint16_t version);
// Bytes the reply does not carry read as zero.
uint16_t ReadVersionReply(const TPackDriver& driver);

// ---------------------------------------------------------------------------------------------
// Status (HC_STATUS / SUB_QUERY): the status byte, then the printer's last jobs, newest first,
// each a double word identifier and a state byte. The request is empty.

constexpr size_t STATUS_JOB_ENTRIES = 3;

struct TStatusJobEntry {
  uint32_t Id = 0;
  uint8_t State = 0;  // as sent: a value beyond the known job states is kept
};

struct TStatusReply {
  uint8_t Status = PS_READY;
  std::array<TStatusJobEntry, STATUS_JOB_ENTRIES> Jobs{};
};

void WriteStatusReply(TPackDriver& driver, const TStatusReply& reply);
// A missing identifier or state reads as 0.
TStatusReply ReadStatusReply(TPackDriver& driver);

// ---------------------------------------------------------------------------------------------
// Print settings (HC_CONFIG / SUB_ACTION): 32 fields, 84 + n bytes (n: the store name's
// length). "Byte" fields carry 1 or 0 from the host; the printer reads some as "equal to 1" and
// some as "non-zero", so they are kept as bytes here.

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

void WriteConfigData(TPackDriver& driver, const TConfigData& data);
// Fields 1-30 always; the store flag and the store name only while data remain (an older
// host ends after field 30).
TConfigData ReadConfigData(TPackDriver& driver);

// ---------------------------------------------------------------------------------------------
// Script to run (HC_EXEC_SCRIPT / SUB_ACTION) and folder to list (HC_DIR_INIT / SUB_INIT): the
// whole payload is the name, without a length byte.

void WriteNameRequest(TPackDriver& driver, std::string_view name);
std::string ReadNameRequest(const TPackDriver& driver);

// ---------------------------------------------------------------------------------------------
// Wi-Fi (HC_WIFI / SUB_NONE): string SSID, string password, boolean access-point flag.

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
// Extra parameters (HC_EXTRA_PARAMS / SUB_ACTION): real return adjustment (as the printer keeps
// it, i.e. the printer tab's value negated), word minutes to sleep, boolean sleep on the power
// button.

struct TExtraParams {
  float RetAdj = 0;
  uint16_t MinutesToSleep = 0;
  bool SleepOnPowerBtn = false;
};

void WriteExtraParams(TPackDriver& driver, const TExtraParams& params);
TExtraParams ReadExtraParams(TPackDriver& driver);

// ---------------------------------------------------------------------------------------------
// Lists of strings: display texts (HC_TRANSLATE_DISPLAY / SUB_ACTION) and cartridge information
// lines (HC_SEND_CART_INFOS / SUB_ACTION).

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
// Cartridge values (HC_CART_INFO / SUB_NONE): a reply of at most this many data bytes carries
// no values.
constexpr int CARTINFO_SHORT_REPLY = 1000;

// ---------------------------------------------------------------------------------------------
// Image transfer (HC_IMAGE): SUB_INIT announces the image, SUB_CHUNK carries the stream (see
// the chunk layout below), SUB_END has the printer build the print data; starting the print is
// HC_START_PRINT / SUB_ACTION. SUB_END and the start carry nothing.

// SUB_INIT: width, height (words), stream length (double word), chunks (word), the job's
// identifier (double word). Older hosts end before the identifier.
struct TImageTransferInit {
  uint16_t Width = 0;
  uint16_t Height = 0;
  uint32_t Length = 0;
  uint16_t Chunks = 0;
  bool HasJobId = false;  // read: the announcement carried an identifier
  uint32_t JobId = 0;
};

// Writes every field, the identifier included, whatever HasJobId says.
void WriteImageTransferInit(TPackDriver& driver, const TImageTransferInit& init);
// The identifier only while data remain.
TImageTransferInit ReadImageTransferInit(TPackDriver& driver);

// ---------------------------------------------------------------------------------------------
// A numbered chunk (HC_IMAGE and HC_FILE, SUB_CHUNK): the chunk number as a double word, then
// the bytes up to the end of the payload.

void WriteTransferChunk(TPackDriver& driver, uint32_t chunkNum, const uint8_t* data, size_t len);

// The chunk in the driver's received data (not a copy: valid until the driver changes).
struct TTransferChunkView {
  uint32_t ChunkNum = 0;
  const uint8_t* Data = nullptr;
  size_t Count = 0;
};

// False, reading nothing, when the data from the read index cannot hold a chunk number.
bool ReadTransferChunk(TPackDriver& driver, TTransferChunkView& chunk);

// ---------------------------------------------------------------------------------------------
// Update file transfer (HC_FILE): SUB_INIT announces the file, SUB_CHUNK carries it in
// FILE_CHUNK_BYTES pieces, SUB_END closes it and SUB_INSTALL installs it. The last two carry
// nothing.

// Kind of file announced.
constexpr uint8_t TT_UPDFILE = 1;  // an update package

// SUB_INIT: kind (byte), file name (string), size (double word), chunks (word).
struct TFileTransferInit {
  uint8_t Type = TT_UPDFILE;
  std::string Name;
  uint32_t Size = 0;
  uint16_t Chunks = 0;
};

void WriteFileTransferInit(TPackDriver& driver, const TFileTransferInit& init);
// False when the data from the read index end before the last field: a cut announcement names
// no file the receiver could trust.
bool ReadFileTransferInit(TPackDriver& driver, TFileTransferInit& init);

}  // namespace lumet
