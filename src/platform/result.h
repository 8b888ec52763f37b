// What a step that can fail came to: success, or a message saying what went wrong and what to do
// about it. For steps whose callers act on the message alone; a step whose callers also need to
// know where it failed (the atomic writer) keeps a result type of its own.
#pragma once

#include <string>
#include <utility>

namespace lumet {

class [[nodiscard]] TResult {
 public:
  TResult() = default;  // success
  // A failure always carries a message, so an empty one cannot read as success.
  static TResult Failure(std::string message) {
    TResult r;
    r.FMessage = message.empty() ? "the step failed without saying why" : std::move(message);
    return r;
  }
  bool Ok() const { return FMessage.empty(); }
  explicit operator bool() const { return Ok(); }
  const std::string& Message() const { return FMessage; }

 private:
  std::string FMessage;
};

}  // namespace lumet
