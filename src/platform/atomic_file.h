// The one way files that matter are written (settings, scripts, registry, received packages,
// job pictures): so that a crash or a power cut at any moment leaves either the old file or the
// new one under the name, never a mix and never an empty file.
//
// The bytes go to a temporary file created beside the target (same folder, so the rename cannot
// cross file systems), which is synced to the disk, closed and renamed over the target; then the
// folder is synced so the rename itself is on the disk. Without both syncs a file system may
// commit the rename before the data and show an empty file after the power comes back.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumet {

// The steps of an atomic write, for failure reports and test faults.
enum class TAtomicFileStep { None, Create, Write, Sync, Rename, SyncFolder };

// What a file operation came to. A failure carries a message for the user: the path, what
// could not be done, the system's reason and what to do about it.
class [[nodiscard]] TFileResult {
 public:
  TFileResult() = default;  // success
  static TFileResult Failure(TAtomicFileStep step, std::string message, int error);

  bool Ok() const { return FStep == TAtomicFileStep::None; }
  explicit operator bool() const { return Ok(); }
  const std::string& Message() const { return FMessage; }
  int Error() const { return FError; }             // the system's error number, 0 on success
  TAtomicFileStep Step() const { return FStep; }  // which step failed

 private:
  TAtomicFileStep FStep = TAtomicFileStep::None;
  std::string FMessage;
  int FError = 0;
};

// Permissions of the file written, whether it is new or replaces another (the process's umask
// still applies).
constexpr std::filesystem::perms ATOMIC_FILE_PERMS =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
    std::filesystem::perms::group_read | std::filesystem::perms::group_write |
    std::filesystem::perms::others_read | std::filesystem::perms::others_write;

// Writes `size` bytes as the whole content of `target`. On failure the target is as it was and
// no temporary file is left, except after a failed folder sync (Step() == SyncFolder): then the
// new content is in place but may not survive a power cut.
TFileResult WriteFileAtomic(const std::filesystem::path& target, const void* data, size_t size,
                            std::filesystem::perms perms = ATOMIC_FILE_PERMS);
inline TFileResult WriteFileAtomic(const std::filesystem::path& target, std::string_view bytes,
                                   std::filesystem::perms perms = ATOMIC_FILE_PERMS) {
  return WriteFileAtomic(target, bytes.data(), bytes.size(), perms);
}

// The streaming form, for writers that produce the file through a handle of their own (an image
// encoder, a receiver writing chunks at their offsets): Open creates the empty temporary file;
// the caller writes it through TempPath() (or Write here), closes its own handle, then
// calls Commit to put it in place, or Abandon to delete it. Whatever was not committed is
// abandoned when the object dies, so a dropped transfer never leaves a file behind.
class TAtomicFile {
 public:
  TAtomicFile() = default;
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;
  TAtomicFile(TAtomicFile&& other) noexcept;
  TAtomicFile& operator=(TAtomicFile&& other) noexcept;

  // Abandons what is open, then creates a new temporary file for `target`.
  TFileResult Open(const std::filesystem::path& target,
                   std::filesystem::perms perms = ATOMIC_FILE_PERMS);
  bool IsOpen() const { return FHandle >= 0; }
  const std::filesystem::path& Target() const { return FTarget; }
  const std::filesystem::path& TempPath() const { return FTemp; }

  // Appends to the temporary file. A failed write abandons it.
  TFileResult Write(const void* data, size_t size);

  // Syncs, closes and renames the temporary file over the target, then syncs the folder. On
  // failure before the rename the temporary file is deleted and the target left as it was.
  // Either way the object is closed afterwards.
  TFileResult Commit();
  // Deletes the temporary file; the target is not touched. Nothing happens when nothing is open.
  void Abandon();

 private:
  std::filesystem::path FTarget;
  std::filesystem::path FTemp;
  int FHandle = -1;  // the open temporary file, -1 when none
};

// Tests only: makes steps of atomic writes fail as if the system had refused them, so a test can
// show what a failure at any step leaves behind.
class TAtomicFileFaults {
 public:
  virtual ~TAtomicFileFaults() = default;
  // The error number (an errno value) the step fails with, or 0 to let it run.
  virtual int FailAt(TAtomicFileStep step, const std::filesystem::path& target) = 0;
};

// Installs `faults` for every atomic write of the process while the scope lasts.
class TAtomicFileFaultScope {
 public:
  explicit TAtomicFileFaultScope(TAtomicFileFaults& faults);
  ~TAtomicFileFaultScope();
  TAtomicFileFaultScope(const TAtomicFileFaultScope&) = delete;
  TAtomicFileFaultScope& operator=(const TAtomicFileFaultScope&) = delete;

 private:
  TAtomicFileFaults* FPrevious;
};

}  // namespace lumet
