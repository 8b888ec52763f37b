// The COM port enumerator: which serial ports are there and which of them are printer links.
// A printer's link is an FTDI chip (FTDI's vendor id, the chip's product id) whose serial number
// is one of this printer family's. The ports come from a TPortEnumerator; the Windows device
// path form of the ids is read by CheckKeyName.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/port_enum.h"
#include "protocol/byte_link.h"

namespace lumet {

// The characters of a printer's FTDI serial number.
constexpr size_t FTDI_SERIAL_LEN = 12;

class TComInfo {
 public:
  // Keeps at most the first 12 characters (Windows adds a one-letter interface suffix).
  void SetSerNo(std::string_view text);
  // The serial is the family's: exactly 12 characters, "VK" first and "L2" last, and it can
  // name a settings key.
  bool IsFTDILumet() const;

  std::string FComName;
  std::string FFriendlyName;
  uint32_t FVID = 0;
  uint32_t FPID = 0;
  std::string FSerNo;
  bool FIsLumet = false;  // never set
};

struct TKeyNameIds {
  uint32_t VID = 0;
  uint32_t PID = 0;
  std::string SerNo;
};
// The ids and serial in a device path such as FTDIBUS\VID_0403+PID_6015+VK12345678L2A\0000:
// the hexadecimal digits after "VID_" and "PID_" (found in the upper-cased path, both needed),
// and the characters after a "+" that follows the product id, up to the next "\".
TKeyNameIds CheckKeyName(std::string_view keyPath);

// The log line of one port: name, friendly name, both ids as five upper-case hexadecimal digits,
// and the serial number.
std::string ComInfoLine(const TComInfo& info);

class TComPorts {
 public:
  TComPorts(TPortEnumerator& enumerator, TLogFunc log);

  // Lists the ports afresh, then LookForLumet.
  void ReloadFromRegistry();
  // FLumetList := the printer ports among FPorts.
  void LookForLumet();
  bool IsLumet(std::string_view comName) const;
  TComInfo* GetComInfos(std::string_view comName) const;

  std::vector<std::unique_ptr<TComInfo>> FPorts;
  uint32_t FLumetVID = 0;
  uint32_t FLumetPID = 0;
  std::vector<TComInfo*> FLumetList;  // not owned

 private:
  void Log(const std::string& line) const {
    if (FLog) FLog(line);
  }
  TPortEnumerator& FEnumerator;
  TLogFunc FLog;
};

}  // namespace lumet
