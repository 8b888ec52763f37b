/*
 * Keeps one message sink for the process under a lock held during the call, so a sink must not
 * call either function itself.
 */
#include "spoolconv/image_kit.h"

#include <mutex>
#include <utility>

namespace lumet {

namespace {

std::mutex gSinkLock;
TImageKitMessages& Sink() {
  static TImageKitMessages sink;
  return sink;
}

}  // namespace

void SetImageKitMessages(TImageKitMessages sink) {
  std::lock_guard<std::mutex> lock(gSinkLock);
  Sink() = std::move(sink);
}

void ImageKitMessage(const std::string& text) {
  std::lock_guard<std::mutex> lock(gSinkLock);
  if (Sink()) Sink()(text);
}

}  // namespace lumet
