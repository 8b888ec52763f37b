// The preview window's rebuilds, off the user-interface thread: a full page is 15 megapixels
// and every parameter change rebuilds all of it, so the window stays responsive while the
// worker runs. The latest parameters win: a request made while one runs supersedes it, and the
// superseded result is dropped, never shown.
//
// The worker reads the processor's loaded page and writes only a buffer of its own; the result
// reaches the processor on the user-interface thread (a queued call), together with the
// parameters that made it. While a rebuild may run, nothing may load another page into the
// processor: the preview waits for the worker (WaitIdle) whenever it is hidden.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "jobs/preview_params.h"
#include "jobs/preview_pipeline.h"
#include "jobs/preview_processor.h"

namespace lumet {

class TPreviewRebuilder {
 public:
  // `post` runs a call later on the user-interface thread; `onAdopted` runs there once a
  // result has reached the processor.
  TPreviewRebuilder(TPreviewProcessor& processor,
                    std::function<void(std::function<void()>)> post,
                    std::function<void()> onAdopted);
  // Joins the worker; a result still queued for the user-interface thread is dropped.
  ~TPreviewRebuilder();
  TPreviewRebuilder(const TPreviewRebuilder&) = delete;
  TPreviewRebuilder& operator=(const TPreviewRebuilder&) = delete;

  // Rebuilds the loaded page with `params` on the worker.
  void Request(const TPreviewParams& params);
  // Waits until the worker has nothing to do. With `adopt`, the result of the last request, if
  // not yet in the processor, is put there now (so the processor holds exactly the output of
  // the last parameters asked for); without, it is dropped.
  void WaitIdle(bool adopt);
  // A request not yet in the processor.
  bool Pending() const;

 private:
  void Run();
  void Deliver(uint64_t generation);
  // With FMutex held and the worker idle: the finished result into the processor, when it is
  // the latest request's.
  bool AdoptLocked();

  TPreviewProcessor& FProcessor;
  std::function<void(std::function<void()>)> FPost;
  std::function<void()> FOnAdopted;

  mutable std::mutex FMutex;
  std::condition_variable FWake;  // the worker: a request or the end
  std::condition_variable FIdle;  // waiters: the worker finished one
  std::optional<TPreviewParams> FNext;  // asked for, not started
  uint64_t FRequested = 0;              // generation of the latest request
  uint64_t FAdopted = 0;                // generation whose result is in the processor
  uint64_t FRunning = 0;                // generation being built; 0 when idle
  uint64_t FFinished = 0;               // generation whose result waits in FWork
  TPreviewParams FFinishedParams;
  TPreviewResult FWork;
  bool FStop = false;
  // Cleared before the worker is joined, so a queued delivery does nothing afterwards.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  std::thread FThread;
};

}  // namespace lumet
