/*
 * Ties a byte link's receive callback to a packet driver and passes outgoing frames to the link.
 * The tick calls the timeout check, which resets a driver stuck in mid-packet.
 */
#include "protocol/comm_channel.h"

#include "protocol/frame_feed.h"

namespace lumet {

void TCommChannel::ReceiveBytes(std::string_view data) {
  if (FPackDriver != nullptr) FeedFrameByFrame(*FPackDriver, data);
}

bool TCommChannel::CheckInterCharTimeOut() {
  if (FPackDriver == nullptr || FPackDriver->FStatus != PK_RECEIVING) return false;
  // A gap of exactly 300 ms is still in time; 301 ms resets the driver.
  if (FPackDriver->GetTimeElapsed() <= INTERCHAR_TIMEOUT_MS) return false;
  FPackDriver->InitPackMng();
  return true;
}

TCommChannel5dpo::~TCommChannel5dpo() {
  if (FSdpoSerial != nullptr) {
    FSdpoSerial->FOnData = nullptr;
    FSdpoSerial->Close();
  }
}

void TCommChannel5dpo::SetSpdoSerial(TByteLink* port) {
  // A replaced port loses its callback, so it can no longer call into this channel.
  if (FSdpoSerial != nullptr && FSdpoSerial != port) FSdpoSerial->FOnData = nullptr;
  FSdpoSerial = port;
  if (port != nullptr) {
    port->FOnData = [this](TByteLink* p, std::string_view data) { OnSerialRxData(p, data); };
  }
}

void TCommChannel5dpo::OnSerialRxData(TByteLink* /*port*/, std::string_view data) {
  ReceiveBytes(data);
}

void TCommChannel5dpo::WriteData(std::string_view frame) {
  if (FSdpoSerial != nullptr) FSdpoSerial->WriteData(frame);
}

}  // namespace lumet
