/*
 * Carries one notification per connection over a Unix stream socket whose file name is derived
 * from a title. Sender and receiver both build the path with NotifySocketPath, so the same title
 * in the same environment leads both to one file. The sender connects, writes one frame and waits
 * for four answer bytes, all against a single deadline. The receiver polls on its own thread,
 * serves connections one after another and is woken for shutdown through a pipe. Stop joins that
 * thread before it closes the descriptors the thread polls.
 */
#include "spoolconv/notify_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace lumet {

namespace {

using TClock = std::chrono::steady_clock;

std::string ErrorText(int error) { return std::strerror(error); }

// Closes its descriptor at the end of the scope, so the early returns in Notify need no close of
// their own. Copying is deleted because two owners would close the same number twice.
class TFd {
 public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return FFd; }

 private:
  int FFd;
};

int RemainingMs(TClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  // Clamped at 0 because poll takes a negative time-out as an endless wait; a deadline 3 ms past
  // gives 0, a single check without waiting.
  return left > 0 ? static_cast<int>(left) : 0;
}

bool FillAddress(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string p = path.string();
  // The >= leaves room for the closing zero, which the memset has already supplied.
  if (p.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, p.data(), p.size());
  return true;
}

// Waits until `fd` is ready for `events` or the deadline passes; false on time-out.
bool WaitFor(int fd, short events, TClock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    // The remaining time is worked out again on each pass, so signals that interrupt poll do not
    // lengthen the wait.
    const int r = ::poll(&p, 1, RemainingMs(deadline));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return true;  // the next call on the socket reports the error
  }
}

TResult CheckOwnFolder(const std::filesystem::path& folder) {
  // lstat looks at the link itself, so a symbolic link in the folder's place is refused even when
  // it points to a folder that would pass.
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0) {
    return TResult::Failure("Cannot inspect the notification folder \"" + folder.string() +
                            "\": " + ErrorText(errno) + ".");
  }
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 0777) != 0700) {
    return TResult::Failure("The notification folder \"" + folder.string() +
                            "\" is not a folder of this user with mode 0700; remove it so it "
                            "can be made again.");
  }
  return {};
}

}  // namespace

TResult NotifyFolder(std::filesystem::path& folder) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') {
    folder = std::filesystem::path(runtime) / "lumet-notify";
  } else {
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    folder = tmp / ("lumet-notify-" + std::to_string(::getuid()));
  }
  // An existing folder is the normal case after the first call, so EEXIST is no error here;
  // CheckOwnFolder then decides whether the folder may be used. The umask can only take bits away
  // from 0700, and a folder that lost any fails that check.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return TResult::Failure("Cannot create the notification folder \"" + folder.string() +
                            "\": " + ErrorText(errno) + ".");
  }
  return CheckOwnFolder(folder);
}

std::string NotifySocketName(std::string_view title) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : title) {
    // The cast matters where char is signed: a byte from 0x80 up would be sign-extended, flip the
    // upper bits of the hash too and give another name.
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001b3ull;
  }
  static const char* const DIGITS = "0123456789abcdef";
  std::string name(16, '0');
  // Filled from the right, the lowest four bits last in the text, so small values keep their
  // leading zeros and the name has 16 characters.
  for (int i = 15; i >= 0; --i, h >>= 4) name[i] = DIGITS[h & 15];
  return name;
}

TResult NotifySocketPath(std::string_view title, std::filesystem::path& path) {
  std::filesystem::path folder;
  if (TResult r = NotifyFolder(folder); !r) return r;
  path = folder / NotifySocketName(title);
  sockaddr_un addr{};
  // Tested here so that Notify and Start can fill the address from a returned path without looking
  // at FillAddress's result.
  if (!FillAddress(path, addr)) {
    return TResult::Failure("The notification socket path \"" + path.string() +
                            "\" is too long; set XDG_RUNTIME_DIR to a shorter folder.");
  }
  return {};
}

TNotifyResult TSocketNotifier::Notify(const std::string& title, uint32_t jobId,
                                      const std::string& text) {
  std::filesystem::path path;
  if (TResult r = NotifySocketPath(title, path); !r) {
    return {TNotifyOutcome::NotFound, r.Message()};
  }
  sockaddr_un addr{};
  FillAddress(path, addr);
  const TClock::time_point deadline = TClock::now() + FTimeout;

  TFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return {TNotifyOutcome::NotFound, ErrorText(errno)};
  // A listener whose queue is full refuses a non-blocking connect with EAGAIN: try again until
  // the deadline, as a blocking connect would wait.
  for (;;) {
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
    const int e = errno;
    if (e == EINTR) continue;
    if (e == EAGAIN || e == EINPROGRESS) {
      // The deadline is tested before each pause of 10 ms, so the loop overruns it by little more
      // than one pause.
      if (RemainingMs(deadline) == 0) {
        return {TNotifyOutcome::TimedOut, "no connection within the time-out"};
      }
      ::usleep(10000);
      continue;
    }
    return {TNotifyOutcome::NotFound, ErrorText(e)};
  }

  const std::string frame = BuildNotifyFrame(jobId, text);
  size_t sent = 0;
  while (sent < frame.size()) {
    // The socket does not block, so send may take only part of the frame and the loop goes on from
    // `sent`. MSG_NOSIGNAL turns a receiver that has gone away into an EPIPE error instead of a
    // SIGPIPE, which would end the process by default.
    const ssize_t n = ::send(fd.get(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EINTR)) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd.get(), POLLOUT, deadline)) {
        return {TNotifyOutcome::TimedOut, "the receiver took no data within the time-out"};
      }
      continue;
    }
    return {TNotifyOutcome::Failed, ErrorText(errno)};
  }

  uint8_t answer[NOTIFY_ANSWER_SIZE];
  size_t got = 0;
  // The value of the answer is not looked at; the arrival of all four bytes is what counts as
  // Sent. A stream may deliver them in pieces, hence the running count.
  while (got < sizeof answer) {
    const ssize_t n = ::recv(fd.get(), answer + got, sizeof answer - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) return {TNotifyOutcome::Failed, "the receiver closed without answering"};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitFor(fd.get(), POLLIN, deadline)) {
        return {TNotifyOutcome::TimedOut, "no answer within the time-out"};
      }
      continue;
    }
    return {TNotifyOutcome::Failed, ErrorText(errno)};
  }
  return {};
}

// Destroying a std::thread that is still joinable ends the program, so the thread must be joined
// first.
TNotifyReceiver::~TNotifyReceiver() { Stop(); }

TResult TNotifyReceiver::Start(const std::string& title, THandler handler) {
  Stop();
  if (TResult r = NotifySocketPath(title, FPath); !r) return r;
  sockaddr_un addr{};
  FillAddress(FPath, addr);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return TResult::Failure("Cannot create a socket: " + ErrorText(errno) + ".");
  auto bindTo = [&] { return ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr); };
  int bound = bindTo();
  if (bound != 0 && errno == EADDRINUSE) {
    // A socket file nobody listens on is left over from a receiver that died: take its place.
    TFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      ::close(fd);
      return TResult::Failure("Another receiver already listens under \"" + title +
                              "\"; stop it first.");
    }
    ::unlink(FPath.c_str());
    bound = bindTo();
  }
  if (bound != 0) {
    // Saved before close and unlink, which may overwrite errno.
    const int e = errno;
    ::close(fd);
    return TResult::Failure("Cannot listen on \"" + FPath.string() + "\": " + ErrorText(e) + ".");
  }
  if (::listen(fd, 16) != 0 || ::pipe2(FWake, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(fd);
    ::unlink(FPath.c_str());
    return TResult::Failure("Cannot listen on \"" + FPath.string() + "\": " + ErrorText(e) + ".");
  }
  // The members are set before the thread starts, because Serve reads them without a lock.
  FListen = fd;
  FHandler = std::move(handler);
  FThread = std::thread([this] { Serve(); });
  return {};
}

// Can be called repeatedly: a joined thread and descriptors of -1 make each step a no-op. It must
// not be called from the handler, which runs on the very thread joined here.
void TNotifyReceiver::Stop() {
  if (FThread.joinable()) {
    const char stop = 1;
    // Nobody reads this byte, so the pipe stays readable: it ends the wait in ServeConnection
    // first and then the one in Serve.
    [[maybe_unused]] const ssize_t n = ::write(FWake[1], &stop, 1);
    FThread.join();
  }
  if (FListen >= 0) {
    ::close(FListen);
    ::unlink(FPath.c_str());
    FListen = -1;
  }
  for (int& w : FWake) {
    if (w >= 0) ::close(w);
    w = -1;
  }
}

void TNotifyReceiver::Serve() {
  for (;;) {
    pollfd p[2] = {{FListen, POLLIN, 0}, {FWake[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the listener, so waiting senders cannot delay a stop.
    if (p[1].revents != 0) return;
    if ((p[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ServeConnection(fd);
    ::close(fd);
  }
}

// Leaves closing `fd` to Serve. Each pass tries to read a frame from the bytes collected so far,
// then waits for more. The deadline covers the whole frame and not each read, so a sender that
// trickles single bytes is cut off as well.
void TNotifyReceiver::ServeConnection(int fd) {
  // A sender that connects and then says nothing must not keep the receiver from others.
  const TClock::time_point deadline = TClock::now() + NOTIFY_TIMEOUT;
  std::string bytes;
  char chunk[4096];
  for (;;) {
    TNotifyRecord record;
    size_t used = 0;
    const TFrameStatus status = ReadNotifyFrame(bytes, record, used);
    if (status == TFrameStatus::Rejected) return;
    if (status == TFrameStatus::Record) {
      const uint32_t result = FHandler ? FHandler(record) : 0;
      uint8_t answer[NOTIFY_ANSWER_SIZE];
      // Low byte first whatever the machine's byte order: a result of 0x01020304 goes out as 04 03
      // 02 01.
      for (size_t i = 0; i < sizeof answer; ++i) answer[i] = static_cast<uint8_t>(result >> (8 * i));
      [[maybe_unused]] const ssize_t n = ::send(fd, answer, sizeof answer, MSG_NOSIGNAL);
      return;
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {FWake[0], POLLIN, 0}};
    const int r = ::poll(p, 2, RemainingMs(deadline));
    if (r <= 0 || p[1].revents != 0) return;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return;
    bytes.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace lumet
