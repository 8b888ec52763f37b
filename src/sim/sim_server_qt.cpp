/*
 * Runs the simulated printer on a Qt event loop. Each accepted socket becomes a link owned by
 * FLinks under the printer connection it carries, while the pseudo-terminal link is held by FPty
 * and has no entry there. Lost links and close faults are handled through zero timers, so no
 * connection is destroyed inside the signal or read that reported it. A connection must always go
 * before its link, because its destructor still touches the link.
 */
#include "sim/sim_server_qt.h"

#include <QHostAddress>
#include <algorithm>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstring>
#include <system_error>

#include "platform/atomic_file.h"
#include "protocol/pty_link_qt.h"

namespace lumet {

namespace {

// An accepted socket as a byte link. The socket goes with the link (later, when the link is
// destroyed inside one of the socket's signals).
class TSimSocketLink final : public TByteLink {
 public:
  explicit TSimSocketLink(QTcpSocket* socket) : FSocket(socket) {
    // Replies are small and each one is awaited: coalescing them only adds latency.
    FSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QObject::connect(FSocket, &QTcpSocket::readyRead, FSocket, [this] {
      const QByteArray data = FSocket->readAll();
      if (FOnData && !data.isEmpty()) {
        FOnData(this, std::string_view(data.constData(), static_cast<size_t>(data.size())));
      }
    });
    QObject::connect(FSocket, &QTcpSocket::disconnected, FSocket, [this] { Lost(); });
    QObject::connect(FSocket, &QTcpSocket::errorOccurred, FSocket,
                     [this](QAbstractSocket::SocketError) { Lost(); });
  }
  ~TSimSocketLink() override {
    // Signals are cut first: abort() can emit disconnected, which would call Lost() on a link
    // already being destroyed.
    FSocket->disconnect();
    FSocket->abort();
    FSocket->deleteLater();
  }
  bool IsOpen() const override {
    return !FEnded && FSocket->state() == QAbstractSocket::ConnectedState;
  }
  void WriteData(std::string_view data) override {
    if (!IsOpen()) return;
    FSocket->write(data.data(), static_cast<qint64>(data.size()));
  }
  void Close() override {
    // Makes IsOpen() false at once, even while the socket is still sending what it has buffered.
    FEnded = true;
    FSocket->disconnectFromHost();
  }
  std::string Peer() const {
    return FSocket->peerAddress().toString().toStdString() + ":" +
           std::to_string(FSocket->peerPort());
  }

 private:
  // One loss can raise both errorOccurred and disconnected, as when the remote host closes; the
  // flag passes on only the first.
  void Lost() {
    if (FLostReported) return;
    FLostReported = true;
    FEnded = true;
    if (FOnLinkLost) FOnLinkLost(this);
  }

  QTcpSocket* FSocket;
  bool FEnded = false;
  bool FLostReported = false;
};

}  // namespace

bool WriteJobPng(const std::filesystem::path& folder, const TSimJobImage& image,
                 std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (image.FWidth <= 0 || image.FHeight <= 0) return fail("empty image");
  QImage png(image.FWidth, image.FHeight, QImage::Format_Mono);
  if (png.isNull()) return fail("out of memory");
  png.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});  // bit 1 = ink = black
  const int stride = image.Stride();
  // Copied row by row because QImage pads each scan line to 4 bytes: a width of 20 pixels takes 4
  // bytes there, though 3 would hold the bits. The source stride must not exceed that padded
  // length.
  for (int y = 0; y < image.FHeight; ++y) {
    std::memcpy(png.scanLine(y), image.FBits.data() + static_cast<size_t>(y) * stride,
                static_cast<size_t>(stride));
  }
  const std::filesystem::path path = folder / (std::to_string(image.FJobId) + ".png");
  // The encoder writes the temporary file itself; what it leaves on failure goes with `file`.
  TAtomicFile file;
  if (const TFileResult r = file.Open(path); !r) return fail(r.Message());
  // The format is named outright, so the encoder does not have to infer it from the temporary
  // file's suffix.
  if (!png.save(QString::fromStdString(file.TempPath().string()), "PNG")) {
    return fail("PNG encoding failed");
  }
  if (const TFileResult r = file.Commit(); !r) return fail(r.Message());
  return true;
}

TSimServer::TSimServer(const TSimOptions& options, TLogFunc log, Clock& clock)
    : FOptions(options), FPrinter(options, clock, options.FOutDir, std::move(log)) {
  // A PNG that cannot be written is logged here and reported to the machine as false; the server
  // keeps running.
  FPrinter.FMachine.FOnJobPrinted = [this](const TSimJobImage& image) {
    std::string error;
    if (WriteJobPng(FOptions.FOutDir, image, &error)) return true;
    FPrinter.Log("PNG of job " + std::to_string(image.FJobId) + " not written: " + error);
    return false;
  };
  FPrinter.FOnCloseRequested = [this](TSimConnection* c) { OnCloseRequested(c); };
  // Each held reply starts its own timer, and each firing sends whatever is due on any connection,
  // so a later one may find nothing left. The precise type matters because Qt's coarse timers may
  // be off by 5 percent. With `this` as context, no timer fires into a destroyed server.
  FPrinter.FOnReplyDelayed = [this](uint32_t ms) {
    QTimer::singleShot(static_cast<int>(ms), Qt::PreciseTimer, this,
                       [this] { FPrinter.PumpDelayed(); });
  };
}

// The explicit order is needed because FPrinter is declared before FPty and FLinks, so member
// destruction alone would end the links first and leave the connections with dangling pointers.
TSimServer::~TSimServer() {
  // Clients go before the links they write to.
  while (!FPrinter.Connections().empty()) {
    TSimConnection* c = FPrinter.Connections().front().get();
    FPrinter.RemoveConnection(c);
  }
  FLinks.clear();
  FPty.reset();
}

// Steps run in order and stop at the first failure; the tick starts last, so a failed Start leaves
// no tick running.
bool TSimServer::Start(std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(FOptions.FOutDir, ec);
  if (ec) {
    if (error != nullptr) *error = "cannot create " + FOptions.FOutDir + ": " + ec.message();
    return false;
  }
  if (FOptions.FListen) {
    FServer = new QTcpServer(this);
    QHostAddress address;
    if (FOptions.FListenAddress == "localhost") {
      // setAddress() parses only literal addresses and resolves no names, so this one name is
      // mapped by hand to 127.0.0.1.
      address = QHostAddress(QHostAddress::LocalHost);
    } else if (!address.setAddress(QString::fromStdString(FOptions.FListenAddress))) {
      if (error != nullptr) *error = "not an IP address: " + FOptions.FListenAddress;
      return false;
    }
    if (!FServer->listen(address, FOptions.FListenPort)) {
      if (error != nullptr) {
        *error = "cannot listen on " + FOptions.FListenAddress + ":" +
                 std::to_string(FOptions.FListenPort) + ": " +
                 FServer->errorString().toStdString();
      }
      return false;
    }
    // Connecting after listen() misses nothing, since newConnection is emitted from the event
    // loop.
    connect(FServer, &QTcpServer::newConnection, this, [this] { OnNewConnection(); });
  }
  if (FOptions.FPty) {
    FPty = TPtyLink::Open(error);
    if (!FPty) return false;
    FPrinter.AddConnection(FPty.get(), "pty " + FPty->DevicePath(), true);
  }
  FTick = new QTimer(this);
  connect(FTick, &QTimer::timeout, this, [this] { FPrinter.Tick(); });
  FTick->start(SIM_TICK_MS);
  return true;
}

std::string TSimServer::ListenAddress() const {
  // Without a server, before Start or with --no-listen, the address is empty and the port below is
  // 0.
  return FServer != nullptr ? FServer->serverAddress().toString().toStdString() : std::string();
}

uint16_t TSimServer::ListenPort() const {
  return FServer != nullptr ? FServer->serverPort() : 0;
}

std::string TSimServer::PtyPath() const { return FPty ? FPty->DevicePath() : std::string(); }

void TSimServer::OnNewConnection() {
  // One signal may stand for several waiting sockets, so the queue is drained until it returns
  // null.
  while (QTcpSocket* socket = FServer->nextPendingConnection()) {
    auto link = std::make_unique<TSimSocketLink>(socket);
    const std::string peer = link->Peer();
    TSimConnection* c = FPrinter.AddConnection(link.get(), peer);
    link->FOnLinkLost = [this, c](TByteLink*) {
      // Not from inside the socket's own signal.
      QTimer::singleShot(0, this, [this, c] { EndConnection(c); });
    };
    FLinks.emplace(c, std::move(link));
  }
}

// Can be reached twice for one connection, from a lost link and from a close fault; the pointer
// serves only as a lookup key until the entry is found. The connection is removed before the erase
// that destroys its link.
void TSimServer::EndConnection(TSimConnection* connection) {
  auto it = FLinks.find(connection);
  if (it == FLinks.end()) return;  // already ended
  it->second->FOnLinkLost = nullptr;
  FPrinter.RemoveConnection(connection);
  FLinks.erase(it);
}

void TSimServer::OnCloseRequested(TSimConnection* connection) {
  QTimer::singleShot(0, this, [this, connection] {
    const auto& all = FPrinter.Connections();
    // The pointer is only compared here, not followed, because the connection may have been
    // destroyed before this timer ran.
    if (std::none_of(all.begin(), all.end(),
                     [connection](const auto& c) { return c.get() == connection; })) {
      return;  // its link ended meanwhile
    }
    if (connection->Usb()) {
      // The serial link cannot be hung up: the printer forgets that host's session instead
      // and keeps answering on the device.
      TByteLink* link = connection->Link();
      // Removal must come before the new connection: the old one's destructor clears the link's
      // FOnData, which would otherwise wipe the handler the new one has just set.
      FPrinter.RemoveConnection(connection);
      FPrinter.AddConnection(link, "pty " + FPty->DevicePath(), true);
      return;
    }
    auto it = FLinks.find(connection);
    if (it == FLinks.end()) return;
    // Close() may itself report the link as lost and queue another EndConnection, which then finds
    // no entry and returns.
    it->second->Close();
    EndConnection(connection);
  });
}

}  // namespace lumet
