// The USB adapter's latency timer on a fake sysfs tree: set to 1 where the attribute exists and
// can be written, followed through by-id links, left alone where there is none, and a refusal
// logged once with the file to write.
#include "platform/latency_timer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/text.h"
#include "test_support.h"

namespace lumet::test {
namespace {

// Root may write any file of the fake tree, so a refusal comes through here.
class TRefusingFiles final : public TLatencyFiles {
 public:
  bool Write(const std::filesystem::path&, const std::string&) override { return false; }
};

class LatencyTimerTest : public ::testing::Test {
 protected:
  LatencyTimerTest() {
    namespace fs = std::filesystem;
    fs::create_directories(Dev() / "pts");
    for (const char* tty : {"ttyUSB0", "ttyUSB1"}) {
      fs::create_directories(Attribute(tty).parent_path());
      WriteFile(Dev() / tty, "");
      WriteFile(Attribute(tty), "16\n");
    }
    WriteFile(Dev() / "pts" / "3", "");
    fs::create_directories(Dev() / "serial" / "by-id");
    fs::create_symlink("../../ttyUSB1", Dev() / "serial" / "by-id" / "usb-FTDI_X-if00-port0");
  }
  std::filesystem::path Dev() const { return FDir.path() / "dev"; }
  std::filesystem::path Sys() const { return FDir.path() / "sys"; }
  std::filesystem::path Attribute(const std::string& tty) const {
    return Sys() / "bus" / "usb-serial" / "devices" / tty / "latency_timer";
  }

  TempDir FDir;
  std::vector<std::string> FLog;
};

TEST_F(LatencyTimerTest, SetsTheAttributeOfTheDevicesOwnTtyOrLogsARefusalOnce) {
  const struct Case {
    const char* name;
    const char* device;  // below the fake /dev
    bool refuse;
    TLatencyResult result;
    const char* usb0;  // the attributes afterwards
    const char* usb1;
    const char* loggedFile;  // the tty whose attribute the one log line names, or none
  } cases[] = {
      {"ttyUSB0 at 16", "ttyUSB0", false, TLatencyResult::Set, "1", "16", nullptr},
      {"by-id link", "serial/by-id/usb-FTDI_X-if00-port0", false, TLatencyResult::Set, "16", "1",
       nullptr},
      {"pseudo-terminal", "pts/3", false, TLatencyResult::NoTimer, "16", "16", nullptr},
      {"missing device", "ttyUSB9", false, TLatencyResult::NoTimer, "16", "16", nullptr},
      {"write refused", "ttyUSB0", true, TLatencyResult::Refused, "16", "16", "ttyUSB0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Attribute("ttyUSB0"), "16\n");
    WriteFile(Attribute("ttyUSB1"), "16\n");
    FLog.clear();
    TLatencyFiles plain;
    TRefusingFiles refusing;
    TLatencyTimerTuner tuner(Sys(), c.refuse ? static_cast<TLatencyFiles&>(refusing) : plain,
                             [this](const std::string& l) { FLog.push_back(l); });
    EXPECT_EQ(tuner.Adjust(Dev() / c.device), c.result);
    EXPECT_EQ(std::string(TrimBlanks(ReadFile(Attribute("ttyUSB0")))), c.usb0);
    EXPECT_EQ(std::string(TrimBlanks(ReadFile(Attribute("ttyUSB1")))), c.usb1);
    if (c.loggedFile == nullptr) {
      EXPECT_TRUE(FLog.empty()) << FLog.front();
      continue;
    }
    ASSERT_EQ(FLog.size(), 1u);
    EXPECT_NE(FLog[0].find(Attribute(c.loggedFile).string()), std::string::npos) << FLog[0];
    EXPECT_NE(FLog[0].find("up to 16 ms"), std::string::npos) << FLog[0];
    EXPECT_NE(FLog[0].find("write 1 to"), std::string::npos) << FLog[0];
    // The same port opened again says nothing more.
    EXPECT_EQ(tuner.Adjust(Dev() / c.device), TLatencyResult::Refused);
    EXPECT_EQ(FLog.size(), 1u);
  }
}

TEST_F(LatencyTimerTest, AnAttributeAlreadyAtOneIsNotWritten) {
  WriteFile(Attribute("ttyUSB0"), "1\n");
  TRefusingFiles refusing;
  TLatencyTimerTuner tuner(Sys(), refusing, [this](const std::string& l) { FLog.push_back(l); });
  EXPECT_EQ(tuner.Adjust(Dev() / "ttyUSB0"), TLatencyResult::AlreadySet);
  EXPECT_TRUE(FLog.empty());
}

}  // namespace
}  // namespace lumet::test
