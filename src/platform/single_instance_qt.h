// The program runs once per user. An exclusive flock on "<id>.lock" in the user's runtime folder
// decides which start is first, so two simultaneous starts never both win and the socket of an
// instance that died (the kernel dropped its lock) is replaced. The first start listens on the
// local socket "<id>" beside it, user-only; a later start sends its arguments there
// (instance_message.h) and waits for the answer.
#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/instance_message.h"
#include "platform/result.h"

class QLocalServer;
class QLocalSocket;

namespace lumet {

// QStandardPaths' runtime folder; XDG_RUNTIME_DIR as given when it is set, usable or not.
std::filesystem::path QtRuntimeFolder();

class TSingleInstance final : public QObject {
  Q_OBJECT

 public:
  TSingleInstance(std::filesystem::path runtimeFolder, std::string id = INSTANCE_ID);
  ~TSingleInstance() override;

  // Takes the lock and, when it is ours, listens. The failure says why the channel could not be
  // set up; the process is then the first instance all the same.
  TResult Start();
  // False once Start found another instance holding the lock.
  bool IsFirst() const { return FFirst; }
  std::filesystem::path SocketPath() const { return FFolder / FId; }

  // The arguments of each later start, once they have arrived whole and been answered.
  std::function<void(const std::vector<std::string>& args)> FOnOtherInstance;
  // Refused messages and broken connections.
  std::function<void(const std::string& line)> FOnLog;

 private:
  void OnNewConnection();
  void OnReadyRead(QLocalSocket* socket);

  std::filesystem::path FFolder;
  std::string FId;
  int FLockFd = -1;
  bool FFirst = true;
  std::unique_ptr<QLocalServer> FServer;
};

// A later start's side: connects (again and again while the first instance is not listening yet),
// sends the arguments and waits for the answer, all within `timeoutMs` of `clock`.
class TInstanceSender {
 public:
  explicit TInstanceSender(const Clock& clock, uint32_t timeoutMs = INSTANCE_ANSWER_TIMEOUT_MS);
  // Success once the running instance took the message; else what happened and what to do.
  TResult Send(const std::filesystem::path& socketPath, const std::vector<std::string>& args);
  // Runs between two looks at the clock. Unset, it waits up to a short slice for the socket.
  std::function<void(QLocalSocket& socket)> FWait;

 private:
  const Clock& FClock;
  uint32_t FTimeoutMs;
};

}  // namespace lumet
