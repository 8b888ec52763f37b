/*
 * Pins the host's command catalogue to a table and checks how its commands clone and reach the
 * printer. The table is compared by position with the host's prototypes, so it fixes their
 * creation order as well as their codes. Further tests serialize each prototype and its clone to
 * compare them, and probe which senders the packet driver accepts. The last ones run a one-command
 * script with no link and with a serial port, to show where frames go and how the script ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/flow_control.h"
#include "engine/object_stream.h"
#include "host_fixture.h"
#include "hostcmd/host_catalogue.h"

namespace lumet::test {
namespace {

// One expected catalogue row. The pair of cmd and sub does not identify a command: four rows share
// 4 and '?', and differ in name, class and type code.
struct Row {
  const char* name;
  const char* cls;
  uint8_t cmd;
  uint8_t sub;
  // Milliseconds to wait for a reply, compared with FTimeOutValue.
  uint32_t wait;
  // The two chunk senders are concurrent and not immediate; every other row is the reverse.
  bool concurrent;
  bool immediate;
  uint16_t code;
};

// Every row of the catalogue, in creation order.
const std::vector<Row> kRows = {
    {"F_Do", "TCom_Prn_Do", 45, '-', 50, false, true, 14944},
    {"F_Remark", "TCom_Prn_Remark", 45, '-', 50, false, true, 14945},
    {"Printer_Get_ID", "TCom_Prn_GetID", 1, ' ', 50, false, true, 14932},
    {"Printer_Get_Version", "TCom_Prn_GetVers", 2, ' ', 50, false, true, 14933},
    {"Printer_Init_Transfer_img", "TCom_Prn_InitTransfer", 3, 'I', 50, false, true, 14934},
    {"Printer_Transfer_img_data", "TCom_Prn_TransferChunk", 3, 'C', 500, true, false, 14935},
    {"F_Do until_end_transfer_img_data", "TCom_Do_Until_SendImgData", 0, 0, 50, false, true,
     14937},
    {"F_Do until_printer_ready", "TCom_Do_Until_Printer_Ready", 4, '?', 1000, false, true,
     14938},
    {"Printer_elaborate image", "TCom_Prn_ElaborateImage", 3, 'E', 1000, false, true, 14939},
    {"Printer_send config data", "TCom_Prn_SendConfigData", 5, '!', 50, false, true, 14941},
    {"Printer_exec script", "TCom_Prn_ExecScript", 6, '!', 50, false, true, 14942},
    {"F_Delay", "TCom_Prn_Delay", 45, '-', 50, false, true, 14943},
    {"U_Init Transfer file", "TCom_Prn_InitTransFile", 8, 'I', 50, false, true, 14955},
    {"U_Transfer file data", "TCom_Prn_TransferFileChunk", 8, 'C', 1000, true, false, 14956},
    {"F_Do until end transfer file data", "TCom_Do_Until_EndSendFileData", 0, 0, 50, false,
     true, 14957},
    {"U_Transfer file finished", "TCom_Prn_TransferFileEnd", 8, 'E', 1000, false, true, 14958},
    {"U_Install update", "TCom_Prn_InstallUpdate", 8, 'R', 1000, false, true, 14959},
    {"U_Get printer status", "TCom_Prn_GetStatus", 4, '?', 1000, false, true, 14960},
    {"T_Get remote directory init", "TCom_GetDirsFilesInit", 9, 'I', 1000, false, true, 14966},
    {"B_Balloon", "TCom_Balloon", 45, '-', 50, false, true, 14967},
    {"Printer_Start Print", "TCom_Prn_StartPrint", 10, '!', 350, false, true, 14968},
    {"Printer_Connect WI-FI", "TCom_Prn_WIFIConnect", 11, ' ', 50, false, true, 14972},
    {"Printer_send extra parameters", "TCom_Prn_SetExtraParams", 12, '!', 50, false, true,
     14981},
    {"Printer_get cartridge info", "TCom_Prn_GetCartInfo", 13, ' ', 50, false, true, 14986},
    {"Printer_Translate Display", "TCom_DisplTrans", 14, '!', 50, false, true, 14988},
    {"Printer_get status", "TCom_Get_Printer_Status", 4, '?', 50, false, true, 14989},
    {"Printer_Exit if not ready", "TCom_Exit_If_Not_Ready", 4, '?', 50, false, true, 14990},
    {"Printer_send cartridges info", "TCom_SendCartInfos", 15, '!', 50, false, true, 14991},
};

class HostCatalogue : public HostFixture {};

TEST_F(HostCatalogue, EveryRowHasItsNameClassCodesWaitConcurrencyAndTypeCode) {
  const auto& protos = host.Prototypes();
  // Both counts are asserted before the loop, since it indexes the prototypes by table position. A
  // new command therefore needs its row at the matching place.
  ASSERT_EQ(protos.size(), kRows.size());
  ASSERT_EQ(host.FCommands.Count(), static_cast<int>(kRows.size()));
  for (size_t i = 0; i < kRows.size(); ++i) {
    const Row& row = kRows[i];
    SCOPED_TRACE(row.name);
    TBaseCommand* c = protos[i];
    EXPECT_EQ(c->FName, row.name);
    EXPECT_STREQ(c->ClassType().Name, row.cls);
    EXPECT_EQ(c->FCommandID, row.cmd);
    EXPECT_EQ(c->FSubComID, row.sub);
    EXPECT_EQ(c->FTimeOutValue, row.wait);
    EXPECT_EQ(c->FConcurrent, row.concurrent);
    EXPECT_EQ(c->FImmediateCommand, row.immediate);
    EXPECT_EQ(c->ClassType().Code, row.code);
    // FindCode reports the code through this variable, so the registry's answer is checked apart
    // from the code held in the class type.
    uint16_t registered = 0;
    EXPECT_TRUE(HostRegistry().FindCode(c->ClassType(), registered));
    EXPECT_EQ(registered, row.code);
    // Found by the editor under its display name, bound to the module and its driver.
    EXPECT_EQ(host.FCommands.GetCommand(row.name), c);
    EXPECT_EQ(c->FModule, &host);
    EXPECT_EQ(c->FPackDriver, host.FPackDrv);
    // Rows with command 45 or 0 are left out, so no destination is required of them here.
    if (row.cmd != 45 && row.cmd != 0) {
      EXPECT_EQ(c->FDestination, ADDR_PRINTER);
    }
  }
}

TEST_F(HostCatalogue, EveryPrototypeClonesToAnEqualCommand) {
  // A parameter value that differs from the constructor's shows that it travels.
  host.Prototype<TCom_Prn_Delay>()->FDelay->SetParamValue(2500);
  host.Prototype<TCom_Prn_Remark>()->FRemark->SetParamValue("load the tags");
  for (TBaseCommand* proto : host.Prototypes()) {
    SCOPED_TRACE(proto->FName);
    std::unique_ptr<TBaseCommand> clone = host.CloneCommand(proto);
    ASSERT_NE(clone, nullptr);
    // Compares addresses: the clone must share the very same class type object, not one that
    // merely looks equal.
    EXPECT_EQ(&clone->ClassType(), &proto->ClassType());
    EXPECT_EQ(clone->GetDisplayName(), proto->GetDisplayName());
    EXPECT_EQ(clone->FPackDriver, host.FPackDrv);
    TObjectStream a(HostRegistry()), b(HostRegistry());
    a.Put(*proto);
    b.Put(*clone);
    EXPECT_EQ(a.Bytes(), b.Bytes());
  }
}

TEST_F(HostCatalogue, TheDriverSpeaksOnlyToThePrinterAndFollowsTheModuleIdentifier) {
  TPackDriver* d = host.FPackDrv;
  EXPECT_EQ(d->FTag, 1);
  EXPECT_EQ(d->FDestination, ADDR_PRINTER);
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(d->IsAGoodSender(static_cast<uint8_t>(b)), b == ADDR_PRINTER) << b;
    EXPECT_EQ(d->IsAGoodSenderOrReceiver(static_cast<uint8_t>(b)), b == ADDR_PRINTER) << b;
  }
  Add("Printer_elaborate image");
  // The identifier changes after the command was cloned into the script, so a 'Q' in the frame
  // shows that it is not fixed at cloning.
  host.SetModuleID('Q');
  host.ExecuteScript();
  ASSERT_EQ(link.FWritten.size(), 1u);
  EXPECT_EQ(link.FWritten.front().at(0), 'Q') << "the sender byte";
}

TEST_F(HostCatalogue, WithoutALinkPacketsAreDroppedAndTheCommandFailsAfterItsRetries) {
  host.SetTCPLink(nullptr);
  Add("Printer_elaborate image");
  host.ExecuteScript();
  // The bound keeps the test from hanging if the host never gives up. With 200 ms a tick it allows
  // 40 seconds on the manual clock, without real waiting.
  for (int i = 0; i < 200 && host.FRunning; ++i) Tick();
  EXPECT_TRUE(link.FWritten.empty());
  EXPECT_FALSE(host.FRunning);
  ASSERT_EQ(fatals.size(), 1u);
  EXPECT_EQ(fatals[0], "Printer_elaborate image Ack time out 15");
}

TEST_F(HostCatalogue, BytesFromTheSerialPortReachTheDriverAndFramesGoBackThroughIt) {
  auto serial = std::make_unique<TLinkEnd>();
  // Taken before the move, which leaves serial empty. The host owns the port from then on, so this
  // pointer is good only while the host keeps it.
  TLinkEnd* port = serial.get();
  host.SetSdopSer(std::move(serial));
  Add("Printer_elaborate image");
  host.ExecuteScript();
  ASSERT_EQ(port->FWritten.size(), 1u);
  EXPECT_TRUE(link.FWritten.empty()) << "the serial port goes before the TCP connection";
  const TFrame r = Parse(port->FWritten.front());
  ASSERT_TRUE(port->FOnData);
  // Plays the arrival of bytes on the port. The acknowledge carries the request's own Ref and
  // codes, and as the script has one command, it ends the script too.
  port->FOnData(port, Ack(r));
  EXPECT_FALSE(host.FRunning);
  EXPECT_EQ(script_ends, 1);
  EXPECT_TRUE(Logged("Printer_elaborate image..."));
}

}  // namespace
}  // namespace lumet::test
