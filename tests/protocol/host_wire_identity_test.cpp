/*
 * Checks the byte layouts of the identity request, the identity reply and the version reply.
 * PythonPack turns typed field strings into hex: a reader test loads those bytes into a driver
 * with SetReceived and inspects the returned struct, while a writer test compares the driver's
 * payload with the same hex. Where one driver writes and then reads, ResetReadIdx comes between
 * the two.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_pack_oracle.h"
#include "platform/clock.h"
#include "protocol/host_wire.h"
#include "test_support.h"
#include "wire.h"

namespace lumet::test {
namespace {

// The first 13 reply fields in wire order, which both reply tests start from. The prefix is the
// type: s string (given as hex), w word, d 32-bit number, o bool, r real. 3000000001 exceeds the
// signed 32-bit maximum, so a signed read would show.
const std::vector<std::string> kIdentityHead = {
    "s:" + HexOf("LUMET-0042"), "s:" + HexOf("MACH-7"), "s:" + HexOf("NX4832T035"),
    "s:" + HexOf("DSN99"),      "s:" + HexOf("FT5XK2QA"),
    "w:215", "w:3", "w:12", "d:3000000001", "o:1", "r:-1.25", "w:45", "o:1"};

TEST(HostStatusIdentityPayload, RequestCarriesTheSerialAsAString) {
  ManualClock clock;
  TPackDriver d(clock);
  WriteIdentityRequest(d, "FT5XK2QA");
  EXPECT_EQ(ToHex(d.GetDataStr()), PythonPack({"s:" + HexOf("FT5XK2QA")}));
  d.ResetReadIdx();
  EXPECT_EQ(ReadIdentityRequest(d), "FT5XK2QA");
}

TEST(HostStatusIdentityPayload, FullReplyReadsEveryField) {
  std::vector<std::string> fields = kIdentityHead;
  // Fields 14 to 18 complete the reply.
  for (const char* f : {"w:30", "w:7", "d:123456", "o:1", "r:68.5"}) fields.push_back(f);
  ManualClock clock;
  TPackDriver d(clock);
  SetReceived(d, HexBytes(PythonPack(fields)));
  const TPrinterIdentity id = ReadIdentityReply(d);
  EXPECT_EQ(id.PrinterID, "LUMET-0042");
  EXPECT_EQ(id.MachineID, "MACH-7");
  EXPECT_EQ(id.DisplayModel, "NX4832T035");
  EXPECT_EQ(id.DisplaySerNo, "DSN99");
  EXPECT_EQ(id.FTDISerNo, "FT5XK2QA");
  EXPECT_EQ(id.PrinterVersion, 215);
  EXPECT_EQ(id.MachineCode, 3);
  EXPECT_EQ(id.MachineVersion, 12);
  EXPECT_EQ(id.LastUpdate, 3000000001u);
  EXPECT_TRUE(id.HasWiFi);
  EXPECT_FLOAT_EQ(id.RetAdj, -1.25f);
  EXPECT_EQ(id.MinutesToSleep, 45);
  EXPECT_TRUE(id.SleepOnPowerBtn);
  EXPECT_EQ(id.MaxStoredFiles, 30);
  EXPECT_EQ(id.StoredFiles, 7);
  EXPECT_EQ(id.PrintsCounter, 123456u);
  EXPECT_TRUE(id.WiFiAPSupported);
  EXPECT_FLOAT_EQ(id.MachineHeight, 68.5f);

  // The printer side writes the same bytes.
  TPackDriver w(clock);
  WriteIdentityReply(w, id);
  EXPECT_EQ(ToHex(w.GetDataStr()), PythonPack(fields));
}

TEST(HostStatusIdentityPayload, ReplyEndingAfterField13TakesTheDefaults) {
  ManualClock clock;
  TPackDriver d(clock);
  SetReceived(d, HexBytes(PythonPack(kIdentityHead)));
  const TPrinterIdentity id = ReadIdentityReply(d);
  EXPECT_EQ(id.FTDISerNo, "FT5XK2QA");
  EXPECT_TRUE(id.SleepOnPowerBtn);
  EXPECT_EQ(id.MaxStoredFiles, 0);
  EXPECT_EQ(id.StoredFiles, 0);
  EXPECT_EQ(id.PrintsCounter, 0u);
  EXPECT_FALSE(id.WiFiAPSupported);
  // A plain read past the end would give 0, so the height needs its own default of 71, unlike the
  // four fields above.
  EXPECT_FLOAT_EQ(id.MachineHeight, 71.0f);
}

TEST(HostStatusIdentityPayload, VersionIsTheFirstTwoBytesMostSignificantFirst) {
  ManualClock clock;
  TPackDriver d(clock);
  SetReceived(d, HexBytes("01 2C FF"));
  // 0x01 * 256 + 0x2C = 300; the trailing 0xFF is ignored.
  EXPECT_EQ(ReadVersionReply(d), 300);
  // Bytes the reply lacks read as zero, not as what the buffer held before.
  SetReceived(d, HexBytes("05"));
  EXPECT_EQ(ReadVersionReply(d), 0x0500);
  SetReceived(d, HexBytes(""));
  EXPECT_EQ(ReadVersionReply(d), 0);
  TPackDriver w(clock);
  WriteVersionReply(w, 300);
  EXPECT_EQ(ToHex(w.GetDataStr()), "01 2C");
}

}  // namespace
}  // namespace lumet::test
