/*
 * Opens a pseudo-terminal pair and moves bytes between its master side and the link's owner,
 * driven by the Qt event loop. Bytes read from the master go straight to FOnData, while outgoing
 * bytes pass through FPending and leave as the terminal accepts them. Where no pseudo-terminal is
 * available, Open returns null and the other methods do nothing.
 */
#include "protocol/pty_link_qt.h"

#include <QSocketNotifier>

#if defined(__unix__) || defined(__APPLE__)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif
#define LUMET_HAVE_PTY 1
#endif

namespace lumet {

#if defined(LUMET_HAVE_PTY)

std::unique_ptr<TPtyLink> TPtyLink::Open(std::string* error) {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  // Raw settings keep the terminal from echoing, translating or line-buffering bytes, any of which
  // would corrupt binary packets.
  termios raw{};
  ::cfmakeraw(&raw);
  if (::openpty(&master, &slave, name, &raw, nullptr) != 0) {
    if (error != nullptr) *error = std::string("openpty failed: ") + std::strerror(errno);
    return nullptr;
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  std::unique_ptr<TPtyLink> link(new TPtyLink());
  link->FMaster = master;
  link->FSlave = slave;
  link->FDevicePath = name;
  link->FReadNotifier = std::make_unique<QSocketNotifier>(master, QSocketNotifier::Read);
  QObject::connect(link->FReadNotifier.get(), &QSocketNotifier::activated,
                   [p = link.get()] { p->OnReadable(); });
  link->FWriteNotifier = std::make_unique<QSocketNotifier>(master, QSocketNotifier::Write);
  // An idle terminal is nearly always writable, so an enabled notifier would fire on each pass of
  // the event loop; Flush enables it only while bytes are left over.
  link->FWriteNotifier->setEnabled(false);
  QObject::connect(link->FWriteNotifier.get(), &QSocketNotifier::activated,
                   [p = link.get()] { p->Flush(); });
  return link;
}

TPtyLink::~TPtyLink() {
  FOnData = nullptr;
  FOnLinkLost = nullptr;
  Close();
}

void TPtyLink::Close() {
  // The notifiers watch the master descriptor, so they go before it is closed.
  FReadNotifier.reset();
  FWriteNotifier.reset();
  if (FMaster >= 0) ::close(FMaster);
  if (FSlave >= 0) ::close(FSlave);
  FMaster = FSlave = -1;
  FPending.clear();
}

void TPtyLink::OnReadable() {
  char buf[8192];
  for (;;) {
    // Tested on each pass because the receive handler may have called Close.
    if (FMaster < 0) return;
    const ssize_t n = ::read(FMaster, buf, sizeof buf);
    if (n > 0) {
      if (FOnData) FOnData(this, std::string_view(buf, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN: all read. EIO cannot come while our own device handle is open.
    return;
  }
}

void TPtyLink::WriteData(std::string_view data) {
  if (FMaster < 0) return;
  FPending.append(data);
  Flush();
}

void TPtyLink::Flush() {
  while (FMaster >= 0 && !FPending.empty()) {
    const ssize_t n = ::write(FMaster, FPending.data(), FPending.size());
    if (n > 0) {
      // A write may take only part: of 5000 pending bytes with 4096 accepted, 904 stay at the
      // front for the next try.
      FPending.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // the terminal is full: wait until it takes more
  }
  if (FWriteNotifier) FWriteNotifier->setEnabled(!FPending.empty());
}

#else

std::unique_ptr<TPtyLink> TPtyLink::Open(std::string* error) {
  if (error != nullptr) *error = "pseudo-terminals are not available on this system";
  return nullptr;
}
TPtyLink::~TPtyLink() = default;
void TPtyLink::Close() {}
void TPtyLink::OnReadable() {}
void TPtyLink::WriteData(std::string_view) {}
void TPtyLink::Flush() {}

#endif

}  // namespace lumet
