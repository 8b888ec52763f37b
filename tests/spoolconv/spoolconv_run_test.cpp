// The converter as a function, with the notifier, the launcher and the log replaced: what it
// does with each outcome of a notification and each launch.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/driver_key.h"
#include "page_fixtures.h"
#include "platform/registry_store.h"
#include "spoolconv/spool_convert.h"
#include "test_support.h"

namespace lumet::test {
namespace {

namespace fs = std::filesystem;

// Runs RunSpoolconv against replaced collaborators and judges it by what they collected: the texts
// offered to the notifier, the argument vectors given to the launcher, and the log. RunFixture
// fills a driver key, writes the pages and wires the fakes into the environment; a test scripts
// its failures before calling Run. A job's messages are "start", one for each page and "end".
class ScriptedNotifier final : public TSpoolNotifier {
 public:
  std::vector<TNotifyResult> Outcomes;  // taken in order; Sent once they run out
  std::vector<std::string> Texts;
  TNotifyResult Notify(const std::string&, uint32_t, const std::string& text) override {
    Texts.push_back(text);
    // The text is stored first, so the size is the number of this call: with two outcomes, calls 1
    // and 2 take entries 0 and 1 and call 3 gets the default.
    if (Texts.size() <= Outcomes.size()) return Outcomes[Texts.size() - 1];
    return {};
  }
};

class RecordingLauncher final : public TSpoolLauncher {
 public:
  std::vector<std::vector<std::string>> Calls;
  TResult Fail;
  TResult Spawn(const std::vector<std::string>& argv) override {
    Calls.push_back(argv);
    return Fail;
  }
};

class MemoryLog final : public TSpoolLog {
 public:
  explicit MemoryLog(std::string& text) : FText(text) {}
  void Write(std::string_view lines) override { FText += lines; }

 private:
  // Refers to the fixture's string, so the text outlives the log object, which the converter owns.
  std::string& FText;
};

struct RunFixture {
  TempDir Dir;
  MemoryRegistryStore Registry{"HKEY_LOCAL_MACHINE"};
  ScriptedNotifier Notifier;
  RecordingLauncher Launcher;
  std::string Log;
  TSpoolEnvironment Env;
  // A prefix for the page names, not a file. It is built from Dir, which therefore has to be
  // declared earlier.
  fs::path Base = Dir / "job";

  explicit RunFixture(int pages) {
    Registry.CreateKey(DRIVER_KEY_PATH);
    for (const auto& [n, v] : std::vector<std::pair<std::string, std::string>>{
             {"color_format", "png"}, {"color_ext", "png"}, {"WM_FORM_NAME", "Korvel"},
             {"is_log_file", "true"}, {"log_file", "memory"}, {"load_extapp", "true"},
             {"extapp", "/opt/korvel"}}) {
      Registry.SetValue(DRIVER_KEY_PATH, n, RegValue::String(v));
    }
    // Env points into this object, so a fixture must not be copied or moved.
    Env.Registry = &Registry;
    Env.Notifier = &Notifier;
    Env.Launcher = &Launcher;
    // The path is ignored, so the "memory" set as log_file never names a file on disk.
    Env.OpenLog = [this](const fs::path&) { return std::make_unique<MemoryLog>(Log); };
    std::vector<TBmpLayout> layouts;
    for (int i = 1; i <= pages; ++i) layouts.push_back({.Name = "job_" + std::to_string(i)});
    WriteBmpFixtures(Dir.path(), layouts);
    // The writer adds ".bmp", but the converter looks for bare names such as "job_1".
    for (int i = 1; i <= pages; ++i) {
      fs::rename(Dir / ("job_" + std::to_string(i) + ".bmp"), Dir / ("job_" + std::to_string(i)));
    }
  }
  void Run(int pages) { RunSpoolconv("\"" + Base.string() + "\" " + std::to_string(pages), Env); }
};

TEST(SpoolconvRun, TimedOutReceiverIsNotAskedAgainInTheSameJob) {
  RunFixture f(2);
  f.Notifier.Outcomes = {{TNotifyOutcome::Sent, ""}, {TNotifyOutcome::TimedOut, "no answer"}};
  f.Run(2);
  const std::string b = f.Base.string();
  // Two pages would normally make four messages; the second timed out, so page 2 and "end" are
  // logged as skipped and never offered.
  EXPECT_EQ(f.Notifier.Texts, (std::vector<std::string>{"start", b + "_1.png"}));
  EXPECT_NE(f.Log.find("SendMessage TIMEOUT = " + b + "_1.png\r\n"), std::string::npos) << f.Log;
  EXPECT_NE(f.Log.find("SendMessage SKIPPED = " + b + "_2.png\r\n"), std::string::npos);
  EXPECT_NE(f.Log.find("SendMessage SKIPPED = end\r\n"), std::string::npos);
  ASSERT_EQ(f.Launcher.Calls.size(), 1u);  // the job itself goes on
  EXPECT_EQ(f.Launcher.Calls[0],
            (std::vector<std::string>{"/opt/korvel", b + "_1.png", b + "_2.png"}));
}

TEST(SpoolconvRun, MissingReceiverIsLoggedWithTheSystemsText) {
  RunFixture f(1);
  f.Notifier.Outcomes = {{TNotifyOutcome::NotFound, "No such file or directory"}};
  f.Run(1);
  // rfind with position 0 matches only at the start, so this entry must open the log.
  EXPECT_EQ(f.Log.rfind("FindWindow ERROR = \r\nKorvel\r\nGetLastError = No such file or "
                        "directory\r\n",
                        0),
            0u)
      << f.Log;
  EXPECT_EQ(f.Notifier.Texts.size(), 3u);  // not found is no time-out: the others are tried
}

TEST(SpoolconvRun, FailedLaunchIsLogged) {
  RunFixture f(1);
  f.Launcher.Fail = TResult::Failure("Cannot start \"/opt/korvel\": No such file or directory.");
  f.Run(1);
  EXPECT_NE(f.Log.find("ShellExecute ERROR = /opt/korvel\r\nGetLastError = Cannot start"),
            std::string::npos)
      << f.Log;
  // A failed launch does not keep the closing message from being sent.
  EXPECT_EQ(f.Notifier.Texts.back(), "end");
}

TEST(SpoolconvRun, DamagedRegistryFileStopsTheJobBeforeAnyPageIsTouched) {
  RunFixture f(1);
  FileRegistryStore damaged("HKEY_LOCAL_MACHINE", f.Dir / "HKEY_LOCAL_MACHINE.reg");
  // Written after the store is constructed, so the exception has to come from the run.
  WriteFile(f.Dir / "HKEY_LOCAL_MACHINE.reg", "this is no registry file\r\n[unterminated\r\n");
  f.Env.Registry = &damaged;
  EXPECT_THROW(f.Run(1), ERegistryException);
  // The page keeps its raw name and no message went out, so the job can be run again.
  EXPECT_TRUE(fs::exists(f.Dir / "job_1"));
  EXPECT_TRUE(f.Notifier.Texts.empty());
}

}  // namespace
}  // namespace lumet::test
