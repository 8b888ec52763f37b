// What a host reads back from a printer in tests: the reply frames found in the bytes the
// printer wrote, parsed by a host-side packet driver of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "protocol/pack_driver.h"

namespace lumet {

struct TReply {
  uint8_t Ref = 0;
  uint8_t Command = 0;
  uint8_t SubCom = 0;
  std::string Data;
};

struct TParsedReplies {
  std::vector<TReply> Replies;
  int ChecksumErrors = 0;
  bool EndsOnFrame = true;  // false when the bytes stop inside a frame
};

// Fed a byte at a time, so a driver that needs the frame in one piece would fail here.
inline TParsedReplies ParsePrinterReplies(Clock& clock, std::string_view bytes) {
  TParsedReplies out;
  TPackDriver host(clock);
  host.FMasterSender = ADDR_HOST;
  host.FGoodSenders.set(ADDR_PRINTER);
  host.FSendersReceivers.set(ADDR_PRINTER);
  host.FOnPacketReceived = [&out](TPackDriver* d, const TPacket& p) {
    out.Replies.push_back({p.Ref, p.Command, p.SubCom,
                           std::string(reinterpret_cast<const char*>(p.ComData.data()),
                                       p.DataLen)});
    d->InitPackMng();
  };
  host.FOnChecksumError = [&out](TPackDriver*) { ++out.ChecksumErrors; };
  for (char ch : bytes) host.ProcessReceivedChars(std::string_view(&ch, 1));
  out.EndsOnFrame = host.FStatus == PK_IDLE;
  return out;
}

}  // namespace lumet
