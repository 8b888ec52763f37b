// Runs the Qt event loop until a condition holds, for tests whose work arrives through it.
#pragma once

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <thread>

namespace lumet::test {

// True once `done` holds; false when `limit` passed first.
inline bool ProcessUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace lumet::test
