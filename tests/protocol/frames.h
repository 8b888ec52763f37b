// Frames built byte by byte for the link tests, independent of the driver's own encoder.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/pack_driver.h"

namespace lumet::test {

inline std::string MakeFrame(uint8_t sender, uint8_t destination, uint8_t ref, uint8_t command,
                             uint8_t subcom, const std::string& data, bool corrupt = false) {
  const auto len = static_cast<uint16_t>(data.size());
  uint32_t sum = 0u + sender + destination + ref + command + subcom + len;
  for (unsigned char c : data) sum += c;
  uint16_t chk = static_cast<uint16_t>(~sum);
  if (corrupt) chk ^= 0x0101;
  std::string f;
  f += static_cast<char>(sender);
  f += static_cast<char>(destination);
  f += static_cast<char>(ref);
  f += static_cast<char>(command);
  f += static_cast<char>(subcom);
  f += static_cast<char>(len & 0xFF);
  f += static_cast<char>(len >> 8);
  f += data;
  f += static_cast<char>(chk & 0xFF);
  f += static_cast<char>(chk >> 8);
  return f;
}

// A reply from the printer controller to the host.
inline std::string Reply(uint8_t ref, const std::string& data = {}) {
  return MakeFrame(ADDR_PRINTER, ADDR_HOST, ref, 10, 'a', data);
}

// A host-side driver as the host module sets it up.
inline void SetUpHostDriver(TPackDriver& d) {
  d.FMasterSender = ADDR_HOST;
  d.FGoodSenders.set(ADDR_PRINTER);
  d.FSendersReceivers.set(ADDR_PRINTER);
}

}  // namespace lumet::test
