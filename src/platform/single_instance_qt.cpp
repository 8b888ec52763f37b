#include "platform/single_instance_qt.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QVariant>
#include <cerrno>
#include <cstring>

namespace lumet {
namespace {

// How long the sender waits at a time before it looks at the clock again.
constexpr int SEND_SLICE_MS = 50;
// The bytes a connection has received so far, and whether it has been answered.
constexpr const char* RECEIVED_PROPERTY = "lumetReceived";
constexpr const char* ANSWERED_PROPERTY = "lumetAnswered";

QString ToQ(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

}  // namespace

std::filesystem::path QtRuntimeFolder() {
  const QString location = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  // When XDG_RUNTIME_DIR cannot be used, Qt falls back to a folder of its own under /tmp. The
  // user named a folder: keep it, so what fails there is reported instead of the locks and the
  // channel quietly moving elsewhere.
  const QString chosen = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!chosen.isEmpty() && QDir::cleanPath(chosen) != QDir::cleanPath(location)) {
    return chosen.toStdString();
  }
  return location.toStdString();
}

TSingleInstance::TSingleInstance(std::filesystem::path runtimeFolder, std::string id)
    : FFolder(std::move(runtimeFolder)), FId(std::move(id)) {}

TSingleInstance::~TSingleInstance() {
  if (FServer != nullptr) FServer->close();
  FServer.reset();
  if (FLockFd >= 0) ::close(FLockFd);
}

TResult TSingleInstance::Start() {
  FFirst = true;
  if (FFolder.empty()) {
    return TResult::Failure("there is no runtime folder for the single-instance channel " + FId +
                            "; set XDG_RUNTIME_DIR to a folder of yours");
  }
  const std::filesystem::path lockFile = FFolder / (FId + ".lock");
  FLockFd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (FLockFd < 0) {
    return TResult::Failure("cannot open " + lockFile.string() + ": " + std::strerror(errno) +
                            "; later starts will not find this one");
  }
  if (::flock(FLockFd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(FLockFd);
    FLockFd = -1;
    if (err == EWOULDBLOCK) {
      FFirst = false;
      return {};
    }
    return TResult::Failure("cannot lock " + lockFile.string() + ": " + std::strerror(err) +
                            "; later starts will not find this one");
  }
  // The lock is ours, so a socket there is left by an instance that died.
  QLocalServer::removeServer(ToQ(SocketPath()));
  FServer = std::make_unique<QLocalServer>();
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  connect(FServer.get(), &QLocalServer::newConnection, this, &TSingleInstance::OnNewConnection);
  if (!FServer->listen(ToQ(SocketPath()))) {
    const std::string why = FServer->errorString().toStdString();
    FServer.reset();
    return TResult::Failure("cannot listen on " + SocketPath().string() + ": " + why +
                            "; later starts will not find this one");
  }
  return {};
}

void TSingleInstance::OnNewConnection() {
  while (QLocalSocket* socket = FServer->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
    if (socket->bytesAvailable() > 0) OnReadyRead(socket);
  }
}

void TSingleInstance::OnReadyRead(QLocalSocket* socket) {
  // Whatever follows an answer (the rest of a refused message) is not a new message.
  if (socket->property(ANSWERED_PROPERTY).toBool()) {
    socket->readAll();
    return;
  }
  QByteArray received = socket->property(RECEIVED_PROPERTY).toByteArray();
  auto answer = [socket](char reply) {
    socket->setProperty(ANSWERED_PROPERTY, true);
    socket->setProperty(RECEIVED_PROPERTY, QByteArray());
    socket->write(&reply, 1);
    socket->flush();
    socket->disconnectFromServer();
  };
  // Read no further than the count, then no further than the body it announces.
  if (received.size() < static_cast<qsizetype>(INSTANCE_COUNT_BYTES)) {
    received += socket->read(INSTANCE_COUNT_BYTES - received.size());
    if (received.size() < static_cast<qsizetype>(INSTANCE_COUNT_BYTES)) {
      socket->setProperty(RECEIVED_PROPERTY, received);
      return;
    }
  }
  const uint32_t length = InstanceMessageLength(std::string_view(received.constData(), 4));
  if (length > INSTANCE_MESSAGE_MAX) {
    if (FOnLog) {
      FOnLog("A later start sent " + std::to_string(length) + " bytes, more than the " +
             std::to_string(INSTANCE_MESSAGE_MAX) + " taken: its message was dropped.");
    }
    answer(INSTANCE_REFUSED);
    return;
  }
  const qsizetype whole = INSTANCE_COUNT_BYTES + length;
  received += socket->read(whole - received.size());
  socket->setProperty(RECEIVED_PROPERTY, received);
  if (received.size() < whole) return;
  const std::optional<std::vector<std::string>> args = DecodeInstanceBody(
      std::string_view(received.constData() + INSTANCE_COUNT_BYTES, length));
  if (!args) {
    if (FOnLog) FOnLog("A later start sent arguments that do not add up: its message was dropped.");
    answer(INSTANCE_REFUSED);
    return;
  }
  answer(INSTANCE_ACCEPTED);
  if (FOnOtherInstance) FOnOtherInstance(*args);
}

TInstanceSender::TInstanceSender(const Clock& clock, uint32_t timeoutMs)
    : FClock(clock), FTimeoutMs(timeoutMs) {}

TResult TInstanceSender::Send(const std::filesystem::path& socketPath,
                              const std::vector<std::string>& args) {
  const QByteArray message = QByteArray::fromStdString(EncodeInstanceMessage(args));
  const uint64_t start = FClock.TickCount64();
  QLocalSocket socket;
  bool sent = false;
  auto wait = [this, &socket] {
    if (FWait) {
      FWait(socket);
    } else if (socket.state() == QLocalSocket::ConnectedState) {
      socket.waitForReadyRead(SEND_SLICE_MS);
    } else {
      QThread::msleep(SEND_SLICE_MS);
    }
  };
  while (FClock.TickCount64() - start < FTimeoutMs) {
    if (sent && socket.bytesAvailable() > 0) {
      char reply = 0;
      socket.getChar(&reply);
      if (reply == INSTANCE_ACCEPTED) return {};
      return TResult::Failure("the running instance refused the arguments (more than " +
                              std::to_string(INSTANCE_MESSAGE_MAX) +
                              " bytes, or malformed); pass fewer or shorter file names");
    }
    if (socket.state() == QLocalSocket::UnconnectedState) {
      if (sent) {
        return TResult::Failure("the running instance at " + socketPath.string() +
                                " closed the connection without an answer; start again");
      }
      // The first start may hold the lock without listening yet: try again after a slice.
      socket.connectToServer(ToQ(socketPath));
    }
    if (socket.state() == QLocalSocket::ConnectedState && !sent) {
      socket.write(message);
      socket.flush();
      sent = true;
    }
    wait();
  }
  return TResult::Failure("the running instance did not answer within " +
                          std::to_string(FTimeoutMs / 1000) + " s at " + socketPath.string() +
                          "; end it if it hangs and start again");
}

}  // namespace lumet
