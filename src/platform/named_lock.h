// Named locks that tell other programs this one runs (the system's named mutexes). Taking one
// either succeeds, and the lock is held until the process ends, or fails with a message that
// names the lock and the reason.
#pragma once

#include <string>

#include "platform/result.h"

namespace lumet {

class TNamedLocks {
 public:
  virtual ~TNamedLocks() = default;
  virtual TResult CreateNamedLock(const std::string& name) = 0;
};

// Grants every lock, for a shell whose locks are not what is looked at (the program itself holds
// lock files, named_lock_file.h).
class TGrantingNamedLocks final : public TNamedLocks {
 public:
  TResult CreateNamedLock(const std::string&) override { return {}; }
};

}  // namespace lumet
