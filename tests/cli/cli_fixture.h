// lumetctl's job follower against the real printer-side dispatcher: the two ends joined by an
// in-memory byte link, one manual clock stepped by 200 ms, the installed scripts, and a small
// virtual machine that prints for a while after a start and then marks the job printed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "cli/cli_session.h"
#include "config/sd_values.h"
#include "jobs/jobs_id.h"
#include "platform/clock.h"
#include "platform/registry_store.h"
#include "printdata/image_converter.h"
#include "printerside/image_proc_link.h"
#include "printerside/machine_hooks.h"
#include "printerside/mod_client.h"
#include "printerside/printer_state.h"
#include "test_support.h"

namespace lumet::test {

// The host's end of the link: what the session writes waits here for the printer.
class THostEnd : public TByteLink {
 public:
  bool IsOpen() const override { return !FClosed; }
  void WriteData(std::string_view data) override {
    if (FClosed) {
      FWritesAfterClose += 1;
      return;
    }
    FOut.append(data);
  }
  void Close() override { FClosed = true; }
  std::string FOut;
  bool FClosed = false;
  int FWritesAfterClose = 0;
};

// The printer's end: replies wait here for the host, one frame a write.
class TPrinterEnd : public TByteLink {
 public:
  bool IsOpen() const override { return true; }
  void WriteData(std::string_view data) override { FFrames.emplace_back(data); }
  void Close() override {}
  std::vector<std::string> FFrames;
};

// Pictures by file name, as a picture file would give them.
class TMapLoader : public PictureLoader {
 public:
  bool Load(const std::string& fileName, int maxWidth, int maxHeight, RgbPicture& picture,
            std::string& error) override {
    const auto it = FPictures.find(fileName);
    if (it == FPictures.end()) {
      picture = {};
      error = "no such file";
      return false;
    }
    picture = it->second;
    picture.Width = std::min(picture.Width, maxWidth);
    picture.Height = std::min(picture.Height, maxHeight);
    return true;
  }
  std::map<std::string, RgbPicture> FPictures;
};

// The machine behind the dispatcher: a start prints for FPrintMs, then the job is printed; a
// start without an image, or after FFailNext, fails the job.
class TVirtualMachine : public TKorvelMachineHooks {
 public:
  TVirtualMachine(Clock& clock, TPrinterState& state, TImageProcessorStandIn& proc,
                  TJobsIdMng& jobs)
      : FClock(clock), FState(state), FProc(proc), FJobs(jobs) {}
  void StartPrint() override {
    ++FStarts;
    if (FState.FMachineRunsScript) return;  // a repeated start while printing
    if (!FProc.FImageLoaded || FFailNext) {
      FFailNext = false;
      FJobs.Item(0).FStatus = JS_FAIL;
      return;
    }
    FJobs.Item(0).FStatus = JS_PRINTING;
    FState.FMachineRunsScript = true;
    FState.FMachineScriptName = "ds_Do_Print";
    FEnd = FClock.TickCount64() + FPrintMs;
  }
  void LoadAndRunScript(const std::string& name) override {
    FScriptsRun.push_back(name);
    FState.FMachineRunsScript = true;
    FState.FMachineScriptName = name;
    FEnd = FClock.TickCount64() + FPrintMs;
  }
  void Step() {
    if (!FState.FMachineRunsScript || FClock.TickCount64() < FEnd) return;
    FState.FMachineRunsScript = false;
    if (FState.FMachineScriptName == "ds_Do_Print") {
      FJobs.Item(0).FStatus = JS_PRINTED;
      ++FPrinted;
      FPrintedImages.push_back(FProc.FImgConv.FBitmapBytes);
      FPrintedSizes.emplace_back(FProc.FImgConv.FImgWidth, FProc.FImgConv.FImgHeight);
    }
  }

  Clock& FClock;
  TPrinterState& FState;
  TImageProcessorStandIn& FProc;
  TJobsIdMng& FJobs;
  uint64_t FPrintMs = 1000;
  uint64_t FEnd = 0;
  bool FFailNext = false;
  int FStarts = 0;
  int FPrinted = 0;
  std::vector<TFastBitmap> FPrintedImages;
  std::vector<std::pair<int, int>> FPrintedSizes;
  std::vector<std::string> FScriptsRun;
};

class TCapturedOutput : public TCliOutput {
 public:
  void Line(const std::string& text) override { FLines.push_back(text); }
  void Error(const std::string& text) override { FErrors.push_back(text); }
  void Progress(const std::string& text) override {
    if (!text.empty()) FProgress.push_back(text);
  }
  void Log(const std::string&) override {}
  bool HasLine(const std::string& part) const {
    for (const auto& l : FLines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> FLines, FErrors, FProgress;
};

// A picture with ink and paper mixed at every scale, so the compressed form needs several
// chunks and a wrong pixel anywhere shows.
RgbPicture NoisePicture(int w, int h, uint32_t seed);
// The plate a printer must receive for a picture: ink where the grey is below the limit.
std::vector<uint8_t> Threshold(const RgbPicture& p);

class CliSessionFixture : public ::testing::Test {
 public:
  CliSessionFixture();
  ~CliSessionFixture() override;

  // Makes the session for the command line (after "--printer tcp:printer").
  void Make(std::vector<std::string> args,
            std::filesystem::path scripts = LUMET_INSTALLED_SCRIPTS);
  // Starts the session and steps until it ends (or maxSteps); true when it ended.
  bool Run(int maxSteps = 3000);
  // One 200 ms step: the session, the dispatcher, the machine, then every byte moved.
  void Step();
  // Moves bytes both ways until nobody writes.
  void Pump();
  // The printer closes the link: it forgets the connection, the host is told.
  void CutLink();
  // The received plate of print `index` compared with the picture's threshold.
  ::testing::AssertionResult PrintedAs(size_t index, const RgbPicture& picture);

  ManualClock clock{1000};
  MemoryRegistryStore registry;
  ScopedProgramRegistry scopedRegistry{RegRoot::CurrentUser, registry};
  TPrinterState state;
  TImageProcessorStandIn proc;
  TJobsIdMng jobs;
  TSDValuesMng sd{clock};
  TVirtualMachine machine{clock, state, proc, jobs};
  std::unique_ptr<TClientsMng> mng;
  TModClient* client = nullptr;
  THostEnd hostEnd;
  TPrinterEnd printerEnd;
  TMapLoader loader;
  TCapturedOutput out;
  std::unique_ptr<TCliSession> session;
  uint32_t nextRandom = 0x1234567;
  std::function<uint32_t()> random = [this] { return nextRandom += 0x9E3779B9u; };

  // Faults between the ends: every Nth reply is lost; the link breaks once the printer has
  // received this many image chunks.
  int dropReplyEvery = 0;
  int repliesSeen = 0;
  int cutAfterChunks = -1;
  bool cut = false;
  bool silentPrinter = false;
};

}  // namespace lumet::test
