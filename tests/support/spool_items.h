// Finding a queue's item by its job's name, for the queue's tests.
#pragma once

#include <filesystem>
#include <string>

#include "jobs/spool_mng.h"

namespace lumet::test {

// The queue's item whose image is `base` + ".bmp", or nil.
inline TSpoolItem* ItemNamed(TSpoolMng& queue, const std::string& base) {
  for (int i = 0; i < queue.GetItemsCount(); ++i) {
    if (std::filesystem::path(queue.Item(i)->FFileName).stem() == base) return queue.Item(i);
  }
  return nullptr;
}

}  // namespace lumet::test
