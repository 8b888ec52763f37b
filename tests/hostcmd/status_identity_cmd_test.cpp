/*
 * Runs the host commands that ask the printer for its identity, version, cartridge values and
 * status, with replies made up by each test. A reply is followed from its bytes into the command's
 * parameters, then into the tab, the printer view, the events and the log. Several cases use short
 * or unknown replies to pin down the defaults and limits. One test checks the order in which the
 * identity parameters are stored, another how a status reply can end a running script.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/object_stream.h"
#include "host_pack_oracle.h"
#include "host_fixture.h"

namespace lumet::test {
namespace {

class HostStatusIdentity : public HostFixture {};

// The identity reply in wire order. The short form stops after 13 fields; the full one adds five:
// stored file limit, stored files, print counter, access point support and towers height.
std::vector<std::string> IdentityFields(bool full) {
  std::vector<std::string> f = {"s:" + HexOf("LUMET-0042"), "s:" + HexOf("MACH-7"),
                                "s:" + HexOf("NX4832"),     "s:" + HexOf("DSN99"),
                                "s:" + HexOf("FT5XK2QA"),   "w:1", "w:3", "w:1",
                                "d:20240501", "o:1", "r:-1.25", "w:45", "o:0"};
  if (full) {
    for (const char* x : {"w:30", "w:7", "d:123456", "o:1", "r:68.5"}) f.push_back(x);
  }
  return f;
}

TEST_F(HostStatusIdentity, GetIdSendsTheSerialAndFillsParametersAndTab) {
  host.FFTDI_SerialNo = "FT5XK2QA";
  std::vector<std::pair<TParamType, std::string>> pushed;
  // Records every parameter value the command pushes, with its type, in the order of the pushes.
  TParamHooksInstaller hooks(nullptr, [&](TBaseModPar* p, TParamType t) {
    pushed.emplace_back(t, p->GetValueText());
  });
  auto* cmd = AddAs<TCom_Prn_GetID>("Printer_Get_ID");
  ASSERT_NE(cmd, nullptr);
  // The packer returns hex text, which has to be turned into raw bytes before it can be a payload.
  const std::string reply = HexBytes(PythonPack(IdentityFields(true)));
  Run([&](const TFrame& r) { return Reply(r, reply); });

  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Command, 1);
  EXPECT_EQ(requests[0].SubCom, ' ');
  // The request carries the host's own FTDI serial number as a length-prefixed string.
  EXPECT_EQ(ToHex(requests[0].Data), PythonPack({"s:" + HexOf("FT5XK2QA")}));
  EXPECT_EQ(cmd->FPrinterID->GetParamValue(), "LUMET-0042");
  EXPECT_EQ(cmd->FLastUpdate->GetParamValue(), 20240501);
  EXPECT_EQ(cmd->GetDisplayName(), "Printer_Get_ID - ID = LUMET-0042");
  // The vectors are compared whole, so a missing, extra or reordered push fails. Here the Wi-Fi
  // flag comes after the FTDI serial, while the stored form has it before.
  const std::vector<std::pair<TParamType, std::string>> expected = {
      {PT_GET_PRINTERID, "LUMET-0042"}, {PT_GET_PRINTERVERSION, "1"},
      {PT_GET_MACHINEID, "MACH-7"},     {PT_GET_MACHINECODE, "3"},
      {PT_GET_MACHINEVERS, "1"},        {PT_GET_LASTUPDATE, "20240501"},
      {PT_GET_DISPLAYMODEL, "NX4832"},  {PT_GET_DISPLAYSERNO, "DSN99"},
      {PR_GET_FTDISERNO, "FT5XK2QA"},   {PT_GET_HASWIFI, "True"}};
  EXPECT_EQ(pushed, expected);

  ASSERT_TRUE(tab.FIdentity.has_value());
  // Printer version 1, machine code 3 and machine version 1 make up this label.
  EXPECT_EQ(tab.FIdentity->FirmwareLabel, "0.01.3.1");
  EXPECT_EQ(tab.FIdentity->FTDISerNo, "FT5XK2QA");
  EXPECT_FLOAT_EQ(tab.FIdentity->Alignment, 1.25f);  // shown negated
  EXPECT_EQ(tab.FIdentity->MinutesToSleep, 45);
  EXPECT_FALSE(tab.FIdentity->SleepChoice);
  EXPECT_EQ(tab.FIdentity->MaxStoredFiles, 30);
  EXPECT_EQ(tab.FIdentity->StoredFiles, 7);
  EXPECT_EQ(tab.FIdentity->PrintsCounter, 123456u);
  EXPECT_TRUE(tab.FIdentity->WiFiAPSupported);
  // The last field goes to the tab's printer configuration, not into the identity record.
  EXPECT_FLOAT_EQ(tab.FConf.FTowersHeight, 68.5f);
  EXPECT_TRUE(Logged("Printer_Get_ID Start"));
  EXPECT_TRUE(Logged("Printer_Get_ID End - ID=LUMET-0042"));
  EXPECT_EQ(script_ends, 1);
}

TEST_F(HostStatusIdentity, GetIdReplyEndingAfterField13GivesTheDefaults) {
  // Set to a value other than the default, so the 71 expected below shows that a short reply
  // overwrites the old height instead of leaving it.
  tab.FConf.FTowersHeight = 80.0f;
  Add("Printer_Get_ID");
  const std::string reply = HexBytes(PythonPack(IdentityFields(false)));
  Run([&](const TFrame& r) { return Reply(r, reply); });
  ASSERT_TRUE(tab.FIdentity.has_value());
  EXPECT_EQ(tab.FIdentity->MaxStoredFiles, 0);
  EXPECT_EQ(tab.FIdentity->StoredFiles, 0);
  EXPECT_EQ(tab.FIdentity->PrintsCounter, 0u);
  EXPECT_FALSE(tab.FIdentity->WiFiAPSupported);
  EXPECT_FLOAT_EQ(tab.FConf.FTowersHeight, 71.0f);
}

// Stored scripts depend on the order of the parameter records. Swapping these two would put values
// into the wrong fields when such a script is loaded.
TEST_F(HostStatusIdentity, GetIdStoresHasWiFiBeforeFtdiSerial) {
  auto* cmd = AddAs<TCom_Prn_GetID>("Printer_Get_ID");
  ASSERT_NE(cmd, nullptr);
  cmd->FFTDISerNo->SetParamValue("SERIAL-X");
  cmd->FHasWiFi->SetParamValue(true);
  TObjectStream out(HostRegistry());
  out.Put(*cmd);
  const std::string bytes = out.Data();
  // The parameter records follow one another in this order.
  const std::vector<std::string> order = {"Printer ID",    "Printer version", "Machine ID",
                                          "Machine Code",  "Machine Version", "Last update",
                                          "Display model", "Display Serial",  "Has WI-FI",
                                          "FTDI Serial"};
  size_t at = 0;
  for (const std::string& name : order) {
    // Each search starts where the previous name ended, so a name that occurs only earlier in the
    // data counts as missing.
    const size_t found = bytes.find(name, at);
    ASSERT_NE(found, std::string::npos) << name << " missing or out of order";
    at = found + name.size();
  }
  // And they load back into the right fields.
  TObjectStream in(bytes, HostRegistry());
  auto loaded = in.Get<TCom_Prn_GetID>();
  EXPECT_EQ(loaded->FFTDISerNo->GetParamValue(), "SERIAL-X");
  EXPECT_TRUE(loaded->FHasWiFi->GetParamValue());
  // A loaded parameter must point to the new command that owns it, not to the one that was saved.
  EXPECT_EQ(loaded->FFTDISerNo->FCommand, loaded.get());
}

TEST_F(HostStatusIdentity, VersionIsReadMostSignificantFirst) {
  auto* cmd = AddAs<TCom_Prn_GetVers>("Printer_Get_Version");
  ASSERT_NE(cmd, nullptr);
  // 0x01 * 256 + 0x2C = 256 + 44 = 300; read the other way round it would be 11265.
  Run([&](const TFrame& r) { return Reply(r, HexBytes("01 2C")); });
  EXPECT_EQ(cmd->FVersion->GetParamValue(), 300);
  EXPECT_EQ(cmd->GetDisplayName(), "Printer_Get_Version = 300");
  EXPECT_TRUE(Logged("Printer_Get_Version Start"));
  EXPECT_TRUE(Logged("Printer_Get_Version End - Vers=300"));
}

// The length alone decides between failure and loading: up to 1000 bytes the reply is refused and
// the tab's values raise no event.
TEST_F(HostStatusIdentity, CartridgeReplyOf1000BytesFailsAnd1001Loads) {
  int received = 0;
  tab.FCart.OnCartInfoReceived = [&] { ++received; };
  ManualClock clock2;
  // A second values object plays the printer and packs a genuine reply for the successful case.
  TSDValuesMng printerSide(clock2);
  TPackDriver values(clock2);
  ASSERT_TRUE(printerSide.PutDataInPacket(values));
  const std::string data = values.GetDataStr();
  // Guards the setup: a shorter packet would not clearly exceed the limit, and the second case
  // would prove nothing.
  ASSERT_GT(data.size(), 1001u);

  struct Case {
    std::string reply;
    const char* line;
    int received;
  };
  const Case cases[] = {{std::string(1000, '\0'), "Printer_get cartridge info Fail", 0},
                        {data, "Printer_get cartridge info End", 1}};
  for (const Case& c : cases) {
    received = 0;
    log.clear();
    host.NewScript();
    Add("Printer_get cartridge info");
    Run([&](const TFrame& r) { return Reply(r, c.reply); });
    EXPECT_TRUE(Logged("Printer_get cartridge info Start"));
    EXPECT_TRUE(Logged(c.line)) << c.line;
    EXPECT_EQ(received, c.received);
  }

  // 1001 bytes is past the short-reply limit: it is read (and these bytes are no values).
  received = 0;
  log.clear();
  host.NewScript();
  Add("Printer_get cartridge info");
  Run([&](const TFrame& r) { return Reply(r, std::string(1001, '\0')); });
  // The event is raised and the End line logged even though the content is all zeros, so neither
  // one shows that the values made sense.
  EXPECT_EQ(received, 1);
  EXPECT_TRUE(Logged("Printer_get cartridge info End"));
}

// The status is stored and the event raised for every value, but a log line is written only for a
// status that has a text.
TEST_F(HostStatusIdentity, UpdateStatusLogsKnownValuesAndAlwaysRaisesTheEvent) {
  std::vector<uint8_t> raised;
  host.FOnPrinterUpdateStatus = [&](TBaseCommand*, uint8_t s) { raised.push_back(s); };
  struct Case {
    uint8_t status;
    const char* line;
  };
  const Case cases[] = {{5, "U_Get printer status=update display"},
                        {0, "U_Get printer status=ready"},
                        {9, nullptr},
                        {200, nullptr}};
  for (const Case& c : cases) {
    log.clear();
    host.NewScript();
    auto* cmd = AddAs<TCom_Prn_GetStatus>("U_Get printer status");
    Run([&](const TFrame& r) { return Reply(r, std::string(1, static_cast<char>(c.status))); });
    EXPECT_EQ(cmd->FStatus->GetParamValue(), c.status);
    if (c.line != nullptr) {
      EXPECT_TRUE(Logged(c.line)) << c.line;
    } else {
      // Searches for the beginning of the line, so an unknown status may not be logged in any
      // wording, not even as a number.
      for (const auto& l : log) EXPECT_EQ(l.find("U_Get printer status="), std::string::npos) << l;
    }
  }
  // The list is not cleared between cases, so it holds one event per run, in order.
  EXPECT_EQ(raised, (std::vector<uint8_t>{5, 0, 9, 200}));
}

// The reply is the printer status followed by three pairs of job id and state. The first id,
// 3000000000, is above the signed 32-bit maximum, so it would turn negative if read as signed.
TEST_F(HostStatusIdentity, GetStatusFillsTheJobListAndTheTabStatus) {
  Add("Printer_get status");
  const std::string reply =
      HexBytes(PythonPack({"b:1", "d:3000000000", "b:1", "d:8", "b:2", "d:7", "b:3"}));
  Run([&](const TFrame& r) { return Reply(r, reply); });
  EXPECT_EQ(requests.at(0).Command, 4);
  EXPECT_EQ(requests.at(0).SubCom, '?');
  EXPECT_EQ(requests.at(0).Data, "");
  EXPECT_EQ(view.FStatuses, (std::vector<uint8_t>{1}));
  EXPECT_EQ(view.FJobs.Item(0).FUniqueID, 3000000000u);
  EXPECT_EQ(view.FJobs.Item(0).FStatus, JS_PRINTING);
  EXPECT_EQ(view.FJobs.Item(2).FUniqueID, 7u);
  EXPECT_EQ(view.FJobs.Item(2).FStatus, JS_ABORTED);
  // Unlike the other status commands here, this one leaves no trace in the log.
  EXPECT_TRUE(log.empty());
}

// With status 2 only the four remarks before the command run; with status 0 all 39 do.
TEST_F(HostStatusIdentity, ExitIfNotReadyEndsTheScriptAfterItself) {
  // Position 5 of 40; the other 39 are remarks that log their text.
  struct Case {
    uint8_t status;
    size_t remarks_logged;
  };
  for (const Case& c : {Case{2, 4}, Case{0, 39}}) {
    log.clear();
    script_ends = 0;
    host.NewScript();
    for (int i = 1; i <= 40; ++i) {
      if (i == 5) {
        Add("Printer_Exit if not ready");
      } else if (auto* r = AddAs<TCom_Prn_Remark>("F_Remark")) {
        r->FRemark->SetParamValue("R" + std::to_string(i));
      }
    }
    Run([&](const TFrame& r) { return Reply(r, std::string(1, static_cast<char>(c.status))); });
    size_t remarks = 0;
    // rfind with position 0 tests only the start of the line, so just the remarks' own texts are
    // counted.
    for (const auto& l : log) remarks += l.rfind("R", 0) == 0 ? 1 : 0;
    EXPECT_EQ(remarks, c.remarks_logged) << int(c.status);
    // Leaving early still counts as a normal end: the end event comes exactly once in both cases.
    EXPECT_EQ(script_ends, 1);
    if (c.status == 2) {
      EXPECT_FALSE(Logged("R6"));
    }
  }
}

}  // namespace
}  // namespace lumet::test
