/*
 * Turns argument lists into TSimOptions and checks both the values read and the refusals. The
 * tests of whole command lines go through Parse, which clears the options and the error text
 * before handing over to ParseSimOptions, so a test may parse several times into the same two
 * objects. The last test calls IsLoopbackAddress directly, the question that decides whether an
 * address needs --allow-lan.
 */
#include <gtest/gtest.h>

#include "sim/sim_options.h"

namespace lumet::test {
namespace {

// Starts from fresh defaults on every call. Without the reset, an address or a message left by an
// earlier parse in the same test could satisfy a later check.
TSimParse Parse(const std::vector<std::string>& args, TSimOptions& o, std::string& err) {
  o = TSimOptions();
  err.clear();
  return ParseSimOptions(args, o, err);
}

TEST(SimOptions, ReadsEveryOption) {
  TSimOptions o;
  std::string err;
  ASSERT_EQ(Parse({"--listen", "127.0.0.5:0", "--pty", "--out", "/tmp/x", "--state-dir", "/tmp/s",
                   "--serial", "S1",
                   "--machine-id", "M", "--machine-code", "12", "--machine-version", "65535",
                   "--display-model", "D", "--ink", "0", "--no-card", "--print-ms", "10",
                   "--script-ms", "20", "--scripts", "A,,B", "--fail-next",
                   "--drop-ack-every", "3", "--corrupt-every", "4", "--close-after", "5",
                   "--delay-ms", "6", "--busy-at-start-ms", "7"},
                  o, err),
            TSimParse::Ok)
      << err;
  EXPECT_EQ(o.FListenAddress, "127.0.0.5");
  EXPECT_EQ(o.FListenPort, 0);
  EXPECT_TRUE(o.FPty);
  EXPECT_EQ(o.FOutDir, "/tmp/x");
  EXPECT_EQ(o.FStateDir, "/tmp/s");
  EXPECT_EQ(o.FSerial, "S1");
  EXPECT_EQ(o.FMachineCode, 12);
  EXPECT_EQ(o.FMachineVersion, 65535);
  EXPECT_EQ(o.FInk, 0);
  EXPECT_FALSE(o.FCard);
  EXPECT_EQ(o.FPrintMs, 10u);
  EXPECT_EQ(o.FScriptMs, 20u);
  // The empty item between the two commas of "A,,B" is dropped, so two names remain and not three.
  EXPECT_EQ(o.FScripts, (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(o.FFailNext);
  EXPECT_EQ(o.FDropAckEvery, 3u);
  EXPECT_EQ(o.FCorruptEvery, 4u);
  EXPECT_EQ(o.FCloseAfter, 5u);
  EXPECT_EQ(o.FDelayMs, 6u);
  EXPECT_EQ(o.FBusyAtStartMs, 7u);
}

TEST(SimOptions, DefaultsAreTheLoopbackPrinterWithTheCleaningScripts) {
  TSimOptions o;
  std::string err;
  ASSERT_EQ(Parse({}, o, err), TSimParse::Ok);
  EXPECT_EQ(o.FListenAddress, "127.0.0.1");
  EXPECT_EQ(o.FListenPort, 29011);
  EXPECT_EQ(o.FPrintMs, 1500u);
  EXPECT_EQ(o.FScripts, (std::vector<std::string>{"RegularClean", "HeavyClean"}));
}

TEST(SimOptions, RefusesWhatCannotBeRun) {
  const std::vector<std::vector<std::string>> bad = {
      {"--listen", "192.168.1.10:29011"},  // LAN without --allow-lan
      {"--listen", "0.0.0.0:0"},
      {"--listen", "127.0.0.1"},
      {"--listen", "127.0.0.1:65536"},
      {"--listen", "::1:0"},
      {"--ink", "101"},
      {"--ink", "-1"},
      {"--print-ms", "12x"},
      {"--machine-code", "70000"},
      {"--delay-ms"},
      {"--state-dir", ""},
      {"--out", ""},
      {"--no-listen"},
      {"--bogus"},
  };
  for (const auto& args : bad) {
    TSimOptions o;
    std::string err;
    // Each case is parsed alone, so one accepted line cannot hide another. The message must also
    // be a single line, whatever the mistake.
    EXPECT_EQ(Parse(args, o, err), TSimParse::Error) << args[0];
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), std::string::npos);
  }
}

TEST(SimOptions, LanAddressNeedsAllowLan) {
  TSimOptions o;
  std::string err;
  EXPECT_EQ(Parse({"--listen", "10.1.2.3:0"}, o, err), TSimParse::Error);
  EXPECT_NE(err.find("--allow-lan"), std::string::npos);
  EXPECT_EQ(Parse({"--allow-lan", "--listen", "10.1.2.3:0"}, o, err), TSimParse::Ok) << err;
  // An IPv6 address needs brackets to set it apart from the port: "[::1]:0" gives "::1" and port
  // 0, while the bare "::1:0" is refused above. Being loopback, it needs no --allow-lan.
  EXPECT_EQ(Parse({"--listen", "[::1]:0"}, o, err), TSimParse::Ok) << err;
  EXPECT_EQ(o.FListenAddress, "::1");
}

TEST(SimOptions, LoopbackAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},   {"127.255.0.9", true}, {"localhost", true}, {"::1", true},
      {"128.0.0.1", false},  {"127.0.0", false},    {"127.0.0.1.5", false},
      {"127.0.0.256", false}, {"1127.0.0.1", false}, {"", false},        {"127.0.0.1 ", false},
  };
  // The whole text has to be an address: "1127.0.0.1" and a trailing space both fail, though each
  // contains a loopback address.
  for (const auto& [addr, loop] : cases) EXPECT_EQ(IsLoopbackAddress(addr), loop) << addr;
}

}  // namespace
}  // namespace lumet::test
