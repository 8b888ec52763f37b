/*
 * Runs whole command lines through ParseCliArgs and checks either the parsed options or a piece of
 * the refusal text, then drives MakeJobId with a fixed list of draws. No printer or link is
 * needed: the parser writes into a TCliOptions and an error string, and the id maker takes its
 * random source as a callable.
 */
#include <gtest/gtest.h>

#include "cli/cli_args.h"
#include "cli/job_id.h"

namespace lumet::test {
namespace {

TEST(CliArgs, AcceptedCommandLines) {
  TCliOptions o;
  std::string error;
  ASSERT_TRUE(ParseCliArgs({"--printer", "tcp:10.0.0.7", "info"}, o, error)) << error;
  // Without a port in the address, 29011 is filled in.
  EXPECT_EQ(o.PrinterText(), "tcp:10.0.0.7:29011");
  EXPECT_EQ(o.Command, TCliCommand::Info);

  // Options may follow the command. The brackets keep the colons of an IPv6 host apart from the
  // one before the port, and Host holds it without them.
  ASSERT_TRUE(ParseCliArgs({"status", "--timeout", "5", "--printer", "tcp:[::1]:4000"}, o, error))
      << error;
  EXPECT_EQ(o.Host, "::1");
  EXPECT_EQ(o.Port, 4000);
  EXPECT_EQ(o.TimeoutSeconds, 5u);

  ASSERT_TRUE(ParseCliArgs({"--printer", "serial:/dev/pts/3", "run", "BtnRegularClean"}, o, error));
  EXPECT_EQ(o.LinkKind, TCliLinkKind::Serial);
  EXPECT_EQ(o.Device, "/dev/pts/3");
  EXPECT_EQ(o.ScriptName, "BtnRegularClean");

  // Files and options may be mixed. A setting splits at its first '=', so "PrnName=a=b" gives the
  // value "a=b", and after "--" a leading dash no longer marks an option.
  ASSERT_TRUE(ParseCliArgs({"--printer", "tcp:h:1", "print", "a.png", "--copies", "3", "b.png",
                            "--set", "OffsX=1.5", "--set", "PrnName=a=b",
                            "--no-cartridge-check", "--", "-odd.png"},
                           o, error))
      << error;
  EXPECT_EQ(o.Files, (std::vector<std::string>{"a.png", "b.png", "-odd.png"}));
  EXPECT_EQ(o.Copies, 3);
  EXPECT_EQ(o.Settings, (std::vector<std::pair<std::string, std::string>>{
                            {"OffsX", "1.5"}, {"PrnName", "a=b"}}));
  EXPECT_FALSE(o.CartridgeCheck);
}

TEST(CliArgs, RefusedCommandLinesSayWhy) {
  const struct {
    std::vector<std::string> args;
    // A fragment to be found anywhere in the message, so the wording around it may change.
    const char* error;
  } rows[] = {
      {{"info"}, "--printer is required"},
      {{"--printer", "tcp:h"}, "no command given"},
      {{"--printer", "usb:1", "info"}, "tcp:HOST[:PORT] or serial:DEVICE"},
      {{"--printer", "tcp:", "info"}, "no host"},
      {{"--printer", "tcp:h:0", "info"}, "bad port"},
      {{"--printer", "tcp:h:70000", "info"}, "bad port"},
      {{"--printer", "tcp:[::1", "info"}, "unclosed"},
      {{"--printer", "serial:", "info"}, "no device"},
      {{"--printer", "tcp:h", "print"}, "at least one file"},
      {{"--printer", "tcp:h", "run"}, "one script name"},
      {{"--printer", "serial:/dev/pts/2", "run", ""}, "one script name"},
      {{"--printer", "tcp:h", "print", "a.png", ""}, "empty file name"},
      {{"--printer", "tcp:h", "info", "extra"}, "takes no operand"},
      {{"--printer", "tcp:h", "eject"}, "unknown command"},
      {{"--printer", "tcp:h", "--timeout", "0", "info"}, "--timeout takes"},
      {{"--printer", "tcp:h", "--timeout", "5s", "info"}, "--timeout takes"},
      {{"--printer", "tcp:h", "print", "a", "--copies", "0"}, "--copies takes"},
      {{"--printer", "tcp:h", "print", "a", "--set", "=1"}, "KEY=VALUE"},
      {{"--printer", "tcp:h", "print", "a", "--set"}, "needs a value"},
      {{"--printer", "tcp:h", "status", "--copies", "2"}, "belong to print"},
      {{"--printer", "tcp:h", "--frobnicate", "info"}, "unknown option"},
  };
  for (const auto& r : rows) {
    TCliOptions o;
    std::string error;
    EXPECT_FALSE(ParseCliArgs(r.args, o, error)) << r.error;
    EXPECT_NE(error.find(r.error), std::string::npos) << "got: " << error;
  }
}

TEST(JobId, NeverTheListsInitialNumbersNorOneStillListed) {
  TJobsIdMng listed;
  listed.Add(500);
  const uint32_t draws[] = {0, 1, 2, 500, 501};
  size_t next = 0;
  // 0, 1 and 2 are refused, 500 is still listed, so 501 is taken. The count of five shows that
  // drawing stops at the first usable number; a sixth draw would read past the array.
  EXPECT_EQ(MakeJobId([&] { return draws[next++]; }, listed), 501u);
  EXPECT_EQ(next, 5u);
}

}  // namespace
}  // namespace lumet::test
