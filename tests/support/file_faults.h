// Atomic writes that fail at one step, as if the system refused it there.
#pragma once

#include <cerrno>
#include <filesystem>

#include "platform/atomic_file.h"

namespace lumet::test {

class TFailStep final : public TAtomicFileFaults {
 public:
  explicit TFailStep(TAtomicFileStep step, int error = EIO) : FStep(step), FError(error) {}
  int FailAt(TAtomicFileStep step, const std::filesystem::path&) override {
    return step == FStep ? FError : 0;
  }

 private:
  TAtomicFileStep FStep;
  int FError;
};

}  // namespace lumet::test
