// lumetctl's commands end to end in memory: real scripts, real host commands, the simulated
// printer's own dispatcher and machine; only the wire is a stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "cli_fixture.h"
#include "config/prn_conf.h"
#include "platform/registry.h"

namespace lumet::test {
namespace {

namespace fs = std::filesystem;

using CliSession = CliSessionFixture;

// The files are named on the command line in the opposite order to the loader's list, so the
// checks show that the arguments set the print order: printed[0] must be b.png and printed[1]
// a.png.
TEST_F(CliSession, PrintsEachFileAsItsThresholdAndFollowsItToPrinted) {
  const RgbPicture a = NoisePicture(700, 260, 1), b = NoisePicture(333, 97, 2);
  loader.FPictures = {{"a.png", a}, {"b.png", b}};
  Make({"print", "b.png", "a.png"});
  ASSERT_TRUE(Run());
  ASSERT_EQ(session->ExitStatus(), CLI_EXIT_OK) << (out.FErrors.empty() ? "" : out.FErrors[0]);
  EXPECT_TRUE(out.FErrors.empty());

  // This has to be an ASSERT: the checks below index printed[0] and printed[1], so a shorter list
  // must stop the test here.
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(StartRequests(), 2);
  EXPECT_TRUE(PrintedAs(0, b));
  EXPECT_TRUE(PrintedAs(1, a));
  // Two distinct identifiers, neither one of the list's initial 0, 1, 2, both printed.
  TJobsIdMng& jobs = Machine().FJobs;
  // The job list keeps the newest job at the front, so Item(0) belongs to a.png, sent last, and
  // Item(1) to b.png.
  const uint32_t second = jobs.Item(0).FUniqueID, first = jobs.Item(1).FUniqueID;
  EXPECT_NE(first, second);
  for (uint32_t id : {first, second}) {
    EXPECT_GE(id, 3u);
    EXPECT_EQ(jobs.GetUniqueID(id)->FStatus, JS_PRINTED);
    EXPECT_TRUE(out.HasLine("job " + std::to_string(id) + ": printed")) << id;
  }
  EXPECT_TRUE(out.HasLine("settings: creation defaults"));
  EXPECT_TRUE(out.HasLine("chunks, "));
  // The last image took several chunks, so the transfer really was a loop.
  EXPECT_GT(Machine().FProc.FImgConv.FTotChunks, 3);
}

TEST_F(CliSession, SettingsStartFromTheStoredConfigurationOfThisPrinter) {
  {
    // The configuration must be in the registry before the session runs, because that is where the
    // settings start from. The serial number is the one the simulated printer reports, and the
    // "settings:" line below names it as the match.
    TPrnConf stored;
    stored.SetSerNoComm("FT5LUMET");
    stored.FSerNoPrn = "FT5LUMET";
    stored.FOffsY = 2.5f;
    stored.FRot = 1.0f;
    stored.FNumCopies = 4;
    stored.SaveToRegistry();
  }
  loader.FPictures = {{"tag.png", NoisePicture(120, 80, 3)}};
  // One value comes from each source: OffsY stays at the stored 2.5, Rot goes from 1.0 to -3.25
  // through --set, and the copies go from 4 to 2 through --copies. A wrong order of precedence
  // would show up as the stored number.
  Make({"print", "tag.png", "--set", "Rot=-3.25", "--set", "Bidirectional=false",
        "--copies", "2"});
  ASSERT_TRUE(Run());
  ASSERT_EQ(session->ExitStatus(), CLI_EXIT_OK) << (out.FErrors.empty() ? "" : out.FErrors[0]);
  EXPECT_TRUE(out.HasLine("settings: stored configuration of printer FT5LUMET"));
  const TImageProcessorStandIn& proc = Machine().FProc;
  EXPECT_FLOAT_EQ(proc.FOffsetY, 2.5f);    // stored
  EXPECT_FLOAT_EQ(proc.FRotation, -3.25f); // --set over the stored value
  EXPECT_EQ(proc.FPrintMode, PM_MONODIRECTIONAL);
  EXPECT_EQ(Machine().FState.EGlobNumCopies, 2);  // --copies over the stored value
}

TEST_F(CliSession, WaitsWhileThePrinterIsBusyThenPrints) {
  options.FScriptMs = 3000;
  Machine().LoadAndRunScript("HeavyClean");  // still busy with something else
  // Without a script really running here, the session would have nothing to wait for and the
  // "waiting" check below would say nothing about the busy case.
  ASSERT_TRUE(Machine().FState.FMachineRunsScript);
  loader.FPictures = {{"tag.png", NoisePicture(64, 64, 4)}};
  Make({"print", "tag.png"});
  ASSERT_TRUE(Run());
  EXPECT_EQ(session->ExitStatus(), CLI_EXIT_OK);
  EXPECT_TRUE(out.HasLine("waiting: printer busy"));
  EXPECT_EQ(printed.size(), 1u);
}

TEST_F(CliSession, LostRepliesAreRetriedAndTheJobPrintsOnce) {
  // Some replies go missing and others arrive, so each request can still succeed on a retry. The
  // NoAnswer case below uses 1 instead, where no retry can help.
  options.FDropAckEvery = 5;
  const RgbPicture p = NoisePicture(500, 200, 5);
  loader.FPictures = {{"tag.png", p}};
  Make({"print", "tag.png"});
  ASSERT_TRUE(Run(10000));
  ASSERT_EQ(session->ExitStatus(), CLI_EXIT_OK) << (out.FErrors.empty() ? "" : out.FErrors[0]);
  // A lost reply does not mean a lost request: the printer may already have acted on it. The
  // repeated request must therefore not lead to a second print, and the picture must still arrive
  // whole.
  EXPECT_EQ(printed.size(), 1u);
  EXPECT_TRUE(PrintedAs(0, p));
}

TEST_F(CliSession, InfoAndStatusShowWhatThePrinterReports) {
  options.FDisplayModel = "NX4827";
  Machine().FState.FPrintsCounter = 4321;
  Make({"info"});
  ASSERT_TRUE(Run());
  EXPECT_EQ(session->ExitStatus(), CLI_EXIT_OK);
  for (const char* line : {"printer: sVirtual", "serial: FT5LUMET", "machine: Virtual (code 3, version 1)",
                           "firmware: 0.01.3.1", "prints: 4321", "display: NX4827"}) {
    EXPECT_TRUE(out.HasLine(line)) << line;
  }

  // The added job goes to the front of the list, which is why 77 comes first in the expected
  // output. The initial jobs 2 and 1 follow it, and identifier 0 gets no line.
  Machine().FJobs.Add(77);
  Machine().FJobs.Item(0).FStatus = JS_PRINTED;
  // The output still holds the lines of the info run, and the check below compares the whole list,
  // not single lines.
  out.FLines.clear();
  Make({"status"});
  ASSERT_TRUE(Run());
  EXPECT_EQ(session->ExitStatus(), CLI_EXIT_OK);
  EXPECT_EQ(out.FLines, (std::vector<std::string>{"status: ready (0)", "job 77: printed",
                                                  "job 2: receiving", "job 1: receiving"}));
}

TEST_F(CliSession, RunAsksThePrinterForItsCleaningAndWaitsUntilItIsDone) {
  Make({"run", "BtnHeavyClean"});
  ASSERT_TRUE(Run());
  EXPECT_EQ(session->ExitStatus(), CLI_EXIT_OK);
  // Two scripts are involved: BtnHeavyClean runs on the host and asks the printer to run its own
  // HeavyClean. This list shows the printer's side, while the "done" line below carries the host's
  // name.
  EXPECT_EQ(ScriptsRun(), std::vector<std::string>{"HeavyClean"});
  EXPECT_FALSE(Machine().FState.FMachineRunsScript) << "the script ended before the cleaning";
  EXPECT_TRUE(out.HasLine("script \"BtnHeavyClean\" done"));
}

// Every failure ends the run with one line on standard error and a non-zero status.
struct TFailureCase {
  const char* name;
  std::function<void(CliSessionFixture&)> arrange;
  std::vector<std::string> args;
  const char* message;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name;
// otherwise it would dump the bytes of the struct.
void PrintTo(const TFailureCase& c, std::ostream* os) { *os << c.name; }

class CliSessionFailures : public CliSessionFixture,
                           public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(CliSessionFailures, EndWithOneClearLineAndAFailureStatus) {
  const TFailureCase& c = GetParam();
  loader.FPictures = {{"tag.png", NoisePicture(400, 300, 6)}};
  fs::path scripts = LUMET_INSTALLED_SCRIPTS;
  // Declared outside the if block because scripts may point into this directory until the run has
  // ended.
  TempDir partial;
  if (std::string(c.name) == "MissingScript") {
    for (const auto& e : fs::directory_iterator(scripts)) {
      // rfind with position 0 can match only at the start, so this is a prefix test. Including the
      // dot keeps a script whose name merely begins with the same letters; everything but
      // ReloadCartridge is copied.
      if (e.path().filename().string().rfind("ReloadCartridge.", 0) != 0)
        fs::copy_file(e.path(), partial / e.path().filename().string());
    }
    scripts = partial.path();
  }
  // The arrangement comes before Make, so changed options and machine state are in place when the
  // session is built.
  c.arrange(*this);
  Make(c.args, scripts);
  // No link comes up in this case, so the test starts the session and reports the loss itself
  // instead of letting Run drive the exchange.
  if (std::string(c.name) == "Unreachable") {
    session->Start();
    session->OnLinkLost("Connection refused", false);
  } else {
    ASSERT_TRUE(Run(5000)) << "still " << CliStateName(session->State());
  }
  EXPECT_EQ(session->ExitStatus(), CLI_EXIT_FAILED);
  ASSERT_EQ(out.FErrors.size(), 1u);
  // Only a part is compared, because some messages go on with a directory or contain a job number
  // that the table cannot know.
  EXPECT_NE(out.FErrors[0].find(c.message), std::string::npos) << out.FErrors[0];
  EXPECT_TRUE(printed.empty());
}

const std::vector<std::string> kPrint = {"print", "tag.png"};

// The names must be unique and made of letters and digits, since they become test names; renaming
// MissingScript or Unreachable also means changing the comparisons in the test body. In Timeout, a
// print of 600000 ms, or 600 s, far outlasts the 20 s limit, so the limit ends the run.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliSessionFailures,
    ::testing::Values(
        TFailureCase{"Unreachable", [](auto&) {}, kPrint,
                     "cannot reach the printer at tcp:printer:29011 (Connection refused)"},
        TFailureCase{"NoAnswer", [](auto& f) { f.options.FDropAckEvery = 1; }, kPrint,
                     "the printer does not answer"},
        TFailureCase{"MissingScript", [](auto&) {}, kPrint,
                     "script \"ReloadCartridge\" is missing from"},
        TFailureCase{"NoCard", [](auto& f) { f.Machine().FSD.SmartCardPresent = false; }, kPrint,
                     "cartridge refused: no smart card"},
        TFailureCase{"EmptyCartridge", [](auto& f) { f.Machine().FSD.InkPerc = 0; }, kPrint,
                     "cartridge refused: the cartridge is empty"},
        TFailureCase{"JobFailed", [](auto& f) { f.options.FFailNext = true; }, kPrint,
                     " failed on the printer"},
        TFailureCase{"Timeout", [](auto& f) { f.options.FPrintMs = 600000; },
                     {"print", "tag.png", "--timeout", "20"},
                     "timed out after 20 s waiting for job "},
        TFailureCase{"PictureUnreadable", [](auto&) {}, {"print", "nothing.png"},
                     "cannot load nothing.png: no such file"},
        TFailureCase{"BadSetting", [](auto&) {}, {"print", "tag.png", "--set", "Colour=red"},
                     "--set Colour: unknown setting \"Colour\""},
        TFailureCase{"UnknownScript", [](auto&) {}, {"run", "../../etc/passwd"},
                     "script \"../../etc/passwd\" is missing from"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same empty cartridge makes the EmptyCartridge case fail; here the flag alone makes the
// difference.
TEST_F(CliSession, NoCartridgeCheckPrintsOnAnEmptyCartridge) {
  Machine().FSD.InkPerc = 0;
  loader.FPictures = {{"tag.png", NoisePicture(50, 50, 7)}};
  Make({"print", "tag.png", "--no-cartridge-check"});
  ASSERT_TRUE(Run());
  EXPECT_EQ(session->ExitStatus(), CLI_EXIT_OK);
  EXPECT_EQ(printed.size(), 1u);
}

TEST_F(CliSession, ALinkLostInTheTransferFailsAndTheJobIsNeverSentAgain) {
  // The picture must need more than three chunks for the cut to fall inside the transfer. The 700
  // x 260 picture of the first test already does, and this one has about twice as many pixels.
  cutAfterChunks = 3;
  loader.FPictures = {{"tag.png", NoisePicture(900, 400, 8)}};
  Make({"print", "tag.png"});
  ASSERT_TRUE(Run());
  EXPECT_EQ(session->ExitStatus(), CLI_EXIT_FAILED);
  ASSERT_EQ(out.FErrors.size(), 1u);
  const std::string job = std::to_string(session->JobId());
  EXPECT_EQ(out.FErrors[0], "lumetctl: lost the link to the printer (the printer closed it); job " +
                                job + " is not sent again");
  // Time goes on: nothing more is written, nothing printed.
  for (int i = 0; i < 100; ++i) Step();
  EXPECT_EQ(link.FHost.FWritesAfterClose, 0);
  EXPECT_TRUE(link.FHost.FWritten.empty());
  // The link went before the transfer was complete, so the printer must not have been asked to
  // start printing.
  EXPECT_EQ(StartRequests(), 0);
}

}  // namespace
}  // namespace lumet::test
