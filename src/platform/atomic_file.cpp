/*
 * Replaces a file's content by way of a second file in the same folder. Open creates that file,
 * Write appends to it and Commit makes it durable and moves it onto the target; Abandon clears up
 * after a failure or a dropped object. Abandon goes by two members, the handle and the temporary
 * path, and each is emptied as soon as its resource is given up, so it can run from any error path
 * and again from the destructor. Ahead of each step the process-wide fault hook may supply an
 * error number, which then takes the same path as one from the system.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <random>
#include <system_error>
#include <utility>

namespace lumet {

namespace {

// Null outside tests. Writers release and Injected acquires, so a thread that sees the pointer
// also sees the finished object behind it.
std::atomic<TAtomicFileFaults*> gFaults{nullptr};

// 0 unless a test asked this step to fail.
int Injected(TAtomicFileStep step, const std::filesystem::path& target) {
  TAtomicFileFaults* faults = gFaults.load(std::memory_order_acquire);
  return faults == nullptr ? 0 : faults->FailAt(step, target);
}

std::string Quoted(const std::filesystem::path& p) { return "\"" + p.string() + "\""; }

// What the user can do about an error.
const char* Advice(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return "The folder does not exist: create it or choose another one.";
    case EACCES:
    case EPERM:
      return "Check that you may write to the folder.";
    case EROFS:
      return "The disk is read-only: choose another folder.";
    case ENOSPC:
    case EDQUOT:
      return "Free some space on the disk, then try again.";
    case EISDIR:
      return "A folder has the file's name: remove or rename it.";
    case ENAMETOOLONG:
      return "Choose a shorter name.";
    case EIO:
      return "The disk reported an error: check it before trying again.";
    default:
      return "Try again; if it fails again, check the disk.";
  }
}

TFileResult Fault(TAtomicFileStep step, const std::filesystem::path& target,
                  const std::string& what, int error) {
  return TFileResult::Failure(step,
                              "Cannot save " + Quoted(target) + ": " + what + " (" +
                                  std::generic_category().message(error) + "). " + Advice(error),
                              error);
}

// A bare name such as "a.txt" has an empty parent path, which cannot be opened; "." stands for the
// same folder.
std::filesystem::path FolderOf(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// A name no other writer picks: hidden, so folder listings pass it by, and never ending the way
// the target ends, so nothing that looks for files by extension takes it for one.
std::filesystem::path TempNameFor(const std::filesystem::path& target) {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t seed = [] {
    std::random_device rd;
    return (static_cast<uint64_t>(rd()) << 32) ^ rd();
  }();
  std::string name = target.filename().string();
  if (name.size() > 200) name.resize(200);  // room for the rest within a name's 255 bytes
  // The multiplier is odd, so different counter values give different products modulo 2^64, and
  // the XOR with a fixed seed keeps them different. Within one process no tag repeats until the
  // counter wraps.
  const uint64_t n = seed ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  // Sixteen hex digits hold any 64-bit value. to_chars writes no terminating zero, so the string
  // below is built from the two ends.
  char tag[17];
  const auto end = std::to_chars(tag, tag + sizeof tag, n, 16).ptr;
  return FolderOf(target) / ("." + name + "." + std::to_string(::getpid()) + "-" +
                             std::string(tag, end) + ".tmp");
}

// write may take fewer bytes than it was given: if 60 of 100 go out, the loop comes round with the
// other 40. A call interrupted by a signal is repeated. `error` is set only when false is
// returned, and a size of 0 succeeds without a system call.
bool WriteAll(int fd, const char* data, size_t size, int& error) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

TFileResult TFileResult::Failure(TAtomicFileStep step, std::string message, int error) {
  TFileResult r;
  // Ok() looks at the step alone, so a failure carrying None would pass for a success.
  r.FStep = step == TAtomicFileStep::None ? TAtomicFileStep::Write : step;
  r.FMessage = std::move(message);
  r.FError = error;
  return r;
}

// ---------------------------------------------------------------------------------------------
// TAtomicFile

TAtomicFile::~TAtomicFile() { Abandon(); }

TAtomicFile::TAtomicFile(TAtomicFile&& other) noexcept
    : FTarget(std::move(other.FTarget)),
      FTemp(std::move(other.FTemp)),
      FHandle(std::exchange(other.FHandle, -1)) {
  // A moved-from path may still hold its old text, and the other object's destructor would then
  // delete the file that now belongs here.
  other.FTemp.clear();
}

TAtomicFile& TAtomicFile::operator=(TAtomicFile&& other) noexcept {
  if (this != &other) {
    // The members about to be overwritten are the only record of this object's own temporary file,
    // so it goes first. The self-assignment test keeps that from deleting the very file being
    // kept.
    Abandon();
    FTarget = std::move(other.FTarget);
    FTemp = std::move(other.FTemp);
    FHandle = std::exchange(other.FHandle, -1);
    other.FTemp.clear();
  }
  return *this;
}

TFileResult TAtomicFile::Open(const std::filesystem::path& target, std::filesystem::perms perms) {
  Abandon();
  if (const int e = Injected(TAtomicFileStep::Create, target)) {
    return Fault(TAtomicFileStep::Create, target, "no temporary file can be made beside it", e);
  }
  const mode_t mode = static_cast<mode_t>(perms) & 07777;
  int fd = -1;
  std::filesystem::path temp;
  // O_EXCL refuses a name that already exists, even a symbolic link, so a clash costs one more try
  // with a fresh name. Other errors, such as a missing folder, would only repeat and end the loop
  // at once.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = TempNameFor(target);
    fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST && errno != EINTR) break;
  }
  if (fd < 0) {
    return Fault(TAtomicFileStep::Create, target,
                 "no temporary file can be made in " + Quoted(FolderOf(target)), errno);
  }
  // The members change only after success: a failed Open leaves the object closed with an empty
  // TempPath().
  FTarget = target;
  FTemp = std::move(temp);
  FHandle = fd;
  return {};
}

TFileResult TAtomicFile::Write(const void* data, size_t size) {
  if (!IsOpen()) return Fault(TAtomicFileStep::Write, FTarget, "it is not open", EBADF);
  int error = Injected(TAtomicFileStep::Write, FTarget);
  if (error == 0 && WriteAll(FHandle, static_cast<const char*>(data), size, error)) return {};
  const std::filesystem::path target = FTarget;
  // The error number is already in a local variable, since the close and unlink in here may
  // overwrite errno.
  Abandon();
  return Fault(TAtomicFileStep::Write, target, "writing failed", error);
}

TFileResult TAtomicFile::Commit() {
  if (!IsOpen()) return Fault(TAtomicFileStep::Write, FTarget, "it is not open", EBADF);
  const std::filesystem::path target = FTarget;
  int error = Injected(TAtomicFileStep::Sync, target);
  // fsync works on the file, not on the handle, so it also covers what the caller wrote through a
  // handle of its own.
  if (error == 0 && ::fsync(FHandle) != 0) error = errno;
  if (error != 0) {
    Abandon();
    return Fault(TAtomicFileStep::Sync, target, "its content cannot be synced to the disk", error);
  }
  // Some file systems report a failed write only at close.
  const int closed = ::close(std::exchange(FHandle, -1));
  // The handle is already -1 here, so Abandon cannot close the same number twice and hit a file
  // another thread has just opened.
  if (closed != 0 && errno != EINTR) {
    error = errno;
    Abandon();
    return Fault(TAtomicFileStep::Write, target, "writing failed", error);
  }
  error = Injected(TAtomicFileStep::Rename, target);
  if (error == 0 && ::rename(FTemp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    Abandon();
    return Fault(TAtomicFileStep::Rename, target, "the new file cannot take its place", error);
  }
  // The temporary name is gone after the rename. With the path cleared, neither a later Abandon
  // nor the destructor tries to delete it, and a failure from here on is only reported.
  FTemp.clear();
  error = Injected(TAtomicFileStep::SyncFolder, target);
  if (error == 0) {
    const int dir = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
      error = errno;
    } else {
      // A file system that cannot sync folders (EINVAL) has nothing more to do.
      if (::fsync(dir) != 0 && errno != EINVAL) error = errno;
      ::close(dir);
    }
  }
  if (error != 0) {
    return Fault(TAtomicFileStep::SyncFolder, target,
                 "the new content is in place, but the folder cannot be synced, so a power cut "
                 "may still undo it",
                 error);
  }
  return {};
}

// Handle and path are tested separately because Commit closes the handle while the temporary file
// still has to be renamed or deleted.
void TAtomicFile::Abandon() {
  if (FHandle >= 0) ::close(std::exchange(FHandle, -1));
  if (!FTemp.empty()) {
    ::unlink(FTemp.c_str());
    FTemp.clear();
  }
}

TFileResult WriteFileAtomic(const std::filesystem::path& target, const void* data, size_t size,
                            std::filesystem::perms perms) {
  // The early returns leave the clearing up to this object's destructor. A size of 0 passes
  // through all steps and commits an empty file.
  TAtomicFile file;
  if (TFileResult r = file.Open(target, perms); !r) return r;
  if (TFileResult r = file.Write(data, size); !r) return r;
  return file.Commit();
}

// ---------------------------------------------------------------------------------------------
// Test faults

TAtomicFileFaultScope::TAtomicFileFaultScope(TAtomicFileFaults& faults)
    : FPrevious(gFaults.exchange(&faults, std::memory_order_acq_rel)) {}

// Scopes may nest, but must end in the reverse order of their making, since each puts back the
// pointer it found.
TAtomicFileFaultScope::~TAtomicFileFaultScope() {
  gFaults.store(FPrevious, std::memory_order_release);
}

}  // namespace lumet
