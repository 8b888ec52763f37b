/*
 * Does the socket work of discovery: lists the local IPv4 addresses, sends each request from its
 * own address and accepts the answer connections. In the listener, received bytes pass through the
 * connection's reader and each finished text goes to FOnAnswer. Finish takes a connection out of
 * service and parks it in FFinished until Purge deletes it from the event loop. An answer handler
 * may destroy the listener, so code that continues after a handler call first tests its own copy
 * of FAlive.
 */
#include "protocol/discovery_qt.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>

namespace lumet {

namespace {

// The time limits are checked only on this tick, so a silent connection is closed roughly 1.0 to
// 1.2 s after its last bytes.
constexpr int TICK_MS = 200;

std::string PlainIPv4(const QHostAddress& a) {
  bool ok = false;
  const quint32 v4 = a.toIPv4Address(&ok);
  return ok ? QHostAddress(v4).toString().toStdString() : a.toString().toStdString();
}

}  // namespace

std::vector<std::string> TNetworkInterfaceAddresses::LocalIPv4Addresses() {
  std::vector<std::string> out;
  for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
    const auto flags = iface.flags();
    if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack)) {
      continue;
    }
    for (const QNetworkAddressEntry& e : iface.addressEntries()) {
      if (e.ip().protocol() == QAbstractSocket::IPv4Protocol) out.push_back(PlainIPv4(e.ip()));
    }
  }
  return out;
}

TMulticastRequestSender::TMulticastRequestSender(QString group, quint16 port)
    : FGroup(group), FPort(port) {}

bool TMulticastRequestSender::SendRequest(const std::string& local_addr,
                                          const TDiscoveryRequest& request) {
  const QHostAddress local(QString::fromStdString(local_addr));
  if (local.protocol() != QAbstractSocket::IPv4Protocol) return false;
  // Each request belongs on the network of the address it carries. Bound to any address, every
  // request would leave by the one interface the system picks for the group, so the socket is
  // bound to the local address and its multicast interface is set to it.
  QUdpSocket sock;
  // Port 0 lets the system choose a free source port. The bind also creates the socket descriptor
  // that setsockopt needs below.
  if (!sock.bind(local, 0)) return false;
  sock.setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
  in_addr iface{};
  // Qt gives the address in host byte order, while s_addr is in network order.
  iface.s_addr = htonl(local.toIPv4Address());
  if (::setsockopt(static_cast<int>(sock.socketDescriptor()), IPPROTO_IP, IP_MULTICAST_IF, &iface,
                   sizeof iface) != 0) {
    return false;
  }
  const qint64 n = sock.writeDatagram(reinterpret_cast<const char*>(request.data()),
                                      static_cast<qint64>(request.size()), FGroup, FPort);
  return n == static_cast<qint64>(request.size());
}

// ---------------------------------------------------------------------------------------------

TTCPListenerServerGetUPDThread::TTCPListenerServerGetUPDThread(quint16 port, TLogFunc log,
                                                               QHostAddress bind, Clock& clock)
    : FLog(std::move(log)),
      FClock(&clock),
      FServer(std::make_unique<QTcpServer>()),
      FTimer(new QTimer(FServer.get())) {
  // The server stands as the signalling object for the timer too: the timer is its child, so
  // keeping the server alive during a tick keeps the timer alive as well.
  QObject* const server = FServer.get();
  QObject::connect(FServer.get(), &QTcpServer::newConnection, server,
                   [this, server] { Guarded(server, [this] { OnNewConnection(); }); });
  QObject::connect(FTimer, &QTimer::timeout, server,
                   [this, server] { Guarded(server, [this] { OnTick(); }); });
  // If listening fails, the object remains, with Listening() false and no tick running.
  if (!FServer->listen(bind, port)) {
    Log("<< TTCPListenerServerGetUPDThread: " + FServer->errorString().toStdString());
    return;
  }
  FTimer->start(TICK_MS);
}

// FAlive goes false first, which tells callers still on the stack to leave the members alone.
// Sockets are disconnected before abort so that its signals cannot lead back into Finish while the
// lists are being walked.
TTCPListenerServerGetUPDThread::~TTCPListenerServerGetUPDThread() {
  *FAlive = false;
  FTimer->stop();
  FServer->disconnect();
  FTimer->disconnect();
  FServer->close();
  // An answer handler may switch discovery off: the object whose signal is running then is
  // left to the event loop, everything else goes now.
  for (auto* list : {&FConnections, &FFinished}) {
    for (auto& c : *list) {
      c->Sock->disconnect();
      c->Sock->abort();
      if (c->Sock == FSignalling) {
        c->Sock->deleteLater();
      } else {
        delete c->Sock;
      }
    }
    list->clear();
  }
  // Releasing the server keeps the unique_ptr from deleting it inside its own signal.
  if (FSignalling == FServer.get()) FServer.release()->deleteLater();
}

// Records whose signal is running, so the destructor knows which object it must not delete at
// once. The previous value is restored for nested signals, unless f destroyed the listener and
// FSignalling with it.
template <class F>
void TTCPListenerServerGetUPDThread::Guarded(QObject* sender, F&& f) {
  const auto alive = FAlive;
  QObject* const outer = FSignalling;
  FSignalling = sender;
  f();
  if (*alive) FSignalling = outer;
}

bool TTCPListenerServerGetUPDThread::Listening() const { return FServer->isListening(); }

quint16 TTCPListenerServerGetUPDThread::ServerPort() const { return FServer->serverPort(); }

void TTCPListenerServerGetUPDThread::OnNewConnection() {
  while (FServer->hasPendingConnections()) {
    QTcpSocket* sock = FServer->nextPendingConnection();
    // Sockets start as children of the server; without a parent, each is deleted only through its
    // connection record.
    sock->setParent(nullptr);
    if (FConnections.size() >= MAX_ANSWER_CONNECTIONS) {
      sock->abort();
      delete sock;
      continue;
    }
    auto conn = std::make_unique<TAnswerConnection>();
    conn->Sock = sock;
    conn->Accepted = conn->LastActivity = FClock->TickCount64();
    conn->Peer = PlainIPv4(sock->peerAddress());
    // The record is on the heap, so c stays valid when the vector grows or the record moves to
    // FFinished.
    TAnswerConnection* c = conn.get();
    FConnections.push_back(std::move(conn));
    QObject::connect(sock, &QTcpSocket::readyRead, sock,
                     [this, c, sock] { Guarded(sock, [this, c] { OnReadyRead(c); }); });
    QObject::connect(sock, &QTcpSocket::disconnected, sock, [this, c, sock] {
      Guarded(sock, [this, c] {
        // Texts that came with the close are still taken.
        const auto alive = FAlive;
        OnReadyRead(c);
        if (*alive) Finish(c);
      });
    });
    QObject::connect(
        sock, &QTcpSocket::errorOccurred, sock, [this, c, sock](QAbstractSocket::SocketError e) {
          if (e == QAbstractSocket::RemoteHostClosedError) return;  // a plain close
          Guarded(sock, [this, c] {
            Log("<< TTCPConnectionGetUpDThread: " + c->Sock->errorString().toStdString());
            Finish(c);
          });
        });
    // Bytes may have come with the connection already.
    if (sock->bytesAvailable() > 0) {
      const auto alive = FAlive;
      OnReadyRead(c);
      if (!*alive) return;
    }
  }
}

void TTCPListenerServerGetUPDThread::OnReadyRead(TAnswerConnection* c) {
  // The disconnected handler also calls this when nothing is left to read; LastActivity then stays
  // as it was.
  if (c->Sock->bytesAvailable() <= 0) return;
  const QByteArray bytes = c->Sock->readAll();
  c->LastActivity = FClock->TickCount64();
  std::vector<std::string> texts;
  const bool ok =
      c->Reader.Feed(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), texts);
  const auto alive = FAlive;
  // Texts completed before an overlong one are delivered first; only then is the connection
  // closed.
  for (const auto& text : texts) {
    if (FOnAnswer) FOnAnswer(text, c->Peer);
    if (!*alive) return;
  }
  if (!ok) {
    Log("<< TTCPConnectionGetUpDThread: answer longer than " + std::to_string(MAX_ANSWER_TEXT) +
        " bytes");
    Finish(c);
  }
}

void TTCPListenerServerGetUPDThread::Finish(TAnswerConnection* c) {
  auto it = std::find_if(FConnections.begin(), FConnections.end(),
                         [c](const auto& p) { return p.get() == c; });
  // A second call for the same connection ends here, as when an overlong text and the disconnect
  // that brought it both finish it.
  if (it == FConnections.end()) return;
  // Disconnecting first keeps abort from emitting into the handlers and re-entering this method.
  c->Sock->disconnect();
  c->Sock->abort();
  FFinished.push_back(std::move(*it));
  FConnections.erase(it);
  // The socket may be inside its own signal now: it goes from the event loop.
  QTimer::singleShot(0, FServer.get(), [this, alive = FAlive] {
    if (*alive) Purge();
  });
}

void TTCPListenerServerGetUPDThread::Purge() {
  // Runs from the event loop, where no socket is inside its own signal.
  for (auto& c : FFinished) delete c->Sock;
  FFinished.clear();
}

void TTCPListenerServerGetUPDThread::OnTick() {
  const uint64_t now = FClock->TickCount64();
  // Collected first because Finish erases from FConnections, which would upset the loop. A
  // connection accepted at 0 with its last bytes at 9900 is closed by a tick at 10200: idle for
  // only 300 ms, but open for more than 10000.
  std::vector<TAnswerConnection*> idle;
  for (const auto& c : FConnections) {
    if (now - c->LastActivity > ANSWER_IDLE_TIMEOUT_MS ||
        now - c->Accepted > ANSWER_MAX_LIFETIME_MS) {
      idle.push_back(c.get());
    }
  }
  for (auto* c : idle) Finish(c);
}

}  // namespace lumet
