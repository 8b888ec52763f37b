// The virtual machine's print, script and install runs as hosts see them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/program_classes.h"
#include "pkg_builder.h"
#include "sim_fixture.h"

namespace lumet::test {
namespace {

class SimPrint : public SimFixture {};

// With a print time of 1000 ms the ticks add up to 400, 800 and 1000. The second start comes at
// 400; if it restarted the clock, the job would end at 1400 and the check after the last short
// tick would still see printing.
TEST_F(SimPrint, JobPrintsOnceWithItsImageAndCopies) {
  options.FPrintMs = 1000;
  Start();
  THost& h = Connect();
  const Rows picture = TestPicture(37, 11);
  ASSERT_TRUE(SendCopies(h, 3));
  ASSERT_TRUE(SendImage(h, 4242, picture));
  ASSERT_TRUE(StartPrint(h));
  EXPECT_EQ(Status(h), PS_PRINTING);
  EXPECT_EQ(JobState(h, 4242), JS_PRINTING);

  // The start again, as after a lost acknowledge: acknowledged, nothing more printed.
  Tick(400);
  EXPECT_TRUE(StartPrint(h));
  Tick(400);
  EXPECT_EQ(Status(h), PS_PRINTING);
  EXPECT_TRUE(printed.empty());

  Tick(200);
  EXPECT_EQ(Status(h), PS_READY);
  EXPECT_EQ(JobState(h, 4242), JS_PRINTED);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].FJobId, 4242u);
  EXPECT_EQ(ImageRows(printed[0]), picture);
  // The counter goes up by copies, not by jobs: one job sent with three copies adds 3 while the
  // printed list gets a single entry.
  EXPECT_EQ(Identity(h).PrintsCounter, 3u);

  // And once more after the print: still nothing.
  EXPECT_TRUE(StartPrint(h));
  // Longer than the 1000 ms print time, so a start wrongly taken as a new print would have
  // finished and shown up in the list and the counter.
  Tick(1200);
  EXPECT_EQ(printed.size(), 1u);
  EXPECT_EQ(JobState(h, 4242), JS_PRINTED);
  EXPECT_EQ(Identity(h).PrintsCounter, 3u);
}

TEST_F(SimPrint, ImageIsCutToTheAnnouncedSizeNotTheStalePlate) {
  options.FPrintMs = 200;
  Start();
  THost& h = Connect();
  // The first picture is 60 wide and 40 high and inked everywhere. Whatever of it stayed behind
  // around or under the 9 by 5 picture would show as extra rows, extra columns or wrong dots.
  const Rows big(40, std::vector<uint8_t>(60, 1));  // all ink, larger than the next one
  ASSERT_TRUE(SendImage(h, 1, big));
  ASSERT_TRUE(StartPrint(h));
  Tick(400);
  const Rows small = TestPicture(9, 5);
  ASSERT_TRUE(SendImage(h, 2, small));
  ASSERT_TRUE(StartPrint(h));
  Tick(400);
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(ImageRows(printed[0]), big);
  EXPECT_EQ(ImageRows(printed[1]), small);
}

// Starts that cannot print turn their job failed; the printer then prints the next job.
TEST_F(SimPrint, StartsThatFailTheJob) {
  struct Case {
    const char* name;
    std::function<void(TSimOptions&)> setUp;
    bool sendImage;
  };
  const std::vector<Case> cases = {
      {"no image processed", [](TSimOptions&) {}, false},
      {"--fail-next", [](TSimOptions& o) { o.FFailNext = true; }, true},
      {"no smart card", [](TSimOptions& o) { o.FCard = false; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture lives through all three cases, so options and the printed list are put back
    // first, then the case changes its one option. This has to precede Start, which brings up the
    // printer for the case.
    options = TSimOptions();
    options.FPrintMs = 200;
    printed.clear();
    c.setUp(options);
    Start();
    THost& h = Connect();
    if (c.sendImage) {
      ASSERT_TRUE(SendImage(h, 77, TestPicture(8, 8)));
    } else {
      // Announced, never finished: not processed.
      ASSERT_TRUE(Acked(Send(h, 3, 'I', Payload([](TPackDriver& d) {
                               // Width 8, height 8, 10 bytes of data in 1 chunk, job id 77.
                               // Neither the chunk nor the end message follows, so the job is
                               // known by its id but has no image to print.
                               d.AddWordInData(8);
                               d.AddWordInData(8);
                               d.AddDWordInData(10);
                               d.AddWordInData(1);
                               d.AddDWordInData(77);
                             }))));
    }
    // The start itself is acknowledged even when the job cannot print. The failure is read from
    // the job state, and the printer is ready again at once, without a tick.
    ASSERT_TRUE(StartPrint(h));
    EXPECT_EQ(Status(h), PS_READY);
    EXPECT_EQ(JobState(h, 77), JS_FAIL);
    Tick(400);
    EXPECT_TRUE(printed.empty());
    EXPECT_EQ(Identity(h).PrintsCounter, 0u);
    // The failure is not sticky: a good job afterwards prints (unless there is no card).
    ASSERT_TRUE(SendImage(h, 78, TestPicture(8, 8)));
    ASSERT_TRUE(StartPrint(h));
    Tick(400);
    // The fail-next option spends itself on job 77, so job 78 prints. The missing card stays
    // missing, so there the second job fails too and the list remains empty.
    EXPECT_EQ(JobState(h, 78), options.FCard ? JS_PRINTED : JS_FAIL);
    EXPECT_EQ(printed.size(), options.FCard ? 1u : 0u);
    Disconnect(h);
  }
}

TEST_F(SimPrint, ListedScriptKeepsTheMachineBusyOthersAreNotFound) {
  options.FScripts = {"RegularClean", "HeavyClean"};
  options.FScriptMs = 600;
  Start();
  THost& h = Connect();
  // An unknown script is acknowledged like a known one; the difference is that the machine stays
  // ready and the log names the script. The name with path parts is matched against the list as
  // plain text.
  EXPECT_TRUE(Acked(Send(h, 6, '!', "Purge/../../etc")));
  EXPECT_EQ(Status(h), PS_READY);
  EXPECT_TRUE(Logged("Script not found: Purge/../../etc"));

  EXPECT_TRUE(Acked(Send(h, 6, '!', "HeavyClean")));
  EXPECT_EQ(Status(h), PS_BUSY);
  // Still inside the 600 ms of the script; the next 200 ms reach exactly 600 and end it.
  Tick(400);
  EXPECT_EQ(Status(h), PS_BUSY);
  Tick(200);
  EXPECT_EQ(Status(h), PS_READY);
}

TEST_F(SimPrint, InstallWalksTheStatesAndBecomesTheLastUpdate) {
  options.FInstallStepMs = 200;
  Start();
  THost& h = Connect();
  EXPECT_EQ(Identity(h).LastUpdate, 0u);
  const std::string package = PackageFileBytes(20250107, 5000, ProgramTypeRegistry());
  ASSERT_TRUE(SendPackage(h, "20250107.bin", package));

  // The first status is read before time moves, then one after each 200 ms step, which makes seven
  // entries. Ready is expected twice at the end, to show that the machine stays there after the
  // restart state.
  std::vector<uint8_t> seen{Status(h)};
  for (int i = 0; i < 6; ++i) {
    Tick(200);
    seen.push_back(Status(h));
  }
  EXPECT_EQ(seen, (std::vector<uint8_t>{PS_BUSY, PS_INSTALLSCRIPT, PS_INSTALLDISPLAY,
                                        PS_INSTALLFIRMWARE, PS_RESTART, PS_READY, PS_READY}));
  EXPECT_EQ(Identity(h).LastUpdate, 20250107u);
  ASSERT_EQ(printer->FMachine.FHistory.Count(), 1);
  EXPECT_EQ(printer->FMachine.FHistory.Item(0)->FFileName, "20250107.bin");
  EXPECT_EQ(printer->FMachine.FHistory.Item(0)->FVersion, 20250107u);

  // The stored file must equal the sent package byte for byte, so it is read in binary and
  // compared whole.
  std::ifstream stored(DefaultInstPkgFolder(dir.path()) / "20250107.bin", std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(stored)),
                            std::istreambuf_iterator<char>());
  EXPECT_EQ(content, package);
}

TEST_F(SimPrint, ADamagedPackageIsRefusedAndThePrinterStaysReady) {
  options.FInstallStepMs = 200;
  Start();
  THost& h = Connect();
  std::string package = PackageFileBytes(7, 5000, ProgramTypeRegistry());
  package.resize(package.size() - 100);  // cut inside the program's data
  // The transfer succeeds because the announced size is that of the shortened bytes. The damage is
  // found only when the package is examined for installing, so the refusal shows in the log and in
  // the unchanged history, not in the replies.
  ASSERT_TRUE(SendPackage(h, "7.bin", package));
  EXPECT_EQ(Status(h), PS_READY);
  Tick(200);
  EXPECT_EQ(Status(h), PS_READY);
  EXPECT_EQ(Identity(h).LastUpdate, 0u);
  EXPECT_EQ(printer->FMachine.FHistory.Count(), 0);
  EXPECT_TRUE(Logged("Install refused: Update package"));
}

TEST_F(SimPrint, StateDirKeepsTheLastUpdateAcrossARestart) {
  options.FInstallStepMs = 200;
  options.FStateDir = (dir / "state").string();
  Start();
  THost& h = Connect();
  ASSERT_TRUE(SendPackage(h, "31.bin", PackageFileBytes(31, 10, ProgramTypeRegistry())));
  // Six steps of 200 ms carry the install through to ready, as in the test of the install states.
  for (int i = 0; i < 6; ++i) Tick(200);
  ASSERT_EQ(Identity(h).LastUpdate, 31u);
  ASSERT_TRUE(std::filesystem::exists(dir / "state" / SIM_HISTORY_FILE));

  // Takes the printer down and then its hosts, while options and the state folder stay. Start then
  // builds a new printer that can know the update only from disk. The earlier host reference is
  // not used after this, hence the new one.
  printer.reset();
  hosts.clear();
  Start();
  THost& again = Connect();
  EXPECT_EQ(Identity(again).LastUpdate, 31u);
  ASSERT_EQ(printer->FMachine.FHistory.Count(), 1);
  EXPECT_EQ(printer->FMachine.FHistory.Item(0)->FFileName, "31.bin");

  // A damaged history is said and left behind: the printer starts with none.
  WriteFile(dir / "state" / SIM_HISTORY_FILE, "\x6B\x44");
  printer.reset();
  hosts.clear();
  // Emptied so that the complaint found below comes from this start and not from an earlier one.
  log.clear();
  Start();
  THost& third = Connect();
  EXPECT_EQ(Identity(third).LastUpdate, 0u);
  EXPECT_TRUE(Logged("cannot be read"));
}

// Names may hold a signed or an unsigned number, so the accepted range runs from -2147483648 to
// 4294967295. Negative values are kept as their two's complement word: -1 becomes 0xFFFFFFFF.
TEST(SimPackageName, VersionIsTheDecimalMainVersionAsA32BitWord) {
  struct Case {
    const char* name;
    bool ok;
    uint32_t version;
  };
  const Case cases[] = {
      {"1.bin", true, 1},
      {"4294967295.bin", true, 4294967295u},
      {"-1.bin", true, 0xFFFFFFFFu},
      {"-2147483648.bin", true, 0x80000000u},
      {"4294967296.bin", false, 0},   // fits ten digits, not 32 bits
      {"-2147483649.bin", false, 0},
      {"12a.bin", false, 0},
      {"12.txt", false, 0},
      {"../1.bin", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t v = 0;
    EXPECT_EQ(VersionFromPackageName(c.name, v), c.ok) << c.name;
    // The version is compared only for accepted names; what a refused name leaves in v is not
    // checked.
    if (c.ok) {
      EXPECT_EQ(v, c.version) << c.name;
    }
  }
}

TEST_F(SimPrint, IdentityAndCartridgeOfTheVirtualMachine) {
  options.FSerial = "FT1234AB";
  options.FMachineId = "Lab";
  options.FMachineCode = 7;
  options.FMachineVersion = 9;
  options.FDisplayModel = "DM-1";
  options.FInk = 35;
  Start();
  THost& h = Connect();
  TPrinterIdentity id = Identity(h);
  EXPECT_EQ(id.PrinterID, "sVirtual");
  EXPECT_EQ(id.MachineID, "Lab");
  EXPECT_EQ(id.MachineCode, 7);
  EXPECT_EQ(id.MachineVersion, 9);
  EXPECT_EQ(id.DisplayModel, "DM-1");
  EXPECT_EQ(id.FTDISerNo, "FT1234AB");
  // A host that sends its own serial is believed from then on.
  EXPECT_EQ(Identity(h, "HOSTSIDE").FTDISerNo, "HOSTSIDE");
  // This request carries no serial, yet the answer still shows the one from the request before it,
  // not the configured one.
  EXPECT_EQ(Identity(h).FTDISerNo, "HOSTSIDE");

  auto r = Send(h, 13, ' ');
  ASSERT_EQ(r.size(), 1u);
  ManualClock c;
  TPackDriver d(c);
  // The reply is decoded with the host's own reader, so the test covers the layout of the packet
  // as well as the values.
  d.SetDataStr(r[0].Data);
  TSDValuesMng sd(c);
  ASSERT_TRUE(sd.GetDataFromPacket(d));
  EXPECT_TRUE(sd.SmartCardPresent);
  EXPECT_TRUE(sd.Valid);
  EXPECT_TRUE(sd.Enabled);
  EXPECT_EQ(sd.InkPerc, 35);
  const TSDValue* pulse = sd.GetValue("HP_SMART_CARD_INK_PULSE_WIDTH");
  ASSERT_NE(pulse, nullptr);
  EXPECT_GE(pulse->ValueFloat, 1.5f);
  EXPECT_LE(pulse->ValueFloat, 2.7f);
  const TSDValue* volts = sd.GetValue("HP_SMART_CARD_INK_FIRING_VOLTAGE");
  ASSERT_NE(volts, nullptr);
  EXPECT_GT(volts->ValueFloat, 5.0f);
}

TEST_F(SimPrint, WifiPasswordNeverReachesTheLog) {
  Start();
  THost& h = Connect();
  TWiFiRequest w;
  w.SSID = "LabNet";
  w.Password = "s3cret-Passw0rd";
  w.AccessPoint = false;
  ASSERT_TRUE(Acked(Send(h, 11, ' ', Payload([&](TPackDriver& d) { WriteWiFiRequest(d, w); }))));
  // Proves that the request was logged at all; otherwise the search for the password would pass on
  // an empty log.
  EXPECT_TRUE(Logged("LabNet"));
  // Looks for the first part of the password only, so a shortened password in a log line is caught
  // too.
  for (const auto& line : log) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

}  // namespace
}  // namespace lumet::test
