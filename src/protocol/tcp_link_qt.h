// The TCP link to a printer (port 29011): packets both ways on a plain byte stream. The socket
// lives on the main thread, whose event loop delivers the received bytes in order: the
// connection needs no thread of its own, though the class name speaks of one.
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "protocol/byte_link.h"

class QTcpSocket;
class QTimer;

namespace lumet {

constexpr uint64_t TCP_CONNECT_TIMEOUT_MS = 5000;

// Connects at once (from the event loop) and then carries bytes until the peer closes, an error
// occurs, the receive handler throws, or the owner closes or destroys it.
//
// A link that ends by itself logs "<address> Connection closed" and raises FOnLinkLost once (the
// termination handler). Close() and destruction report nothing and detach both handlers, so no
// byte reaches an owner that is going. Owners destroy the link from the event loop (a queued
// call); destroying it from inside its own handlers is also safe.
class TTCPConnectionThread final : public TByteLink {
 public:
  TTCPConnectionThread(std::string address, uint16_t port, TOnData on_data,
                       TOnLinkLost on_terminate, TLogFunc log = {}, Clock& clock = ProgramClock(),
                       uint64_t connect_timeout_ms = TCP_CONNECT_TIMEOUT_MS);
  ~TTCPConnectionThread() override;

  // Queues bytes; they leave in order once the connection stands.
  void SendData(std::string_view data);

  bool IsOpen() const override { return !FEnded; }
  void WriteData(std::string_view data) override { SendData(data); }
  void Close() override;

  bool Connected() const { return FConnected; }
  // The connection stood at some time; unlike Connected() it stays true after the link ended,
  // so a loss report can tell a dropped link from one that never came up.
  bool WasConnected() const { return FWasConnected; }
  const std::string& Address() const { return FAddress; }
  // TCP no-delay as the socket reports it.
  bool NoDelay() const;
  // Why the link ended by itself (empty for a peer that closed normally).
  const std::string& LastError() const { return FLastError; }

  std::string FDataOut;  // queued while the connection is not yet standing
  QByteArray FDataIn;    // the block most recently received

 private:
  void StartConnect();
  void OnConnected();
  void OnReadyRead();
  void OnSocketError(QAbstractSocket::SocketError error);
  void OnTick();
  void Deliver();
  void Fail(const std::string& reason);
  void EndByItself();
  void Detach();
  template <class F>
  void Guarded(F&& f);

  std::string FAddress;
  uint16_t FPort;
  TLogFunc FLog;
  Clock* FClock;
  uint64_t FConnectTimeOut;
  uint64_t FConnectStart = 0;
  QTcpSocket* FSock;  // owned; deleted at once, or later when destroyed inside its own signal
  QTimer* FTimer;     // child of the socket
  bool FConnected = false;
  bool FWasConnected = false;
  bool FEnded = false;
  int FInSignal = 0;
  std::string FLastError;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

}  // namespace lumet
