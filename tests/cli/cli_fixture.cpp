#include "cli_fixture.h"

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
      s = s * 1664525u + 1013904223u;
      uint8_t* px = p.Pixels.data() + (static_cast<size_t>(y) * w + x) * 3;
      // Blocks of solid ink and paper give long runs; noise elsewhere gives literals.
      const bool block = ((x / 40) + (y / 30)) % 3 == 0;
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
  TModClientEnv env;
  env.State = &state;
  env.Hooks = &machine;
  env.ImgProc = &proc;
  env.JobsIdMng = &jobs;
  env.SDValues = &sd;
  env.clock = &clock;
  mng = std::make_unique<TClientsMng>(env);
  client = mng->AddClient();
  client->SetTCPConnection(&printerEnd);
  state.LFTDI_SerNo_ = "FT5LUMET";
  sd.SmartCardPresent = true;
  sd.Valid = true;
  sd.Enabled = true;
  sd.InkPerc = 80;
}

CliSessionFixture::~CliSessionFixture() {
  if (session) session->Attach(nullptr);
  session.reset();
}

void CliSessionFixture::Make(std::vector<std::string> args, std::filesystem::path scripts) {
  args.insert(args.begin(), {"--printer", "tcp:printer"});
  TCliOptions options;
  std::string error;
  ASSERT_TRUE(ParseCliArgs(args, options, error)) << error;
  session = std::make_unique<TCliSession>(options, scripts, out, clock, &loader, random);
  session->Attach(&hostEnd);
}

void CliSessionFixture::Pump() {
  for (int rounds = 0;; ++rounds) {
    ASSERT_LT(rounds, 100000) << "the exchange does not end";
    bool moved = false;
    if (!hostEnd.FOut.empty()) {
      const std::string bytes = std::move(hostEnd.FOut);
      hostEnd.FOut.clear();
      if (client != nullptr) client->ReceiveBytes(bytes);
      moved = true;
      if (cutAfterChunks >= 0 && !cut && proc.FImgConv.FChunkNum + 1 >= cutAfterChunks) {
        CutLink();
        return;
      }
    }
    if (!printerEnd.FFrames.empty()) {
      std::vector<std::string> frames = std::move(printerEnd.FFrames);
      printerEnd.FFrames.clear();
      for (const std::string& f : frames) {
        ++repliesSeen;
        if (silentPrinter) continue;
        if (dropReplyEvery > 0 && repliesSeen % dropReplyEvery == 0) continue;
        // As a transport delivers: through the handler the session bound.
        if (!cut && hostEnd.FOnData) hostEnd.FOnData(&hostEnd, f);
      }
      moved = true;
    }
    if (!moved) return;
  }
}

void CliSessionFixture::Step() {
  clock.Advance(200);
  if (session) session->Tick();
  bool idle = true;
  mng->Process(idle);
  machine.Step();
  Pump();
}

bool CliSessionFixture::Run(int maxSteps) {
  session->Start();
  Pump();
  for (int i = 0; i < maxSteps && !session->Finished(); ++i) Step();
  return session->Finished();
}

void CliSessionFixture::CutLink() {
  cut = true;
  hostEnd.Close();
  if (client != nullptr) {
    mng->RemoveClient(client);
    client = nullptr;
  }
  // As the TCP link reports a peer that closed: no error, and no longer connected.
  session->OnLinkLost("", false);
}

::testing::AssertionResult CliSessionFixture::PrintedAs(size_t index, const RgbPicture& p) {
  if (index >= machine.FPrintedImages.size())
    return ::testing::AssertionFailure() << "print " << index << " never happened";
  if (machine.FPrintedSizes[index] != std::make_pair(p.Width, p.Height))
    return ::testing::AssertionFailure() << "announced " << machine.FPrintedSizes[index].first
                                         << " x " << machine.FPrintedSizes[index].second;
  const TFastBitmap& plate = machine.FPrintedImages[index];
  const std::vector<uint8_t> want = Threshold(p);
  for (int y = 0; y < p.Height; ++y) {
    for (int x = 0; x < p.Width; ++x) {
      if (plate.At(x, y) != want[static_cast<size_t>(y) * p.Width + x])
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace lumet::test
