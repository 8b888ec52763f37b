/*
 * Runs rebuilds on one worker thread and lets only the newest request reach the processor. FMutex
 * guards the single waiting request and the generation numbers that tell a current result from an
 * outdated one. A finished result is adopted by the posted Deliver or by WaitIdle, whichever comes
 * first.
 */
#include "jobs/preview_rebuild.h"

#include <utility>

namespace lumet {

TPreviewRebuilder::TPreviewRebuilder(TPreviewProcessor& processor,
                                     std::function<void(std::function<void()>)> post,
                                     std::function<void()> onAdopted)
    : FProcessor(processor), FPost(std::move(post)), FOnAdopted(std::move(onAdopted)) {
  FThread = std::thread([this] { Run(); });
}

TPreviewRebuilder::~TPreviewRebuilder() {
  *FAlive = false;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FStop = true;
    FNext.reset();
  }
  FWake.notify_all();
  // A rebuild already running is finished first, so this can block for as long as one takes.
  FThread.join();
}

void TPreviewRebuilder::Request(const TPreviewParams& params) {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    // Replaces a request still waiting: if 5, 6 and 7 arrive while 4 runs, the result of 4 is
    // dropped and the worker goes straight to 7.
    FNext = params;
    ++FRequested;
  }
  FWake.notify_all();
}

bool TPreviewRebuilder::Pending() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FAdopted != FRequested;
}

void TPreviewRebuilder::WaitIdle(bool adopt) {
  bool adopted = false;
  {
    std::unique_lock<std::mutex> lock(FMutex);
    FIdle.wait(lock, [this] { return FRunning == 0 && !FNext; });
    if (adopt) {
      adopted = AdoptLocked();
    } else {
      FFinished = 0;
      FAdopted = FRequested;  // nothing of what was asked is wanted any more
    }
  }
  // Called after the lock is released, so the callback may use this object again without a
  // deadlock.
  if (adopted && FOnAdopted) FOnAdopted();
}

bool TPreviewRebuilder::AdoptLocked() {
  if (FFinished == 0 || FFinished != FRequested) return false;
  FProcessor.AdoptRebuild(FFinishedParams, FWork);
  FAdopted = FFinished;
  FFinished = 0;
  return true;
}

void TPreviewRebuilder::Run() {
  std::unique_lock<std::mutex> lock(FMutex);
  for (;;) {
    FWake.wait(lock, [this] { return FStop || FNext.has_value(); });
    if (FStop) return;
    const TPreviewParams params = *FNext;
    FNext.reset();
    FRunning = FRequested;
    FFinished = 0;
    lock.unlock();
    // Only this thread touches FWork while FRunning is set; the page is not changed while the
    // preview can ask for rebuilds.
    lumet::RebuildDestImage(FProcessor.Original(), params, FWork);
    lock.lock();
    const uint64_t done = FRunning;
    FRunning = 0;
    if (FNext || done != FRequested) {
      FIdle.notify_all();
      continue;  // superseded: the newer request runs next and its result is the one shown
    }
    FFinished = done;
    FFinishedParams = params;
    FIdle.notify_all();
    if (FPost) {
      std::weak_ptr<bool> alive = FAlive;
      FPost([this, alive, done] {
        const std::shared_ptr<bool> a = alive.lock();
        if (a && *a) Deliver(done);
      });
    }
  }
}

void TPreviewRebuilder::Deliver(uint64_t generation) {
  bool adopted = false;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    // A call posted for generation 4 may find 7 in FFinished, or 0 once WaitIdle has taken or
    // dropped the result; it then does nothing.
    if (FRunning == 0 && FFinished == generation) adopted = AdoptLocked();
  }
  if (adopted && FOnAdopted) FOnAdopted();
}

}  // namespace lumet
