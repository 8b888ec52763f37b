// The COM port enumerator: the ids and serial of a Windows device path, the family's serial
// numbers, and the log lines of a scan as golden text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_shell.h"
#include "app/com_ports.h"
#include "app/reconnect_backoff.h"

namespace lumet::test {
namespace {

// Hands out a copy of a list that the test fills, and can change between two scans to act as if a
// port had been unplugged.
class TListedPorts final : public TPortEnumerator {
 public:
  std::vector<TSerialPortEntry> Ports() override { return FPorts; }
  std::vector<TSerialPortEntry> FPorts;
};

TEST(ComPortScanTest, CheckKeyNameReadsIdsAndSerialFromTheDevicePath) {
  const struct Case {
    const char* path;
    uint32_t vid;
    uint32_t pid;
    const char* serial;     // as CheckKeyName gives it
    // The path's serial has 13 characters, and SetSerNo keeps the first 12, so "VK12345678L2A"
    // becomes "VK12345678L2".
    const char* afterCut;   // after SetSerNo
  } cases[] = {
      {"FTDIBUS\\VID_0403+PID_6015+VK12345678L2A\\0000", 0x403, 0x6015, "VK12345678L2A",
       "VK12345678L2"},
      {"ftdibus\\vid_0403+pid_6015+vk12345678l2a\\0000", 0x403, 0x6015, "VK12345678L2A",
       "VK12345678L2"},
      {"FTDIBUS\\VID_0403+PID_6015+VK12345678L2A", 0x403, 0x6015, "VK12345678L2A", "VK12345678L2"},
      {"USB\\VID_0403&PID_6015\\VK12345678L2", 0x403, 0x6015, "", ""},
      {"FTDIBUS\\VID_0403+PID_6015\\0000", 0x403, 0x6015, "", ""},
      {"FTDIBUS\\VID_0403+VK12345678L2A\\0000", 0, 0, "", ""},
      {"ACPI\\PNP0501\\1", 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const TKeyNameIds ids = CheckKeyName(c.path);
    EXPECT_EQ(ids.VID, c.vid);
    EXPECT_EQ(ids.PID, c.pid);
    EXPECT_EQ(ids.SerNo, c.serial);
    TComInfo info;
    info.SetSerNo(ids.SerNo);
    EXPECT_EQ(info.FSerNo, c.afterCut);
  }
}

TEST(ComPortScanTest, OnlyTheFamilysSerialNumbersArePrinters) {
  const struct Case {
    const char* serial;
    // Each refused serial breaks one part of the rule: "VK1234567L2" has 11 characters,
    // "VK123456L278" has L2 in the wrong place, and the others have a wrong start, a wrong ending
    // or a character that is neither letter nor digit.
    bool lumet;
  } cases[] = {
      {"VK12345678L2", true},   {"VK1234567L2", false},  {"VK12345678LX", false},
      {"VK123456L278", false},  {"XK12345678L2", false}, {"VK1234\\678L2", false},
      {"VK1234;678L2", false},  {"VK1234 678L2", false}, {"", false},
  };
  for (const Case& c : cases) {
    TComInfo info;
    info.SetSerNo(c.serial);
    EXPECT_EQ(info.IsFTDILumet(), c.lumet) << c.serial;
  }
}

TEST(ComPortScanTest, AScanLogsEveryPortAndListsThePrinterPortsOnly) {
  TListedPorts ports;
  // One port without ids, one printer, one with the right ids and a bad serial, and one with a
  // good serial and the wrong ids. The last shows that the ids are checked first: its serial gets
  // no "Is Lumet" line.
  ports.FPorts = {
      {"/dev/ttyS0", "Serial", 0, 0, ""},
      {"/dev/ttyUSB0", "FT230X Basic UART", 0x403, 0x6015, "VK12345678L2"},
      {"/dev/ttyUSB1", "FT230X Basic UART", 0x403, 0x6015, "VK1234;678L2"},
      {"/dev/ttyUSB2", "CP2102", 0x10C4, 0xEA60, "VK12345679L2"},
  };
  std::vector<std::string> log;
  TComPorts scan(ports, [&log](const std::string& l) { log.push_back(l); });
  // The ids to look for have to be set before the scan, which compares each port with them as it
  // runs.
  scan.FLumetVID = LUMETVID;
  scan.FLumetPID = LUMETPID;
  scan.ReloadFromRegistry();
  std::vector<std::string> lines;
  for (const auto& p : scan.FPorts) lines.push_back(ComInfoLine(*p));
  // These lines write the ids as five hexadecimal digits, while the log below has them in decimal:
  // 0x403 is 1027 and 0x6015 is 24597.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "/dev/ttyS0 Serial 00000 00000  ",
                       "/dev/ttyUSB0 FT230X Basic UART 00403 06015  VK12345678L2",
                       "/dev/ttyUSB1 FT230X Basic UART 00403 06015  VK1234;678L2",
                       "/dev/ttyUSB2 CP2102 010C4 0EA60  VK12345679L2",
                   }));
  const std::vector<std::string> golden = {
      "Check Name:/dev/ttyS0",
      "FriendlyName=Serial",
      "Check Name:/dev/ttyUSB0",
      "FriendlyName=FT230X Basic UART",
      "Check Name:/dev/ttyUSB1",
      "FriendlyName=FT230X Basic UART",
      "Check Name:/dev/ttyUSB2",
      "FriendlyName=CP2102",
      "Look for lumet Vid:0  PID:0",
      "Look for lumet Vid:1027  PID:24597",
      "Is Lumet Vid:1027  PID:24597 SerNo:VK12345678L2",
      "Look for lumet Vid:1027  PID:24597",
      "Is Lumet Vid:1027  PID:24597 SerNo:VK1234;678L2",
      "Port /dev/ttyUSB1 is not a printer: its serial number \"VK1234;678L2\" is not 12 letters "
      "and digits beginning with VK and ending with L2.",
      "Look for lumet Vid:4292  PID:60000",
  };
  EXPECT_EQ(log, golden);
  EXPECT_TRUE(scan.IsLumet("/dev/ttyUSB0"));
  EXPECT_FALSE(scan.IsLumet("/dev/ttyUSB1"));
  EXPECT_FALSE(scan.IsLumet("/dev/ttyUSB2"));
  ASSERT_NE(scan.GetComInfos("/dev/ttyUSB2"), nullptr);
  EXPECT_EQ(scan.GetComInfos("/dev/ttyUSB2")->FVID, 0x10C4u);
  EXPECT_EQ(scan.GetComInfos("/dev/ttyUSB9"), nullptr);

  // A new scan forgets the ports that went.
  ports.FPorts.erase(ports.FPorts.begin() + 1);
  scan.ReloadFromRegistry();
  EXPECT_FALSE(scan.IsLumet("/dev/ttyUSB0"));
  EXPECT_EQ(scan.FPorts.size(), 3u);
}

TEST(PrinterReconnectTest, BackoffDoublesFromTheCycleUpToTheCapAndALiveLinkResetsIt) {
  TReconnectBackoff b;
  uint64_t now = 10000;
  std::vector<uint64_t> waits;
  for (int i = 0; i < 7; ++i) {
    b.Failed(now);
    // The limits are exact. After a failure at 10000 with a delay of 20000, the wait still holds
    // at 29999 and has run out at 30000.
    EXPECT_TRUE(b.Holding(now + b.Delay() - 1));
    EXPECT_FALSE(b.RunOut(now + b.Delay() - 1));
    EXPECT_TRUE(b.RunOut(now + b.Delay()));
    waits.push_back(b.Delay() / 1000);
    now += b.Delay();
    // Release ends the wait but keeps the number of failures, so the next delay doubles: 20, 40,
    // 80, 160, and then 300 where doubling would give 320. Succeeded, further down, is what brings
    // it back to 20.
    b.Release();
    EXPECT_FALSE(b.RunOut(now));
  }
  EXPECT_EQ(waits, (std::vector<uint64_t>{20, 40, 80, 160, 300, 300, 300}));
  b.Failed(now);
  b.Succeeded();
  EXPECT_FALSE(b.Holding(now));
  b.Failed(now);
  EXPECT_EQ(b.Delay(), 20000u);
}

}  // namespace
}  // namespace lumet::test
