// lumetctl's job follower against the simulated printer: the session and the simulator's own
// machine and dispatcher joined by a link pair, one manual clock stepped by 200 ms, and the
// installed scripts.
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
#include "platform/clock.h"
#include "platform/registry_store.h"
#include "printdata/image_converter.h"
#include "sim/sim_printer.h"
#include "link_pair.h"
#include "test_support.h"
#include "wire.h"

namespace lumet::test {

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

  // The simulated printer, made from `options` the first time it is needed (tests change them
  // first), and its machine.
  TSimPrinter& Printer();
  TSimMachine& Machine() { return Printer().FMachine; }

  // Makes the session for the command line (after "--printer tcp:printer").
  void Make(std::vector<std::string> args,
            std::filesystem::path scripts = LUMET_INSTALLED_SCRIPTS);
  // Starts the session and steps until it ends (or maxSteps); true when it ended.
  bool Run(int maxSteps = 3000);
  // One 200 ms step: the session, the printer, then every byte moved.
  void Step();
  // Moves bytes both ways until nobody writes.
  void Pump();
  // The printer closes the link: it forgets the connection, the host is told.
  void CutLink();
  // The printed image of job `index` (in print order) compared with the picture's threshold.
  ::testing::AssertionResult PrintedAs(size_t index, const RgbPicture& picture);
  // How many start requests reached the printer.
  int StartRequests() const;
  // The printer's scripts the machine ran, in order.
  std::vector<std::string> ScriptsRun() const;

  ManualClock clock{1000};
  MemoryRegistryStore registry;
  ScopedProgramRegistry scopedRegistry{RegRoot::CurrentUser, registry};
  TempDir dir;
  TSimOptions options;
  std::vector<std::string> log;        // the simulator's log
  std::vector<TSimJobImage> printed;   // every job the machine printed
  std::vector<TFrame> requests;        // every request the printer received
  TLinkPair link;
  std::unique_ptr<TSimPrinter> printer;
  TSimConnection* connection = nullptr;
  TMapLoader loader;
  TCapturedOutput out;
  std::unique_ptr<TCliSession> session;
  uint32_t nextRandom = 0x1234567;
  std::function<uint32_t()> random = [this] { return nextRandom += 0x9E3779B9u; };

  // The link breaks once the printer has received this many image chunks.
  int cutAfterChunks = -1;
  bool cut = false;

 private:
  TFrameReader FRequestReader{ADDR_PRINTER, ADDR_HOST};
};

}  // namespace lumet::test
