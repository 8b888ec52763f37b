// What the status, identity, settings and cartridge commands read and write outside the link:
// the printer tab, the language strings, the main form's log and tray balloon and the
// interface folder. The owner fills a THostStatusLinks on the host module; every
// link may be missing, and a command that finds one missing behaves as when that owner has
// nothing to give.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/host_wire.h"

namespace lumet {

class TBaseCommand;
class TPrnConf;
class TSDValuesMng;

// The identity reply as the printer tab shows it.
struct TPrinterTabIdentity {
  std::string FTDISerNo;         // the serial label
  std::string FirmwareLabel;     // "0.01.3.1"
  bool HasWiFi = false;          // Wi-Fi availability
  float Alignment = 0;           // the return adjustment, negated
  uint16_t MinutesToSleep = 0;
  bool SleepChoice = false;      // true selects "sleep", false "turn off"
  uint16_t MaxStoredFiles = 0;
  uint16_t StoredFiles = 0;
  uint32_t PrintsCounter = 0;
  bool WiFiAPSupported = false;
  float MachineHeight = DEF_MACHINE_HEIGHT;
};

TPrinterTabIdentity TabIdentityFromReply(const TPrinterIdentity& reply);
// The printer tab's firmware label: version / 100 with two decimals, ".", code, ".", machine
// version; 1, 3, 1 give "0.01.3.1".
std::string FirmwareLabel(uint16_t printerVersion, uint16_t machineCode, uint16_t machineVersion);

// The printer tab of this printer (its setters and the values its pages hold).
class THostPrinterTab {
 public:
  virtual ~THostPrinterTab() = default;
  // The printer's current configuration, or nil.
  virtual TPrnConf* GetPrnConf() = 0;
  // The program-wide reference to the current printer tab becomes this tab.
  virtual void SetAsCurrentPrinterTab() = 0;
  // Shows the identity fields (the configuration's TowersHeight is already set).
  virtual void SetIdentityFields(const TPrinterTabIdentity& identity) = 0;
  // The cartridge-values manager of the tab, or nil.
  virtual TSDValuesMng* GetCartridgeValues() = 0;

  // Wi-Fi page: the mode, and the station and access-point fields.
  virtual bool GetWiFiAccessPointMode() = 0;
  virtual void GetWiFiStation(std::string& ssid, std::string& password) = 0;
  virtual void GetWiFiAccessPoint(std::string& ssid, std::string& password) = 0;
  // Clears the password field of the mode that was sent.
  virtual void ClearWiFiPassword(bool accessPoint) = 0;

  // Alignment and sleep values.
  virtual float GetAlignment() = 0;
  virtual uint16_t GetSleepMinutes() = 0;
  virtual bool GetSleepChoice() = 0;    // "sleep" selected
  virtual bool GetTurnOffChoice() = 0;  // "turn off" selected
};

// The numbered texts of the current language: the text, or the number when there is none.
class THostLangStrings {
 public:
  virtual ~THostLangStrings() = default;
  virtual std::string GetString(int32_t id) const = 0;
};

// The main form: its log, its balloon message table and its tray balloon.
class THostNotifier {
 public:
  virtual ~THostNotifier() = default;
  virtual void LogMain(const std::string& line) = 0;
  virtual std::string GetBalloonMess(const std::string& text) = 0;
  // Shows the text as the tray balloon when notifications are enabled.
  virtual void DoBalloonHint(const std::string& text) = 0;
};

using TOnGetDirsFilesInitData = std::function<void(TBaseCommand* sender, std::string& dir)>;

struct THostStatusLinks {
  THostPrinterTab* FPrinterTab = nullptr;
  THostLangStrings* FLangStrings = nullptr;
  THostNotifier* FNotifier = nullptr;
  // The interface folder ("intf"), which holds "cinfo.cfg".
  std::filesystem::path FIntfFolder;
  // Asked for the remote directory by "T_Get remote directory init".
  TOnGetDirsFilesInitData FOnGetDirsFilesInitData;
};

// ---------------------------------------------------------------------------------------------
// Balloon messages

// The main form's balloon message table: starts with "Operation in progress" and "Operation
// finished"; a language replaces it by its strings 1300-1305.
class TBalloonMess {
 public:
  TBalloonMess();
  // Line n (counting from 1) when the trimmed text is a whole number n within the table;
  // otherwise the text itself.
  std::string GetBalloonMess(const std::string& text) const;

  std::vector<std::string> FBalloonMess;
};

// The balloon's text: every two-character sequence backslash "n" becomes a carriage return
// and a line feed.
std::string BalloonHintText(std::string_view text);

// The lines of a text file as the platform's string list reads them (CR, LF or CR LF end a
// line; a last line without an end counts). False when the file cannot be read.
bool ReadTextLines(const std::filesystem::path& fileName, std::vector<std::string>& lines);

}  // namespace lumet
