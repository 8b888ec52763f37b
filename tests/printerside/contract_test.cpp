// Our host and our printer side speak the same protocol: real host modules run scripts of real
// host commands against the real dispatcher, joined by in-memory byte links, on one manual
// clock stepped by 200 ms.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "config/prn_conf.h"
#include "dispatcher_fixture.h"
#include "host_fixture.h"
#include "prn_conf_fixture.h"
#include "engine/comm_script.h"
#include "engine/flow_control.h"
#include "hostcmd/host_module.h"
#include "hostcmd/status_commands.h"
#include "hostcmd/status_links.h"
#include "hostcmd/transfer_commands.h"

namespace lumet::test {
namespace {

// One host program with its printer tab, bound to one printer-side connection.
struct THost : TTestHost {
  THost(Clock& clock, TModClient* client) : TTestHost(clock), FClient(client) {
    FClient->SetTCPConnection(&FLink.FPrinter);
    FQueue.FJobId = 0xA1B2C3D4;
    FTab.FStSsid = "Workshop";
    FTab.FStPwd = "k3y";
    FTab.FAlignment = 0.4f;
    FTab.FSleepMinutes = 25;
    FTab.FSleepChoice = true;
    FTab.FTurnOffChoice = false;
    FLang.FTexts = {{10000, "Bereit"}, {10001, "Drucken"}};
  }
  // The connection lets go of this host's link before the link goes.
  ~THost() { FClient->SetTCPConnection(nullptr); }

  TModClient* FClient;
};

class HostPrinterContract : public PrinterSideFixture {
 protected:
  HostPrinterContract() {
    // Each printer-side connection talks over its host's link.
    host1.emplace(clock, a);
    host2.emplace(clock, b);
  }
  ~HostPrinterContract() override {
    host2.reset();
    host1.reset();
  }

  // Moves every frame across both links until nobody writes.
  void Pump() {
    for (THost* h : {&*host1, &*host2}) ASSERT_TRUE(h->FLink.Pump()) << "the exchange does not end";
  }
  // One 200 ms step of the main loop: every host module, then the printer side.
  void Step() {
    clock.Advance(200);
    bool idle = true;
    host1->FModule.Process(idle);
    host2->FModule.Process(idle);
    mng->Process(idle);
    Pump();
  }
  // Runs the host's script to its end; `onStep` sees every step.
  void Run(THost& h, const std::function<void(int)>& onStep = {}, int maxSteps = 500) {
    const int ends = h.FScriptEnds;
    h.FModule.ExecuteScript();
    Pump();
    for (int i = 0; i < maxSteps && h.FScriptEnds == ends; ++i) {
      if (onStep) onStep(i);
      Step();
    }
    ASSERT_EQ(h.FScriptEnds, ends + 1) << "the script did not end";
    EXPECT_TRUE(h.FFatals.empty()) << h.FFatals.front();
  }
  void NewScript(THost& h) { h.FModule.NewScript(); }
  // The status a host reads with "Printer_get status", asked at the present tick.
  uint8_t HostStatus(THost& h) {
    NewScript(h);
    h.Add("Printer_get status");
    const size_t before = h.FView.FStatuses.size();
    Run(h);
    EXPECT_EQ(h.FView.FStatuses.size(), before + 1);
    return h.FView.FStatuses.empty() ? 0xFF : h.FView.FStatuses.back();
  }

  std::optional<THost> host1, host2;
};

TEST_F(HostPrinterContract, IdentityAndVersion) {
  state.FDisplayModel = "NX8048";
  state.FDisplaySerNo = "DS-1";
  state.FLastUpdateVersion = 1210;
  state.FHasWifi = true;
  state.FWifiCanBeAP = true;
  state.EGlobRetAdj_ = 0.25;
  state.EGlobTimeToSleep = 30;
  state.CKSleepOnPowerBtn = true;
  state.MaxStoredFiles = 40;
  state.FStoredPrints = 3;
  state.FPrintsCounter = 98765;
  state.EGlobZHMax = 80.5;
  host1->FModule.FFTDI_SerialNo = "FT9ZQ";
  auto* id = host1->AddAs<TCom_Prn_GetID>("Printer_Get_ID");
  auto* vers = host1->AddAs<TCom_Prn_GetVers>("Printer_Get_Version");
  ASSERT_TRUE(id && vers);
  Run(*host1);

  EXPECT_EQ(state.LFTDI_SerNo_, "FT9ZQ");
  EXPECT_EQ(id->FPrinterID->GetParamValue(), "sVirtual");
  EXPECT_EQ(id->FMachineID->GetParamValue(), "Virtual");
  EXPECT_EQ(id->FMachineCode->GetParamValue(), 3);
  EXPECT_EQ(id->FMachineVersion->GetParamValue(), 1);
  EXPECT_EQ(id->FPrinterVersion->GetParamValue(), 1);
  EXPECT_EQ(id->FLastUpdate->GetParamValue(), 1210);
  EXPECT_EQ(id->FDisplayModel->GetParamValue(), "NX8048");
  EXPECT_EQ(id->FDisplaySerNo->GetParamValue(), "DS-1");
  EXPECT_EQ(id->FFTDISerNo->GetParamValue(), "FT9ZQ");
  EXPECT_TRUE(id->FHasWiFi->GetParamValue());
  ASSERT_TRUE(host1->FTab.FIdentity.has_value());
  const TPrinterTabIdentity& t = *host1->FTab.FIdentity;
  EXPECT_EQ(t.FirmwareLabel, "0.01.3.1");
  EXPECT_FLOAT_EQ(t.Alignment, -0.25f);
  EXPECT_EQ(t.MinutesToSleep, 30);
  EXPECT_TRUE(t.SleepChoice);
  EXPECT_EQ(t.MaxStoredFiles, 40);
  EXPECT_EQ(t.StoredFiles, 3);
  EXPECT_EQ(t.PrintsCounter, 98765u);
  EXPECT_TRUE(t.WiFiAPSupported);
  EXPECT_FLOAT_EQ(t.MachineHeight, 80.5f);
  EXPECT_EQ(vers->FVersion->GetParamValue(), 1);
}

TEST_F(HostPrinterContract, SettingsArrive) {
  TPrnConf& c = host1->FTab.FConf;
  FillDistinctPrnConf(c);
  // What the checks below need, whatever the fixture holds: the camera flags as checked, three of
  // them the other way round from the fixture's alternation so that a flag read two places off
  // shows; the cartridge override on, so the printer takes the cartridge and lamp values sent;
  // and the lamp switched on.
  c.FUseCamIdent = true;
  c.FCamAddCentering = false;
  c.FCamAutoHeight = true;
  c.FWaitConfirm = false;
  c.FCartOverride = true;  // the host sends it as the lamp override too
  c.FUseUVLamp = true;
  host1->Add("Printer_send config data");
  Run(*host1);

  EXPECT_EQ(proc.FCamera, (TCameraFlags{true, false, true, true, false, true, -0.5f, false}));
  EXPECT_FLOAT_EQ(proc.FOffsetX, 1.25f);
  EXPECT_FLOAT_EQ(proc.FOffsetY, -2.75f);
  EXPECT_FLOAT_EQ(proc.FRotation, 3.5f);
  EXPECT_EQ(proc.FPrintMode, PM_MONODIRECTIONAL);
  EXPECT_EQ(proc.FPrintType, PT_600_SHINGLING);
  EXPECT_DOUBLE_EQ(state.EGlobZHTagHeight, 2.5);
  EXPECT_TRUE(state.CKGlobUseUVLamp && state.FGlobUseUVLamp);
  EXPECT_DOUBLE_EQ(state.EGlobUVCurrent, 0.625);
  EXPECT_EQ(state.EGlobUVLeds, 300);
  EXPECT_DOUBLE_EQ(state.EGlobZUVTagOffs, 6.25);
  EXPECT_DOUBLE_EQ(state.EGlobVoltage, 9.75);
  EXPECT_EQ(state.FCartImpulse, 7);
  EXPECT_TRUE(state.GlobCartWarm);
  EXPECT_DOUBLE_EQ(state.FGlobWarmTemp, 33.5);
  EXPECT_EQ(state.EGlobNumCopies, 12);
  EXPECT_EQ(state.EGlobOverwrite, 3);
  EXPECT_DOUBLE_EQ(state.EGlobHTemplate, 41.5);
  EXPECT_DOUBLE_EQ(state.EGlobZHMax, 72.25);
  EXPECT_TRUE(state.FResetRetAdj);
  EXPECT_TRUE(state.FStorePrint);
  EXPECT_EQ(state.FStorePrintName, "Tag \xC3\xA9t\xC3\xA9");
}

TEST_F(HostPrinterContract, ImageTransferElaborateStartAndTheStatusLoop) {
  TImageConverter& src = host1->FModule.ImageConverter();
  src.FBitmapBytes.Clear();
  src.FImgWidth = 1000;
  src.FImgHeight = 300;
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 1000; ++x) {
      src.FBitmapBytes.At(x, y) = ((x * 31 + y * 17) % 11 < 4 || (x / 64 + y / 64) % 2) ? 1 : 0;
    }
  }
  src.FIsCompressed = false;
  for (const char* name :
       {"Printer_Init_Transfer_img", "F_Do", "Printer_Transfer_img_data",
        "F_Do until_end_transfer_img_data", "Printer_elaborate image", "Printer_Start Print",
        "F_Do", "F_Delay", "F_Do until_printer_ready"}) {
    host1->Add(name);
  }
  // The status loop polls every 400 ms, as a job script does.
  for (int i = 0; i < host1->FModule.FScript->Count(); ++i) {
    if (auto* d = dynamic_cast<TCom_Delay*>(host1->FModule.FScript->Get(i))) {
      d->FDelay->SetParamValue(400);
    }
  }
  // The print runs for a few ticks after the start, then the machine is idle again.
  hooks.FOnCall = [this](const std::string& call) {
    if (call != "StartPrint") return;
    state.FMachineRunsScript = true;
    state.FMachineScriptName = "ds_Do_Print";
  };
  int printingSteps = 0;
  Run(*host1, [&](int) {
    if (state.FMachineRunsScript && ++printingSteps > 12) state.FMachineRunsScript = false;
  });
  EXPECT_GT(printingSteps, 12);

  const TFastBitmap& plate = proc.FImgConv.FBitmapBytes;
  bool same = true;
  for (int y = 0; y < PLATE_HEIGHT && same; ++y) {
    same = std::memcmp(plate.Row(y), src.FBitmapBytes.Row(y), PLATE_WIDTH) == 0;
  }
  EXPECT_TRUE(same) << "the decoded plate differs from the source bitmap";
  EXPECT_TRUE(proc.FImageLoaded);
  EXPECT_EQ(proc.FPlacements, 1);
  EXPECT_TRUE(hooks.Called("StartPrint"));
  EXPECT_EQ(host1->FQueue.FStates, (std::vector<std::string>{"processing", "printing"}));
  // The printer registered the job, and its status replies told the host about it.
  EXPECT_EQ(jobs.Item(0).FUniqueID, 0xA1B2C3D4u);
  EXPECT_EQ(host1->FView.FJobs.Item(0).FUniqueID, 0xA1B2C3D4u);
  // The loop saw the print and then the ready printer.
  const auto& st = host1->FView.FStatuses;
  ASSERT_FALSE(st.empty());
  EXPECT_NE(std::find(st.begin(), st.end(), PS_PRINTING), st.end());
  EXPECT_EQ(st.back(), PS_READY);
}

TEST_F(HostPrinterContract, UpdateFileIsWrittenByteForByteAndInstalled) {
  std::string& file = host1->FUpdate.FFile;
  file.resize(FILE_CHUNK_BYTES * 3 + 123);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 13 + i / 4096);
  for (const char* name : {"U_Init Transfer file", "F_Do", "U_Transfer file data",
                           "F_Do until end transfer file data", "U_Transfer file finished",
                           "U_Install update"}) {
    host1->Add(name);
  }
  Run(*host1);
  const auto path = DefaultInstPkgFolder(dir.path()) / "73.bin";
  std::ifstream in(path, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(written, file);
  EXPECT_TRUE(hooks.Called("LoadPkg " + path.string()));
  EXPECT_EQ(hooks.FCalls.back(), "InstallPackage");
}

TEST_F(HostPrinterContract, TheOtherCommandsArrive) {
  sd.Valid = true;
  sd.CartridgeNumber = 45;
  sd.GetValue("HP_SMART_CARD_INK_FIRING_VOLTAGE")->ValueFloat = 10.25f;
  const auto intf = dir.path() / "intf";
  std::filesystem::create_directories(intf);
  std::ofstream(intf / "cinfo.cfg") << "[45]\nvolt=9.5\n";
  host1->FModule.FStatusLinks.FIntfFolder = intf;
  host1->FModule.FStatusLinks.FOnGetDirsFilesInitData = [](TBaseCommand*, std::string& d) {
    d = "/media/usb0";
  };
  auto* exec = host1->AddAs<TCom_Prn_ExecScript>("Printer_exec script");
  ASSERT_NE(exec, nullptr);
  exec->FScriptName->SetParamValue("Park");
  for (const char* name : {"Printer_Connect WI-FI", "Printer_send extra parameters",
                           "Printer_Translate Display", "Printer_send cartridges info",
                           "Printer_get cartridge info", "T_Get remote directory init"}) {
    host1->Add(name);
  }
  Run(*host1);
  EXPECT_TRUE(hooks.Called("LoadAndRunScript Park"));
  EXPECT_TRUE(hooks.Called("ConnectWifi Workshop k3y STA"));
  EXPECT_NEAR(state.EGlobRetAdj_, -0.4, 1e-6);
  EXPECT_EQ(state.FTimeToSleep, 25);
  EXPECT_TRUE(state.FUseSleep);
  ASSERT_EQ(state.FDisplayStrings.size(), 111u);
  EXPECT_EQ(state.FDisplayStrings[0], "Bereit");
  EXPECT_EQ(state.FDisplayStrings[1], "Drucken");
  EXPECT_EQ(state.FDisplayStrings[110], "10110");
  EXPECT_TRUE(hooks.Called("SaveCartInfos [[45]] [volt=9.5]"));
  EXPECT_TRUE(host1->FTab.FCart.Valid);
  EXPECT_EQ(host1->FTab.FCart.CartridgeNumber, 45u);
  EXPECT_FLOAT_EQ(host1->FTab.FCart.GetValue("HP_SMART_CARD_INK_FIRING_VOLTAGE")->ValueFloat,
                  10.25f);
  EXPECT_EQ(a->FFilesTransferMng.FDirToRetrieve, "/media/usb0");
}

TEST_F(HostPrinterContract, ASecondHostWaitsForTheLock) {
  EXPECT_EQ(HostStatus(*host1), PS_READY);
  EXPECT_EQ(HostStatus(*host2), PS_PROCIMAGE);

  // While the first host's print runs, what the second host sends to change the printer is
  // not answered: its command retries and gives up.
  state.FMachineRunsScript = true;
  state.FMachineScriptName = "Clean";
  NewScript(*host2);
  host2->AddAs<TCom_Prn_ExecScript>("Printer_exec script")->FScriptName->SetParamValue("Purge");
  host2->FModule.ExecuteScript();
  Pump();
  for (int i = 0; i < 300 && host2->FFatals.empty(); ++i) Step();
  EXPECT_FALSE(host2->FFatals.empty());
  host2->FFatals.clear();
  EXPECT_FALSE(hooks.Called("LoadAndRunScript"));
  EXPECT_TRUE(a->FLocked);

  // The machine goes idle: 2000 ms later the lock is still the first host's, at 2200 ms the
  // second host's status request takes it, and its script now runs.
  state.FMachineRunsScript = false;
  Step();
  const uint64_t idleSince = clock.TickCount64() - 200;
  while (clock.TickCount64() < idleSince + 2000) Step();
  EXPECT_EQ(HostStatus(*host2), PS_PROCIMAGE);
  Step();
  ASSERT_EQ(clock.TickCount64(), idleSince + 2200);
  EXPECT_EQ(HostStatus(*host2), PS_READY);
  EXPECT_TRUE(b->FLocked);
  EXPECT_EQ(HostStatus(*host1), PS_PROCIMAGE);
  NewScript(*host2);
  host2->AddAs<TCom_Prn_ExecScript>("Printer_exec script")->FScriptName->SetParamValue("Purge");
  Run(*host2);
  EXPECT_TRUE(hooks.Called("LoadAndRunScript Purge"));
}

}  // namespace
}  // namespace lumet::test
