// Named locks as lock files in one folder (the user's runtime folder). Each lock is a file named
// after the lock, a backslash becoming '_' ("Global\Ondrix_Lumet_01" -> "Global_Ondrix_Lumet_01"),
// created user-only and held with a shared flock until the process ends: another program tells
// that this one runs because its exclusive flock on the file fails, and the kernel drops the
// lock when the process dies, however it dies.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/named_lock.h"

namespace lumet {

class TFileNamedLocks final : public TNamedLocks {
 public:
  explicit TFileNamedLocks(std::filesystem::path folder);
  ~TFileNamedLocks() override;
  TFileNamedLocks(const TFileNamedLocks&) = delete;
  TFileNamedLocks& operator=(const TFileNamedLocks&) = delete;

  TResult CreateNamedLock(const std::string& name) override;
  // The file that carries the lock of `name`.
  std::filesystem::path LockFileOf(const std::string& name) const;

 private:
  std::filesystem::path FFolder;
  std::vector<int> FHeld;  // descriptors whose flock is held
};

}  // namespace lumet
