// The simulated printer without its transports: the virtual machine, the dispatcher's clients
// and, between each client and its link, the faults a host's tests ask for. A transport hands
// in a byte link per connection and removes it when the link ends; the processing tick and
// the delayed replies are driven from outside, so tests run it on a ManualClock with in-memory
// links and the program runs it from Qt timers.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "printerside/mod_client.h"
#include "protocol/byte_link.h"
#include "sim/sim_machine.h"
#include "sim/sim_options.h"

namespace lumet {

class Clock;
class TSimPrinter;

// The link as its client sees it. Requests are counted here (only packets the driver accepted:
// well addressed, with a good checksum), and the replies to the counted ones are dropped,
// spoiled or held back as the options say.
class TSimConnection final : public TByteLink {
 public:
  TSimConnection(TSimPrinter& owner, int number, TByteLink* link, std::string peer, bool usb);
  ~TSimConnection() override;

  bool IsOpen() const override { return !FClosing && FLink->IsOpen(); }
  // A reply of the dispatcher.
  void WriteData(std::string_view frame) override;
  void Close() override;

  int Number() const { return FNumber; }
  bool Usb() const { return FUsb; }
  TByteLink* Link() const { return FLink; }
  TModClient* Client() const { return FClient; }
  uint32_t Requests() const { return FRequests; }
  // Closing after a fault: nothing more is read or answered.
  bool Closing() const { return FClosing; }

  // Sends the held replies that are due.
  void PumpDelayed(uint64_t now);
  bool HasDelayed() const { return !FDelayed.empty(); }

 private:
  enum class TFault { None, Drop, Corrupt };
  void OnPacket(TPackDriver* driver, const TPacket& packet);
  void Send(std::string frame);

  TSimPrinter& FOwner;
  int FNumber;
  TByteLink* FLink;  // not owned
  std::string FPeer;
  bool FUsb;
  TModClient* FClient = nullptr;  // owned by the clients manager
  uint32_t FRequests = 0;
  bool FClosing = false;
  TFault FFault = TFault::None;
  int FReplies = 0;          // replies written for the request being handled
  size_t FReplyBytes = 0;    // and the data bytes of the last one
  std::deque<std::pair<uint64_t, std::string>> FDelayed;  // due tick, frame
};

class TSimPrinter {
 public:
  TSimPrinter(const TSimOptions& options, Clock& clock, std::filesystem::path dataRoot,
              TLogFunc log);
  ~TSimPrinter();
  TSimPrinter(const TSimPrinter&) = delete;
  TSimPrinter& operator=(const TSimPrinter&) = delete;

  // A new host connection on `link` (not owned; it must outlive the connection). `usb` marks
  // the serial link, which the dispatcher treats as the USB client.
  TSimConnection* AddConnection(TByteLink* link, const std::string& peer, bool usb = false);
  // The link ended: its client goes, and with it its lock and any file it had open.
  void RemoveConnection(TSimConnection* connection);

  // The 200 ms processing tick: the machine's timers, then the clients, then due replies.
  void Tick();
  void PumpDelayed();

  const TSimOptions& Options() const { return FOptions; }
  Clock& GetClock() const { return *FClock; }
  void Log(const std::string& line) const;
  const std::vector<std::unique_ptr<TSimConnection>>& Connections() const { return FConnections; }

  // A fault closed a connection. The owner ends the link from the event loop (never from
  // inside the read that brought the request) and then calls RemoveConnection.
  std::function<void(TSimConnection*)> FOnCloseRequested;
  // A reply is held back for this many ms: the owner calls PumpDelayed after that.
  std::function<void(uint32_t ms)> FOnReplyDelayed;

  TSimOptions FOptions;
  Clock* FClock;
  TLogFunc FLog;
  TSimMachine FMachine;
  TClientsMng FClients;

 private:
  std::vector<std::unique_ptr<TSimConnection>> FConnections;
  int FNextNumber = 1;
};

}  // namespace lumet
