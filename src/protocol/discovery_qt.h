// The network side of discovery: local addresses from the interfaces, the multicast request
// sender and the listener for answers (TCP, port 29012), all on the main thread.
#pragma once

#include <QHostAddress>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "protocol/discovery.h"

class QObject;
class QTcpServer;
class QTcpSocket;
class QTimer;

namespace lumet {

// IPv4 addresses of the interfaces that are up, loopback excluded. (Resolving the host name
// finds only 127.x on many systems.)
class TNetworkInterfaceAddresses final : public TLocalAddressSource {
 public:
  std::vector<std::string> LocalIPv4Addresses() override;
};

// One datagram per call, from a socket bound to the local address and sent out of that address's
// interface, multicast time-to-live 1, to the discovery group.
class TMulticastRequestSender final : public TDiscoverySender {
 public:
  explicit TMulticastRequestSender(QString group = QString::fromLatin1(UDPMULTICASTIP),
                                   quint16 port = UDPSENDPORT);
  bool SendRequest(const std::string& local_addr, const TDiscoveryRequest& request) override;

 private:
  QHostAddress FGroup;
  quint16 FPort;
};

// Accepts answer connections and hands every text ended by "!" to FOnAnswer with the peer's
// address. At most MAX_ANSWER_CONNECTIONS are served at once (more are refused), a text is cut
// off at MAX_ANSWER_TEXT bytes (the connection is closed), and a connection silent for
// ANSWER_IDLE_TIMEOUT_MS or open for ANSWER_MAX_LIFETIME_MS is closed.
class TTCPListenerServerGetUPDThread final : public TAnswerListener {
 public:
  explicit TTCPListenerServerGetUPDThread(quint16 port = TCPPORTUDP_RESPONSE, TLogFunc log = {},
                                          QHostAddress bind = QHostAddress::AnyIPv4,
                                          Clock& clock = ProgramClock());
  ~TTCPListenerServerGetUPDThread() override;

  bool Listening() const;
  quint16 ServerPort() const;
  size_t OpenConnections() const { return FConnections.size(); }

 private:
  struct TAnswerConnection {
    QTcpSocket* Sock = nullptr;  // owned
    TDiscoveryAnswerReader Reader;
    uint64_t Accepted = 0;
    uint64_t LastActivity = 0;
    std::string Peer;
  };

  void OnNewConnection();
  void OnReadyRead(TAnswerConnection* c);
  void Finish(TAnswerConnection* c);
  void OnTick();
  void Purge();
  template <class F>
  void Guarded(QObject* sender, F&& f);
  void Log(const std::string& line) const {
    if (FLog) FLog(line);
  }

  TLogFunc FLog;
  Clock* FClock;
  std::unique_ptr<QTcpServer> FServer;
  QTimer* FTimer;  // child of the server
  std::vector<std::unique_ptr<TAnswerConnection>> FConnections;
  std::vector<std::unique_ptr<TAnswerConnection>> FFinished;  // deleted from the event loop
  QObject* FSignalling = nullptr;  // the object whose signal is being handled
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

}  // namespace lumet
