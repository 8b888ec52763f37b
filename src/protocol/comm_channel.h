// A channel binds a byte link to a packet driver: received bytes go to the driver frame by
// frame, the frames a module sends go out on the link, and a frame left half-received by a
// silent peer is dropped on the processing tick.
#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/byte_link.h"
#include "protocol/pack_driver.h"

namespace lumet {

// A packet whose bytes stop arriving for longer than this is dropped by the receiver.
constexpr uint64_t INTERCHAR_TIMEOUT_MS = 300;

class TCommChannel {
 public:
  explicit TCommChannel(TPackDriver* driver) : FPackDriver(driver) {}
  TCommChannel(const TCommChannel&) = delete;
  TCommChannel& operator=(const TCommChannel&) = delete;
  virtual ~TCommChannel() = default;

  // Received bytes for the driver, cut at frame ends (see FeedFrameByFrame).
  void ReceiveBytes(std::string_view data);
  // Called on the processing tick: resets a receiver that has waited more than
  // INTERCHAR_TIMEOUT_MS for the next byte of a packet. True when it did.
  bool CheckInterCharTimeOut();
  // Writes a framed packet to the channel's link; a channel without a link drops it.
  virtual void WriteData(std::string_view frame) = 0;

  TPackDriver* FPackDriver;  // not owned
};

// The channel of a serial port. The port is not owned; the channel becomes its receiver and, when
// the channel goes, stops listening to it and closes it.
class TCommChannel5dpo : public TCommChannel {
 public:
  explicit TCommChannel5dpo(TPackDriver* driver) : TCommChannel(driver) {}
  ~TCommChannel5dpo() override;

  // Binds the port (nullptr unbinds the present one without closing it).
  void SetSpdoSerial(TByteLink* port);
  void OnSerialRxData(TByteLink* port, std::string_view data);
  void WriteData(std::string_view frame) override;

  TByteLink* FSdpoSerial = nullptr;
};

}  // namespace lumet
