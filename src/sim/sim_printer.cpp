/*
 * Puts a fault layer between each byte link and its dispatcher client. Bytes from the link go
 * through the connection's FOnData; an accepted packet reaches OnPacket, which counts it, picks a
 * fault and passes it to the client. Replies written during that call come back through WriteData,
 * which reads the chosen fault and sends, drops, spoils or queues the frame. Queued frames leave
 * through PumpDelayed, driven by Tick or by the owner's own timer.
 */
#include "sim/sim_printer.h"

#include <algorithm>

#include "platform/clock.h"
#include "protocol/pack_driver.h"

namespace lumet {

namespace {

// Printable characters are quoted and the rest shown as decimals: 0x41 gives 'A', while a space
// (0x20) gives 32.
std::string SubText(uint8_t sub) {
  if (sub >= 0x21 && sub < 0x7F) return std::string("'") + static_cast<char>(sub) + "'";
  return std::to_string(sub);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSimConnection

TSimConnection::TSimConnection(TSimPrinter& owner, int number, TByteLink* link, std::string peer,
                               bool usb)
    : FOwner(owner), FNumber(number), FLink(link), FPeer(std::move(peer)), FUsb(usb) {
  FLink->FOnData = [this](TByteLink*, std::string_view data) {
    if (!FClosing && FOnData) FOnData(this, data);
  };
  FClient = FOwner.FClients.AddClient();
  if (usb) FOwner.FClients.FUsbClient = FClient;
  FClient->SetTCPConnection(this);
  // Puts OnPacket in front of the client's own handler, which OnPacket then calls itself.
  FClient->FPackDrv.FOnPacketReceived = [this](TPackDriver* d, const TPacket& p) {
    OnPacket(d, p);
  };
}

TSimConnection::~TSimConnection() {
  // The link outlives this object, so the handler that captured `this` must go first.
  FLink->FOnData = nullptr;
  FOwner.FClients.RemoveClient(FClient);
}

void TSimConnection::Close() {
  // Set before the link is closed, so data or replies turning up during Close are ignored.
  FClosing = true;
  FDelayed.clear();
  FLink->Close();
}

void TSimConnection::OnPacket(TPackDriver* driver, const TPacket& packet) {
  if (FClosing) {
    driver->InitPackMng();
    return;
  }
  const TSimOptions& o = FOwner.Options();
  const uint32_t n = ++FRequests;
  std::string line = "#" + std::to_string(FNumber) +
                     " request " + std::to_string(n) + " code " +
                     std::to_string(packet.Command) + " sub " + SubText(packet.SubCom) +
                     " len " + std::to_string(packet.DataLen) + " -> ";
  // With FCloseAfter 3, requests 1 and 2 are carried out and the third only closes the connection.
  if (o.FCloseAfter != 0 && n == o.FCloseAfter) {
    FOwner.Log(line + "fault close-after " + std::to_string(n) +
               ": connection closed, request not carried out");
    FClosing = true;
    FDelayed.clear();
    driver->InitPackMng();
    if (FOwner.FOnCloseRequested) FOwner.FOnCloseRequested(this);
    return;
  }
  FFault = TFault::None;
  // Drop wins when both fall due: with FDropAckEvery 2 and FCorruptEvery 3, request 6 is dropped
  // and requests 3 and 9 are spoiled.
  if (o.FDropAckEvery != 0 && n % o.FDropAckEvery == 0) {
    FFault = TFault::Drop;
  } else if (o.FCorruptEvery != 0 && n % o.FCorruptEvery == 0) {
    FFault = TFault::Corrupt;
  }
  FReplies = 0;
  FReplyBytes = 0;
  // Replies written before this returns are counted and get the fault; the reset below keeps it
  // off later ones.
  FClient->OnPacketReceived(driver, packet);
  const TFault fault = FFault;
  FFault = TFault::None;

  if (FReplies == 0) {
    line += "no reply";
  } else if (fault == TFault::Drop) {
    line += "fault drop-ack: reply not sent";
  } else {
    line += FReplyBytes == 0 ? "ack" : "reply " + std::to_string(FReplyBytes) + " bytes";
    if (fault == TFault::Corrupt) line += ", fault corrupt: sent with a wrong checksum";
    if (o.FDelayMs != 0) line += ", delayed " + std::to_string(o.FDelayMs) + " ms";
  }
  FOwner.Log(line);
}

void TSimConnection::WriteData(std::string_view frame) {
  if (FClosing) return;
  ++FReplies;
  // A frame shorter than the overhead counts as 0 data bytes; the unsigned subtraction would wrap.
  FReplyBytes = frame.size() >= static_cast<size_t>(PACKET_OVERHEAD)
                    ? frame.size() - PACKET_OVERHEAD
                    : 0;
  if (FFault == TFault::Drop) return;
  std::string out(frame);
  // Inverting the last byte is sure to change it: 0x3C becomes 0xC3.
  if (FFault == TFault::Corrupt && !out.empty()) out.back() = static_cast<char>(~out.back());
  const uint32_t delay = FOwner.Options().FDelayMs;
  // A frame goes straight out only when none is held, so it cannot overtake an earlier reply.
  if (delay == 0 && FDelayed.empty()) {
    FLink->WriteData(out);
    return;
  }
  FDelayed.emplace_back(FOwner.GetClock().TickCount64() + delay, std::move(out));
  if (FOwner.FOnReplyDelayed) FOwner.FOnReplyDelayed(delay);
}

void TSimConnection::PumpDelayed(uint64_t now) {
  while (!FDelayed.empty() && FDelayed.front().first <= now) {
    // Taken off the queue before the write, since Close clears the queue.
    std::string frame = std::move(FDelayed.front().second);
    FDelayed.pop_front();
    if (!FClosing) FLink->WriteData(frame);
  }
}

// ---------------------------------------------------------------------------------------------
// TSimPrinter

TSimPrinter::TSimPrinter(const TSimOptions& options, Clock& clock, std::filesystem::path dataRoot,
                         TLogFunc log)
    : FOptions(options),
      FClock(&clock),
      // Every line carries the time of day, so a host's log can be laid beside it.
      FLog(log ? TLogFunc([&clock, log](const std::string& line) {
             log(FormatTimeOfDay(clock.Now()) + " " + line);
           })
               : TLogFunc()),
      FMachine(options, clock, std::move(dataRoot), FLog),
      FClients(FMachine.Env()) {}

// Each connection's destructor removes its client from FClients, so connections must go while
// FClients exists.
TSimPrinter::~TSimPrinter() { FConnections.clear(); }

void TSimPrinter::Log(const std::string& line) const {
  if (FLog) FLog(line);
}

TSimConnection* TSimPrinter::AddConnection(TByteLink* link, const std::string& peer, bool usb) {
  const int number = FNextNumber++;
  FConnections.push_back(std::make_unique<TSimConnection>(*this, number, link, peer, usb));
  Log("#" + std::to_string(number) + " connected: " + peer);
  return FConnections.back().get();
}

void TSimPrinter::RemoveConnection(TSimConnection* connection) {
  auto it = std::find_if(FConnections.begin(), FConnections.end(),
                         [connection](const auto& c) { return c.get() == connection; });
  if (it == FConnections.end()) return;
  // Logged before the erase, which destroys the connection.
  Log("#" + std::to_string(connection->Number()) + " closed");
  FConnections.erase(it);
}

void TSimPrinter::PumpDelayed() {
  const uint64_t now = FClock->TickCount64();
  // This walks FConnections directly: nothing reached from a write may add or remove a connection.
  for (const auto& c : FConnections) c->PumpDelayed(now);
}

void TSimPrinter::Tick() {
  FMachine.Process();
  bool idle = true;
  FClients.Process(idle);
  PumpDelayed();
}

}  // namespace lumet
