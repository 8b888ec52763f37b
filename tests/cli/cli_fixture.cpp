/*
 * Joins a command-line session to a simulated printer through a link pair and records what passes,
 * so that tests can judge it afterwards. Make builds the printer and then the session; Run starts
 * the session and repeats Step, which advances the shared clock, ticks both sides and pumps the
 * bytes. Hooks at the two link ends collect the requests and, if asked, cut the connection midway.
 * The picture helpers give a repeatable test image and the bits expected in print.
 */
#include "cli_fixture.h"

#include <algorithm>
#include <cstring>

namespace lumet::test {

RgbPicture NoisePicture(int w, int h, uint32_t seed) {
  RgbPicture p;
  p.Width = w;
  p.Height = h;
  p.Pixels.resize(static_cast<size_t>(w) * h * 3);
  uint32_t s = seed;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Unsigned wrap-around is intended here. The state advances inside blocks too, so a pixel's
      // noise depends only on the seed and its position.
      s = s * 1664525u + 1013904223u;
      uint8_t* px = p.Pixels.data() + (static_cast<size_t>(y) * w + x) * 3;
      // Blocks of solid ink and paper give long runs; noise elsewhere gives literals.
      const bool block = ((x / 40) + (y / 30)) % 3 == 0;
      // At y = 0, x = 0 to 39 is a paper block (0 % 3 == 0, even column) and x = 120 to 159 an ink
      // block (3 % 3 == 0, odd column).
      const uint8_t v = block ? ((x / 40) % 2 ? 0 : 255) : static_cast<uint8_t>(s >> 24);
      px[0] = v;
      px[1] = static_cast<uint8_t>(block ? v : (s >> 16));
      px[2] = static_cast<uint8_t>(block ? v : (s >> 8));
    }
  }
  return p;
}

std::vector<uint8_t> Threshold(const RgbPicture& p) {
  std::vector<uint8_t> bits(static_cast<size_t>(p.Width) * p.Height);
  for (int y = 0; y < p.Height; ++y) {
    for (int x = 0; x < p.Width; ++x) {
      const uint8_t* px = p.Pixel(x, y);
      bits[static_cast<size_t>(y) * p.Width + x] = GreyValue16(px[0], px[1], px[2]) < INK_GREY_LIMIT;
    }
  }
  return bits;
}

CliSessionFixture::CliSessionFixture() {
  options.FSerial = "FT5LUMET";
  // Every request the printer receives, read as it reads them.
  link.FHost.FOnPass = [this](std::string& block) {
    FRequestReader.Feed(block);
    for (TFrame& f : FRequestReader.Take().Frames) requests.push_back(std::move(f));
    return TLinkEnd::TPass::Deliver;
  };
  // The cut comes with the printer's answer to the last chunk it is to receive, which is lost
  // with the link.
  link.FPrinter.FOnPass = [this](std::string&) {
    // The default of -1 turns the cut off. With 3, it comes at the first printer block passed once
    // FChunkNum is 2; that block and all later ones are dropped.
    if (cutAfterChunks >= 0 && !cut && Machine().FProc.FImgConv.FChunkNum + 1 >= cutAfterChunks) {
      CutLink();
    }
    return cut ? TLinkEnd::TPass::Drop : TLinkEnd::TPass::Deliver;
  };
}

CliSessionFixture::~CliSessionFixture() {
  // The session is detached and destroyed here, while the members it was given still exist;
  // `random` is declared after it and would otherwise go first.
  if (session) session->Attach(nullptr);
  session.reset();
}

TSimPrinter& CliSessionFixture::Printer() {
  // Built once, so changes to `options` must come before the first call, which Make and Machine
  // also trigger.
  if (!printer) {
    printer = std::make_unique<TSimPrinter>(options, clock, dir.path(),
                                            [this](const std::string& l) { log.push_back(l); });
    printer->FMachine.FOnJobPrinted = [this](const TSimJobImage& img) {
      printed.push_back(img);
      return true;
    };
    connection = printer->AddConnection(&link.FPrinter, "lumetctl");
  }
  return *printer;
}

void CliSessionFixture::Make(std::vector<std::string> args, std::filesystem::path scripts) {
  Printer();
  args.insert(args.begin(), {"--printer", "tcp:printer"});
  // Hides the fixture's member of the same name, which holds the simulator's options.
  TCliOptions options;
  std::string error;
  ASSERT_TRUE(ParseCliArgs(args, options, error)) << error;
  session = std::make_unique<TCliSession>(options, scripts, out, clock, &loader, random);
  session->Attach(&link.FHost);
}

void CliSessionFixture::Pump() { ASSERT_TRUE(link.Pump()) << "the exchange does not end"; }

void CliSessionFixture::Step() {
  clock.Advance(200);
  if (session) session->Tick();
  Printer().Tick();
  Pump();
}

bool CliSessionFixture::Run(int maxSteps) {
  // Needs a session from a successful Make. The default 3000 steps of 200 ms allow ten minutes of
  // simulated time.
  session->Start();
  Pump();
  for (int i = 0; i < maxSteps && !session->Finished(); ++i) Step();
  return session->Finished();
}

void CliSessionFixture::CutLink() {
  // Set first, so that whatever the printer end passes from here on is dropped.
  cut = true;
  link.FHost.Close();
  if (connection != nullptr) {
    printer->RemoveConnection(connection);
    connection = nullptr;
  }
  // As the TCP link reports a peer that closed: no error, and no longer connected.
  session->OnLinkLost("", false);
}

::testing::AssertionResult CliSessionFixture::PrintedAs(size_t index, const RgbPicture& p) {
  if (index >= printed.size())
    return ::testing::AssertionFailure() << "print " << index << " never happened";
  const TSimJobImage& img = printed[index];
  // Sizes must agree before the pixel loop, because `want` has exactly Width * Height entries.
  if (img.FWidth != p.Width || img.FHeight != p.Height)
    return ::testing::AssertionFailure() << "announced " << img.FWidth << " x " << img.FHeight;
  const std::vector<uint8_t> want = Threshold(p);
  for (int y = 0; y < p.Height; ++y) {
    for (int x = 0; x < p.Width; ++x) {
      if (img.Ink(x, y) != (want[static_cast<size_t>(y) * p.Width + x] != 0))
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

int CliSessionFixture::StartRequests() const {
  return static_cast<int>(std::count_if(requests.begin(), requests.end(), [](const TFrame& r) {
    return r.Command == HC_START_PRINT;
  }));
}

std::vector<std::string> CliSessionFixture::ScriptsRun() const {
  // The machine logs "Script <name> running for <n> ms" as it starts one.
  std::vector<std::string> names;
  for (const std::string& line : log) {
    const size_t at = line.find(" Script ");
    const size_t end = line.find(" running for ");
    // " Script " is 8 characters long. In "x Script clean running for 40 ms", `at` is 1 and `end`
    // is 14, so the name is the 5 characters from 9; an empty name is skipped.
    if (at != std::string::npos && end != std::string::npos && end > at + 8) {
      names.push_back(line.substr(at + 8, end - at - 8));
    }
  }
  return names;
}

}  // namespace lumet::test
