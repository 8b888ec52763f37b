// Arbitrary host frames for the printer-side dispatcher, from two hosts, with clock ticks in
// between. Whatever arrives: no crash, never two hosts holding the lock, and never a receiver
// left holding a packet (which would silence the printer).
//
// Input: records of [flags][command][subcommand][length lo][length hi][payload]. Flags bit 0
// picks the host, bit 1 sends the frame with a broken checksum, bit 2 cuts the frame in two
// with a pause, bits 4-7 are the 200 ms ticks that pass before it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "config/cart_override.h"
#include "config/ini_file.h"
#include "config/sd_values.h"
#include "jobs/jobs_id.h"
#include "platform/clock.h"
#include "printerside/image_proc_link.h"
#include "printerside/machine_hooks.h"
#include "printerside/mod_client.h"
#include "printerside/printer_state.h"
#include "protocol/pack_driver.h"

namespace {

class TNullLink : public lumet::TByteLink {
 public:
  bool IsOpen() const override { return true; }
  void WriteData(std::string_view data) override { FBytes += data.size(); }
  void Close() override {}
  size_t FBytes = 0;
};

// A scratch folder for received update files, removed when the run ends.
std::filesystem::path g_scratch;

void RemoveScratch() {
  std::error_code ec;
  std::filesystem::remove_all(g_scratch, ec);
}

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    char tmpl[] = "/tmp/fuzz_mod_client.XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (made == nullptr) std::abort();
    g_scratch = made;
    std::atexit(RemoveScratch);
    return g_scratch / "instpkg";
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumet;
  // The plate is 15 MB: one for the whole run.
  static TImageProcessorStandIn proc;
  static ManualClock clock;
  static TCarOvrMng ovr = [] {
    TCarOvrMng m;
    TIniFile ini;
    ini.LoadFromString("[45]\nvolt=9.5\npulse=1.7\nwarm=1\ntemp=42.5\nuseuv=1\n");
    m.LoadFromIni(ini);
    return m;
  }();

  TPrinterState state;
  TKorvelMachineHooks hooks;
  TJobsIdMng jobs;
  TSDValuesMng sd(clock);
  sd.Valid = size > 0 && (data[0] & 1);
  sd.SmartCardPresent = true;
  sd.CartridgeNumber = size > 0 && (data[0] & 2) ? 45 : 46;
  proc.FBusy = size > 0 && (data[0] & 4);
  proc.FImageLoaded = false;

  TModClientEnv env;
  env.State = &state;
  env.Hooks = &hooks;
  env.ImgProc = &proc;
  env.JobsIdMng = &jobs;
  env.SDValues = &sd;
  env.CarOvr = &ovr;
  env.clock = &clock;
  env.InstPkgFolder = Folder();
  TNullLink links[2];  // outlives the clients bound to it
  TClientsMng mng(env);
  TModClient* clients[2] = {mng.AddClient(), mng.AddClient()};
  clients[0]->SetTCPConnection(&links[0]);
  clients[1]->SetTCPConnection(&links[1]);

  size_t pos = size > 0 ? 1 : 0;
  while (pos + 5 <= size) {
    const uint8_t flags = data[pos];
    const uint8_t command = data[pos + 1];
    const uint8_t sub = data[pos + 2];
    const size_t want = data[pos + 3] | (data[pos + 4] << 8);
    pos += 5;
    const size_t len = std::min({want, size - pos, static_cast<size_t>(MAXDATALEN)});
    std::string payload(reinterpret_cast<const char*>(data + pos), len);
    pos += len;
    // Keep announced update files small, so a run does not write hundreds of megabytes.
    if (command == HC_FILE && sub == 'I' && payload.size() >= 2) {
      const size_t at = 2 + static_cast<uint8_t>(payload[1]);
      if (payload.size() >= at + 4) payload[at] = payload[at + 1] = 0;
    }

    for (int t = 0; t < (flags >> 4); ++t) {
      clock.Advance(200);
      bool idle = true;
      mng.Process(idle);
    }

    TPackDriver host(clock);
    host.FSender = ADDR_HOST;
    host.FDestination = ADDR_PRINTER;
    host.FRef = static_cast<uint8_t>(pos);
    host.FCommand = command;
    host.FSubCom = sub;
    host.ResetData();
    host.AddBytesInData(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    std::string frame = host.BuildFrame();
    if (flags & 2) frame.back() = static_cast<char>(frame.back() ^ 0x5A);

    TModClient* c = clients[flags & 1];
    if (flags & 4) {
      const size_t cut = frame.size() / 2;
      c->ReceiveBytes(std::string_view(frame).substr(0, cut));
      clock.Advance(200);
      bool idle = true;
      mng.Process(idle);
      c->ReceiveBytes(std::string_view(frame).substr(cut));
    } else {
      c->ReceiveBytes(frame);
    }

    if (clients[0]->FLocked && clients[1]->FLocked) std::abort();
    for (TModClient* x : clients) {
      if (x->FPackDrv.FStatus == PK_READY) std::abort();
    }
  }
  return 0;
}
