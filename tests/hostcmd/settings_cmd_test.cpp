/*
 * Runs host script commands that send settings, texts and names to the printer, and checks the
 * bytes sent, the log lines and the effects on the printer tab. A test fills the fake tab or
 * links, adds a command by its registered name, runs the script while answering as the printer,
 * then inspects the recorded requests. Expected payloads come from a separate Python packer, so an
 * error in the host's own packing cannot cancel itself out. Tests that loop over cases call
 * NewScript before adding the next command, and clear the records they count.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host_pack_oracle.h"
#include "host_fixture.h"
#include "prn_conf_fixture.h"

namespace lumet::test {
namespace {

class HostSettingsCmds : public HostFixture {};

TEST_F(HostSettingsCmds, ConfigDataFromThePrinterTabWithField13FollowingCartOverride) {
  FillDistinctPrnConf(tab.FConf);  // UVLamp_Override false, CartOverride true
  Add("Printer_send config data");
  Run(Ack);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Command, 5);
  EXPECT_EQ(requests[0].SubCom, '!');
  // The argument is field 13. The tab had UVLamp_Override false, so the 1 sent here comes from
  // CartOverride.
  EXPECT_EQ(ToHex(requests[0].Data), PythonPack(DistinctSettingsFields(true)));
  // Building the payload also writes the value back into the tab's own configuration, which was
  // false before the run.
  EXPECT_TRUE(tab.FConf.FUVLamp_Override);
  EXPECT_EQ(tab.FMadeCurrent, 1);
  EXPECT_TRUE(Logged("Printer_send config data"));
  EXPECT_EQ(script_ends, 1);
  EXPECT_TRUE(fatals.empty());
}

// A loaded job takes the place of the tab as the source of the settings, and the tab is then not
// made current.
TEST_F(HostSettingsCmds, ConfigDataWithAJobLoadedUsesTheJobsSettings) {
  TPrnConf job;
  FillDistinctPrnConf(job);
  // The two overrides the other way round from the fixture's, so that with the test above field
  // 13 is seen following CartOverride both off and on.
  job.FCartOverride = false;
  job.FUVLamp_Override = true;
  host.FPngPrnConf = &job;
  tab.FConf.FNumCopies = 99;  // the tab's settings must not show
  Add("Printer_send config data");
  Run(Ack);
  // With CartOverride false, field 13 goes out as 0 although the job's UVLamp_Override is true.
  std::vector<std::string> fields = DistinctSettingsFields(false);
  fields[18] = "b:0";  // field 19, CartOverride
  EXPECT_EQ(ToHex(requests.at(0).Data), PythonPack(fields));
  EXPECT_EQ(tab.FMadeCurrent, 0);
}

// Each mode has its own name and password. Both pairs are filled in every round, so sending the
// wrong pair would show in the payload.
TEST_F(HostSettingsCmds, WiFiSendsTheFieldsOfTheModeAndKeepsThePasswordOutOfLogs) {
  struct Case {
    bool ap;
    const char* ssid;
    const char* pwd;
  };
  for (const Case& c : {Case{false, "Atelier", "st-pass-7781"}, Case{true, "LumetAP", "ap-pass-1234"}}) {
    requests.clear();
    log.clear();
    tab.FApMode = c.ap;
    tab.FStSsid = "Atelier";
    tab.FStPwd = "st-pass-7781";
    tab.FApSsid = "LumetAP";
    tab.FApPwd = "ap-pass-1234";
    host.NewScript();
    Add("Printer_Connect WI-FI");
    // The first request goes unanswered: the re-send must carry the same password although
    // the tab's field was cleared after the first send.
    host.ExecuteScript();
    // An empty answer means the printer stays silent: the request is recorded but nothing goes
    // back to the host.
    Pump([](const TFrame&) { return std::string(); });
    // The clock is moved on only until the host writes again, three steps at most, so a missing
    // re-send ends in the size check below and not in an endless loop.
    for (int i = 0; i < 3 && link.FWritten.empty(); ++i) Tick();
    Pump(Ack);
    ASSERT_EQ(requests.size(), 2u);
    // Name, password, then the mode flag: 1 for access point, 0 for station.
    const std::string expected =
        PythonPack({"s:" + HexOf(c.ssid), "s:" + HexOf(c.pwd), c.ap ? "o:1" : "o:0"});
    EXPECT_EQ(ToHex(requests[0].Data), expected);
    EXPECT_EQ(requests[1].Data, requests[0].Data);
    // Only the password that was sent is wiped; the other mode's must survive, as the next line
    // checks.
    EXPECT_EQ(c.ap ? tab.FApPwd : tab.FStPwd, "");
    EXPECT_EQ(c.ap ? tab.FStPwd : tab.FApPwd, c.ap ? "st-pass-7781" : "ap-pass-1234");
    EXPECT_TRUE(Logged(std::string("Printer_Connect WI-FI SSID:") + c.ssid));
    EXPECT_TRUE(Logged("Printer_Connect WI-FI End"));
    // Gathers the module log, fatal errors, notifier lines and the host's error log, so that the
    // password is searched for in all four.
    std::vector<std::string> all = log;
    all.insert(all.end(), fatals.begin(), fatals.end());
    all.insert(all.end(), notifier.FMainLog.begin(), notifier.FMainLog.end());
    for (const std::string& e : host.FLogErrors) all.push_back(e);
    for (const std::string& l : all) EXPECT_EQ(l.find(c.pwd), std::string::npos) << l;
  }
}

TEST_F(HostSettingsCmds, WiFiFieldTooLongIsRefusedAndNothingIsSent) {
  // One byte more than the 255 the refusal message names as the limit.
  tab.FStSsid = std::string(256, 's');
  tab.FStPwd = "secret-pw-99";
  Add("Printer_Connect WI-FI");
  Run(Ack);
  EXPECT_TRUE(requests.empty());
  ASSERT_EQ(fatals.size(), 1u);
  EXPECT_NE(fatals[0].find("longer than 255 bytes"), std::string::npos);
  // The error text may name the problem but must not quote the password.
  EXPECT_EQ(fatals[0].find("secret-pw-99"), std::string::npos);
  EXPECT_EQ(tab.FStPwd, "secret-pw-99");  // nothing was sent, so nothing is cleared
}

// The third case has neither choice set and still sends 1, so the last field is 0 only when
// turn-off is chosen; it does not simply copy the sleep choice.
TEST_F(HostSettingsCmds, ExtraParametersNegateTheAlignment) {
  struct Case {
    bool sleep, turnoff, flag;
  };
  for (const Case& c : {Case{true, false, true}, Case{false, true, false},
                        Case{false, false, true}}) {
    requests.clear();
    tab.FAlignment = 0.75f;
    tab.FSleepMinutes = 90;
    tab.FSleepChoice = c.sleep;
    tab.FTurnOffChoice = c.turnoff;
    host.NewScript();
    Add("Printer_send extra parameters");
    Run(Ack);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Command, 12);
    // The tab holds 0.75 and the wire carries -0.75; the 90 minutes go out unchanged as a word.
    EXPECT_EQ(ToHex(requests[0].Data), PythonPack({"r:-0.75", "w:90", c.flag ? "o:1" : "o:0"}));
  }
  EXPECT_TRUE(Logged("Printer_send extra parameters End"));
}

// A text that does not fit is left out and the next one is tried, so shorter texts further on can
// still be sent.
TEST_F(HostSettingsCmds, DisplayTextsSkipThoseThatDoNotFitAndLogThem) {
  // 111 strings: the first 16 of 250 bytes (4016 with their lengths), then 10016 of 200 and
  // 10017 of 300 (cut to 255), the rest are their numbers (5 bytes + length: 6 each).
  for (int32_t id = 10000; id < 10016; ++id) lang.FTexts[id] = std::string(250, 'a');
  lang.FTexts[10016] = std::string(200, 'b');
  lang.FTexts[10017] = std::string(300, 'c');  // cut to 255, not skipped for its own length
  Add("Printer_Translate Display");
  Run(Ack);
  ASSERT_EQ(requests.size(), 1u);
  TPackDriver d;
  SetReceived(d, requests[0].Data);
  const std::vector<std::string> got = ReadTextsFromData(d);
  // 10016 and 10017 do not fit after 4016 bytes. A number fits while the data length is at
  // most 4154 (4154 + 5 <= 4159): 24 of them, ending at 4016 + 24 * 6 = 4160.
  ASSERT_EQ(got.size(), 16u + 24u);
  EXPECT_EQ(requests[0].Data.size(), 4160u);
  // Entry 16 is the text of 10018, which proves that 10016 and 10017 were passed over without
  // ending the loop.
  EXPECT_EQ(got[16], "10018");
  // 111 - 40 = 71 texts are left out: the two long ones and 69 of the 93 numbers. Each must log
  // its own line.
  const size_t skipped = 111 - got.size();
  size_t logged = 0;
  // The text is compared whole, so its spelling here has to stay the same as in the command.
  for (const auto& l : notifier.FMainLog) logged += l == "Data of translation execeeded 4160";
  EXPECT_EQ(logged, skipped);
  EXPECT_EQ(notifier.FMainLog.back(),
            "Translation strings len:" + std::to_string(requests[0].Data.size()));
  EXPECT_TRUE(Logged("Printer_Translate Display End"));
}

// Each line of the file becomes one length-prefixed string. The sample covers both line endings,
// an overlong line in the middle and a last line with no line end.
TEST_F(HostSettingsCmds, CartridgeInfoLinesOfCinfoCfg) {
  TempDir dir;
  host.FStatusLinks.FIntfFolder = dir.path();
  // Without the file nothing is sent and the script goes on.
  Add("Printer_send cartridges info");
  Run(Ack);
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(script_ends, 1);

  {
    std::ofstream f(dir / "cinfo.cfg", std::ios::binary);
    f << "[1234]\r\nName=Black\n" << std::string(256, 'x') << "\nPulse=1.9";
  }
  host.NewScript();
  Add("Printer_send cartridges info");
  Run(Ack);
  ASSERT_EQ(requests.size(), 1u);
  // The carriage return after "[1234]" is dropped, and the line after the overlong one is still
  // sent.
  EXPECT_EQ(ToHex(requests[0].Data), PythonPack({"s:" + HexOf("[1234]"), "s:" + HexOf("Name=Black"),
                                                 "s:" + HexOf("Pulse=1.9")}));
  // Lines are counted from 1 in the message, and the skip is logged before the closing length
  // line.
  EXPECT_EQ(notifier.FMainLog.front(), "CInfo line 3 longer than 255 bytes skipped");
  EXPECT_EQ(notifier.FMainLog.back(), "CInfo len:" + std::to_string(requests[0].Data.size()));
  EXPECT_TRUE(Logged("Printer_send cartridges info End"));
}

// The name is the whole payload, with no length byte in front, unlike the strings in the settings
// payloads.
TEST_F(HostSettingsCmds, ExecScriptSendsTheRawName) {
  auto* cmd = AddAs<TCom_Prn_ExecScript>("Printer_exec script");
  ASSERT_NE(cmd, nullptr);
  cmd->FScriptName->SetParamValue("BtnRegularClean");
  Run(Ack);
  EXPECT_EQ(requests.at(0).Data, "BtnRegularClean");
  EXPECT_EQ(cmd->GetDisplayName(), "Printer_exec script BtnRegularClean");
  EXPECT_TRUE(Logged("Printer_exec script BtnRegularClean"));
  EXPECT_TRUE(Logged("Printer_exec script end"));
}

TEST_F(HostSettingsCmds, RemoteDirectoryInitSendsTheDirectory) {
  // The directory comes from a callback that fills the string passed by reference; the command
  // sends what the callback left there.
  host.FStatusLinks.FOnGetDirsFilesInitData = [](TBaseCommand*, std::string& d) { d = "/scripts"; };
  Add("T_Get remote directory init");
  Run(Ack);
  EXPECT_EQ(requests.at(0).Command, 9);
  EXPECT_EQ(requests.at(0).SubCom, 'I');
  EXPECT_EQ(requests.at(0).Data, "/scripts");
  EXPECT_TRUE(Logged("T_Get remote directory init > /scripts"));
}

TEST_F(HostSettingsCmds, BalloonShowsATableLineOrTheText) {
  struct Case {
    const char* text;
    const char* shown;
  };
  // "3" lies past the table's two entries and is shown as typed, while " 1 " is trimmed before the
  // lookup. In the last case the text holds a backslash and an n, which become a real CR LF.
  const Case cases[] = {{"3", "3"}, {"2", "Operation finished"}, {" 1 ", "Operation in progress"},
                        {"Done\\nbye", "Done\r\nbye"}};
  for (const Case& c : cases) {
    notifier.FBalloons.clear();
    host.NewScript();
    auto* b = AddAs<TCom_Balloon>("B_Balloon");
    ASSERT_NE(b, nullptr);
    b->FText->SetParamValue(c.text);
    Run(Ack);
    ASSERT_EQ(notifier.FBalloons.size(), 1u) << c.text;
    EXPECT_EQ(notifier.FBalloons[0], c.shown);
  }
  EXPECT_TRUE(requests.empty());
  // The log carries the text that was looked up for "2", not the number.
  EXPECT_TRUE(Logged("B_Balloon Operation finished"));
}

// Only 1 and 2 are entries of the default table. Zero, negatives, words and a number too large for
// 32 bits must come back unchanged instead of failing or wrapping onto an entry.
TEST(HostSettingsCmdsBalloon, GetBalloonMess) {
  TBalloonMess table;
  const std::pair<const char*, const char*> cases[] = {
      {"2", "Operation finished"}, {"1", "Operation in progress"}, {"0", "0"}, {"3", "3"},
      {"abc", "abc"}, {"-1", "-1"}, {"99999999999", "99999999999"}, {"", ""}};
  for (const auto& [text, mess] : cases) EXPECT_EQ(table.GetBalloonMess(text), mess) << text;
}

}  // namespace
}  // namespace lumet::test
