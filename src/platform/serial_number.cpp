/*
 * Checks a serial's length, then compares each character with explicit ASCII ranges, so the locale
 * plays no part.
 */
#include "platform/serial_number.h"

namespace lumet {

bool IsValidPrinterSerial(std::string_view serial) {
  if (serial.empty() || serial.size() > MAX_PRINTER_SERIAL_LEN) return false;
  for (char c : serial) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!ok) return false;
  }
  return true;
}

}  // namespace lumet
