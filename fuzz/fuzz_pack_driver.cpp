// Arbitrary bytes into the receiver, in pieces, then the read primitives over whatever packet
// was delivered.
#include <cstddef>
#include <cstdint>

#include "platform/clock.h"
#include "protocol/pack_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumet::ManualClock clock;
  lumet::TPackDriver drv(clock);
  drv.FMasterSender = 'H';
  drv.FGoodSenders.set('M');
  drv.FSendersReceivers.set('M');
  drv.FSendersReceivers.set('T');
  unsigned sink = 0;
  drv.FOnPacketReceived = [&](lumet::TPackDriver* d, const lumet::TPacket& p) {
    d->ResetReadIdx();
    // A reader that does not trust the payload: mixed reads until well past the end.
    for (int i = 0; i < 8 && d->FReadIdx <= p.DataLen + 8; ++i) {
      sink += d->GetByteFromData();
      sink += d->GetWordFromData();
      sink += d->GetDWordFromData();
      sink += static_cast<unsigned>(d->GetReal4FromData());
      sink += static_cast<unsigned>(d->GetStringFromData().size());
      sink += d->GetBoolFromData();
    }
    d->InitPackMng();
  };
  // The first byte chooses the piece size, so splits are explored too.
  const size_t piece = size ? (data[0] % 64) + 1 : 1;
  for (size_t i = 1; i < size; i += piece) {
    const size_t n = (size - i) < piece ? (size - i) : piece;
    drv.ProcessReceivedChars(data + i, n);
    clock.Advance(1);
  }
  // And the writers, fed from the same bytes, must never pass the buffer.
  drv.ResetData();
  for (size_t i = 0; i < size; ++i) {
    drv.AddStringInData(std::string_view(reinterpret_cast<const char*>(data), size - i));
    drv.AddReal4InData(static_cast<float>(data[i]) * 1e7f - 5e8f);
  }
  drv.TransmitPacket();
  return static_cast<int>(sink & 0);
}
