/*
 * Carries bytes over a TCP socket whose signals all run on the event loop. A zero-delay timer
 * starts the connection, data sent before it stands waits in FDataOut, and received blocks go to
 * FOnData through Deliver. A socket error, timeout, peer close or throwing handler leads to
 * EndByItself, which reports the loss once; FEnded makes later events do nothing. Since a handler
 * may destroy the link, code that continues after a callback first checks a local copy of FAlive.
 */
#include "protocol/tcp_link_qt.h"

#include <QTcpSocket>
#include <QTimer>
#include <exception>

namespace lumet {

namespace {

constexpr int TICK_MS = 200;

}  // namespace

TTCPConnectionThread::TTCPConnectionThread(std::string address, uint16_t port, TOnData on_data,
                                           TOnLinkLost on_terminate, TLogFunc log, Clock& clock,
                                           uint64_t connect_timeout_ms)
    : FAddress(std::move(address)),
      FPort(port),
      FLog(std::move(log)),
      FClock(&clock),
      FConnectTimeOut(connect_timeout_ms),
      FSock(new QTcpSocket()),
      FTimer(new QTimer(FSock)) {
  FOnData = std::move(on_data);
  FOnLinkLost = std::move(on_terminate);
  QObject::connect(FSock, &QTcpSocket::connected, FSock,
                   [this] { Guarded([this] { OnConnected(); }); });
  QObject::connect(FSock, &QTcpSocket::readyRead, FSock,
                   [this] { Guarded([this] { OnReadyRead(); }); });
  QObject::connect(
      FSock, &QTcpSocket::errorOccurred, FSock,
      [this](QAbstractSocket::SocketError e) { Guarded([this, e] { OnSocketError(e); }); });
  QObject::connect(FSock, &QTcpSocket::disconnected, FSock,
                   [this] { Guarded([this] { EndByItself(); }); });
  QObject::connect(FTimer, &QTimer::timeout, FSock, [this] { Guarded([this] { OnTick(); }); });
  // Connecting starts from the event loop, so that every report reaches an owner that has
  // finished setting the link up.
  QTimer::singleShot(0, FSock, [this] { Guarded([this] { StartConnect(); }); });
}

TTCPConnectionThread::~TTCPConnectionThread() {
  *FAlive = false;
  // Clearing the shared flag first tells the Guarded and Deliver calls still on the stack that the
  // members are gone.
  FOnData = nullptr;
  FOnLinkLost = nullptr;
  Detach();
  if (FInSignal > 0) {
    FSock->deleteLater();  // still inside one of its signals
  } else {
    delete FSock;
  }
}

template <class F>
void TTCPConnectionThread::Guarded(F&& f) {
  // The copied shared pointer outlives the link, so the counter is touched afterwards only if the
  // link still exists. A count above zero makes the destructor defer deleting the socket.
  const auto alive = FAlive;
  ++FInSignal;
  f();
  if (*alive) --FInSignal;
}

void TTCPConnectionThread::Detach() {
  FTimer->stop();
  // Signals are cut before the abort, which could otherwise emit disconnected and re-enter
  // EndByItself.
  FSock->disconnect();
  FTimer->disconnect();
  FSock->abort();
}

void TTCPConnectionThread::StartConnect() {
  if (FEnded) return;
  FConnectStart = FClock->TickCount64();
  FTimer->start(TICK_MS);
  FSock->connectToHost(QString::fromStdString(FAddress), FPort);
}

void TTCPConnectionThread::OnConnected() {
  FConnected = true;
  FWasConnected = true;
  FTimer->stop();
  // Packets are small and answered one by one: waiting to coalesce them only adds latency.
  FSock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  if (FLog) FLog("New Client " + FAddress + "  Port:" + std::to_string(FPort));
  // Bytes queued while connecting go out as one block; from here on SendData writes directly to
  // the socket.
  if (!FDataOut.empty()) {
    FSock->write(FDataOut.data(), static_cast<qint64>(FDataOut.size()));
    FDataOut.clear();
  }
}

bool TTCPConnectionThread::NoDelay() const {
  return FSock->socketOption(QAbstractSocket::LowDelayOption).toInt() != 0;
}

void TTCPConnectionThread::SendData(std::string_view data) {
  if (FEnded || data.empty()) return;
  if (!FConnected) {
    FDataOut.append(data);
    return;
  }
  FSock->write(data.data(), static_cast<qint64>(data.size()));
}

void TTCPConnectionThread::OnReadyRead() { Deliver(); }

void TTCPConnectionThread::Deliver() {
  if (FEnded || FSock->bytesAvailable() <= 0) return;
  FDataIn = FSock->readAll();
  if (!FOnData) return;
  const auto alive = FAlive;
  // The message is copied out because the exception object does not outlive its catch block, and
  // Fail runs after it.
  std::string failure;
  try {
    FOnData(this, std::string_view(FDataIn.constData(), static_cast<size_t>(FDataIn.size())));
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  if (!*alive || failure.empty()) return;
  // A handler that failed has lost its place in the stream: the link ends, and the loss is
  // handled like any other.
  Fail(failure);
}

void TTCPConnectionThread::OnSocketError(QAbstractSocket::SocketError error) {
  if (FEnded) return;
  if (error == QAbstractSocket::RemoteHostClosedError) {
    // A peer that closes leaves FLastError empty, so EndByItself still delivers the remaining
    // bytes.
    EndByItself();
    return;
  }
  Fail(FSock->errorString().toStdString());
}

void TTCPConnectionThread::OnTick() {
  if (FEnded || FConnected) return;
  // Checked every 200 ms, so the limit is noticed at the first tick on or after it: with 5000 ms,
  // a tick at 4900 waits on and one at 5100 fails.
  if (FClock->TickCount64() - FConnectStart < FConnectTimeOut) return;
  Fail("Connect time out");
}

void TTCPConnectionThread::Fail(const std::string& reason) {
  if (FEnded) return;
  FLastError = reason;
  if (FLog) FLog("<< TTCPConnectionThread: " + reason);
  EndByItself();
}

void TTCPConnectionThread::EndByItself() {
  if (FEnded) return;
  // What the peer sent before it closed is still delivered.
  if (FLastError.empty()) {
    const auto alive = FAlive;
    Deliver();
    // A handler that throws during this last delivery has already ended the link through Fail, and
    // continuing would report the loss twice.
    if (!*alive || FEnded) return;
  }
  FEnded = true;
  FConnected = false;
  Detach();
  if (FLog) FLog(FAddress + " Connection closed");
  // Comes last because the handler may destroy the link; no member is used after it.
  if (FOnLinkLost) FOnLinkLost(this);
}

void TTCPConnectionThread::Close() {
  if (FEnded) return;
  FEnded = true;
  FConnected = false;
  Detach();
}

}  // namespace lumet
