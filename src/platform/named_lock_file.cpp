/*
 * Holds each named lock as an open descriptor with a shared flock on a file in one folder; the
 * descriptors gather in FHeld, and closing them releases the locks.
 */
#include "platform/named_lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lumet {

TFileNamedLocks::TFileNamedLocks(std::filesystem::path folder) : FFolder(std::move(folder)) {}

TFileNamedLocks::~TFileNamedLocks() {
  for (const int fd : FHeld) ::close(fd);
}

std::filesystem::path TFileNamedLocks::LockFileOf(const std::string& name) const {
  std::string file = name;
  std::replace(file.begin(), file.end(), '\\', '_');
  return FFolder / file;
}

TResult TFileNamedLocks::CreateNamedLock(const std::string& name) {
  if (FFolder.empty()) {
    return TResult::Failure("there is no runtime folder for the lock file of " + name +
                            "; set XDG_RUNTIME_DIR to a folder of yours");
  }
  const std::filesystem::path file = LockFileOf(name);
  // O_CLOEXEC keeps a program executed from this one from inheriting the descriptor, which would
  // hold the lock on after this process ends.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return TResult::Failure("cannot open the lock file " + file.string() + ": " +
                            std::strerror(errno) + "; check that the runtime folder is usable");
  }
  // Shared locks coexist, so only an exclusive holder gives EWOULDBLOCK, and LOCK_NB reports it at
  // once instead of waiting.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    // Saved first because close may change errno.
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      return TResult::Failure("another program holds the lock file " + file.string() +
                              " exclusively; end it and start again");
    }
    return TResult::Failure("cannot lock " + file.string() + ": " + std::strerror(err));
  }
  FHeld.push_back(fd);
  return {};
}

}  // namespace lumet
