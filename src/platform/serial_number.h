// The FTDI serial of a printer names its settings key and arrives from USB descriptors and
// discovery answers, so it is checked once, here, by everyone who takes it in.
#pragma once

#include <string_view>

namespace lumet {

constexpr size_t MAX_PRINTER_SERIAL_LEN = 32;

// 1 to 32 ASCII letters and digits: nothing that could act as a separator, a path or a control.
bool IsValidPrinterSerial(std::string_view serial);

}  // namespace lumet
