// The serial ports of this computer as the printer search sees them: the program lists them
// through Qt, tests list pseudo-terminals of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumet {

struct TSerialPortEntry {
  // The full device path (never beginning with a digit, so it cannot pass for an address).
  std::string FPortName;
  std::string FFriendlyName;
  uint32_t FVID = 0;  // 0 when the port is no USB device
  uint32_t FPID = 0;
  std::string FSerialNumber;  // the USB serial, empty when none
};

class TPortEnumerator {
 public:
  virtual ~TPortEnumerator() = default;
  // The ports present now, in a stable order.
  virtual std::vector<TSerialPortEntry> Ports() = 0;
};

}  // namespace lumet
