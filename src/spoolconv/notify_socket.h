// Notifications over a per-user local socket, in place of a window found by its title and a
// WM_COPYDATA message: the sender connects to the socket named after the title, sends one frame
// and waits for the receiver's answer, as SendMessage waits for the window to handle it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/result.h"
#include "spoolconv/notify_record.h"

namespace lumet {

// How long a sender waits for the connection and for the answer, so that a receiver that hangs
// cannot hold up print jobs.
constexpr std::chrono::milliseconds NOTIFY_TIMEOUT{5000};

// The folder of the sockets: $XDG_RUNTIME_DIR/lumet-notify, else "lumet-notify-<uid>" in the
// system's temporary folder, used only when it belongs to the user, has mode 0700 and is no
// link. Created 0700 when missing. Fails with what is wrong with the folder.
TResult NotifyFolder(std::filesystem::path& folder);

// 64-bit FNV-1a of the bytes, as 16 lower-case hex digits: a title never becomes a path.
std::string NotifySocketName(std::string_view title);
TResult NotifySocketPath(std::string_view title, std::filesystem::path& path);

enum class TNotifyOutcome {
  Sent,      // the receiver answered
  NotFound,  // no receiver listens under that title ("window not found")
  TimedOut,  // no connection or no answer within the time-out
  Failed,    // the receiver went away without answering
};

struct TNotifyResult {
  TNotifyOutcome Outcome = TNotifyOutcome::Sent;
  std::string Reason;  // the system's error text when not Sent
};

// What the converter notifies through.
class TSpoolNotifier {
 public:
  virtual ~TSpoolNotifier() = default;
  virtual TNotifyResult Notify(const std::string& title, uint32_t jobId,
                               const std::string& text) = 0;
};

class TSocketNotifier final : public TSpoolNotifier {
 public:
  explicit TSocketNotifier(std::chrono::milliseconds timeout = NOTIFY_TIMEOUT)
      : FTimeout(timeout) {}
  TNotifyResult Notify(const std::string& title, uint32_t jobId, const std::string& text) override;

 private:
  std::chrono::milliseconds FTimeout;
};

// Listens under a title on a thread of its own and hands each record to the handler, then
// answers with the handler's result. A frame whose cbData is not 2084 is dropped with its
// connection, unanswered.
class TNotifyReceiver {
 public:
  using THandler = std::function<uint32_t(const TNotifyRecord& record)>;

  TNotifyReceiver() = default;
  ~TNotifyReceiver();
  TNotifyReceiver(const TNotifyReceiver&) = delete;
  TNotifyReceiver& operator=(const TNotifyReceiver&) = delete;

  // Fails when the folder is unsafe or another receiver already listens under the title.
  TResult Start(const std::string& title, THandler handler);
  // Stops listening and removes the socket; a handler running now finishes first.
  void Stop();

 private:
  void Serve();
  void ServeConnection(int fd);

  THandler FHandler;
  std::filesystem::path FPath;
  int FListen = -1;
  int FWake[2] = {-1, -1};
  std::thread FThread;
};

}  // namespace lumet
