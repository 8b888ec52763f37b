// A job folder for the converter: its own registry store holding the driver key, its own
// notification folder, pages written by the independent BMP writer, a receiver that records
// every frame, and the real spoolconv binary run with exactly the arguments a test gives.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/driver_key.h"
#include "page_fixtures.h"
#include "platform/registry_store.h"
#include "spoolconv/notify_record.h"
#include "spoolconv/notify_socket.h"
#include "test_support.h"

extern "C" char** environ;

namespace lumet::test {

constexpr const char* RECEIVER_TITLE = "Lumet spool receiver";

class SpoolJob {
 public:
  SpoolJob()
      : FRegistry("HKEY_LOCAL_MACHINE", Dir() / "registry" / "HKEY_LOCAL_MACHINE.reg") {
    std::filesystem::create_directories(Dir() / "registry");
    std::filesystem::create_directories(Dir() / "run");
    std::filesystem::create_directories(Dir() / "spool");
    FRegistry.CreateKey(DRIVER_KEY_PATH);
    // The receiver in this process and the converter's children find the same folder.
    FOldRuntime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    ::setenv("XDG_RUNTIME_DIR", (Dir() / "run").c_str(), 1);
  }
  ~SpoolJob() {
    FReceiver.Stop();
    if (FOldRuntime.empty()) {
      ::unsetenv("XDG_RUNTIME_DIR");
    } else {
      ::setenv("XDG_RUNTIME_DIR", FOldRuntime.c_str(), 1);
    }
  }

  const std::filesystem::path& Dir() const { return FDir.path(); }
  std::filesystem::path Spool() const { return Dir() / "spool"; }
  std::filesystem::path LogPath() const { return Dir() / "spool.log"; }

  void Set(const std::string& name, const std::string& value) {
    FRegistry.SetValue(DRIVER_KEY_PATH, name, RegValue::String(value));
  }
  void SetKey(const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values) Set(name, value);
  }
  void SetLog() {
    Set("is_log_file", "true");
    Set("log_file", LogPath().string());
  }

  // Pages base_1 .. base_n at the given depths (without extension, as the driver names them),
  // for several jobs with one run of the writer.
  void WritePages(const std::vector<std::pair<std::filesystem::path, std::vector<int>>>& jobs,
                  int width = 7, int height = 5) {
    std::vector<TBmpLayout> layouts;
    std::vector<std::filesystem::path> targets;
    for (const auto& [base, bits] : jobs) {
      for (size_t i = 0; i < bits.size(); ++i) {
        TBmpLayout l;
        l.Name = "page" + std::to_string(layouts.size());
        l.Width = width;
        l.Height = height;
        l.Bits = bits[i];
        l.PixelsPerMetre = 11811;
        layouts.push_back(l);
        targets.push_back(base.string() + "_" + std::to_string(i + 1));
      }
    }
    const std::filesystem::path scratch = Dir() / "pages";
    std::filesystem::create_directories(scratch);
    WriteBmpFixtures(scratch, layouts);
    for (size_t i = 0; i < layouts.size(); ++i) {
      std::filesystem::rename(scratch / (layouts[i].Name + ".bmp"), targets[i]);
    }
  }
  void WritePages(const std::filesystem::path& base, const std::vector<int>& bits) {
    WritePages({{base, bits}});
  }

  void StartReceiver(uint32_t answer = 1) {
    ASSERT_TRUE(FReceiver
                    .Start(RECEIVER_TITLE,
                           [this, answer](const TNotifyRecord& r) {
                             std::lock_guard<std::mutex> lock(FLock);
                             FRecords.push_back(r);
                             return answer;
                           })
                    .Ok());
    Set("WM_FORM_NAME", RECEIVER_TITLE);
  }
  std::vector<TNotifyRecord> Records() {
    std::lock_guard<std::mutex> lock(FLock);
    return FRecords;
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const TNotifyRecord& r : Records()) texts.push_back(Utf16ToUtf8(r.Text));
    return texts;
  }

  // Runs the real converter with `args` as its argument vector; its exit status.
  int Run(const std::vector<std::string>& args,
          const std::map<std::string, std::string>& env = {}) {
    // Everything the child needs is built before the fork: the receiver's thread may hold a
    // lock of the allocator at that moment, so the child does nothing but exec.
    const std::string program = std::string(LUMET_BIN_DIR) + "/spoolconv";
    std::map<std::string, std::string> vars = env;
    vars["LUMET_REGISTRY_DIR"] = (Dir() / "registry").string();
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (vars.count(entry.substr(0, entry.find('='))) == 0) envText.push_back(entry);
    }
    for (const auto& [k, v] : vars) envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int RunJob(const std::filesystem::path& base, int pages) {
    return Run({base.string(), std::to_string(pages)});
  }

  // A stand-in for the application the converter starts: it writes its arguments, each ended
  // by a zero byte, to `<script>.args` (renamed into place, so a reader never sees half).
  std::filesystem::path WriteStubApp(const std::string& name = "stub app") {
    const std::filesystem::path script = Dir() / name;
    WriteFile(script,
              "#!/bin/sh\n"
              "out=\"$0.args\"\n"
              "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.part\"\n"
              "mv \"$out.part\" \"$out\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
  }
  // The arguments the stub received, waiting for it a few seconds (it is not waited for).
  static std::vector<std::string> StubArgs(const std::filesystem::path& script) {
    const std::filesystem::path out = script.string() + ".args";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<std::string> args;
    const std::string bytes = ReadFile(out);
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\0') {
        args.push_back(bytes.substr(start, i - start));
        start = i + 1;
      }
    }
    return args;
  }

  // The log as UTF-8 (it is UTF-16LE on disk).
  std::string LogText() const {
    const std::string bytes = ReadFile(LogPath());
    std::u16string units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      units += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                     (static_cast<uint8_t>(bytes[i + 1]) << 8));
    }
    return Utf16ToUtf8(units);
  }

 private:
  TempDir FDir;
  FileRegistryStore FRegistry;
  TNotifyReceiver FReceiver;
  std::mutex FLock;
  std::vector<TNotifyRecord> FRecords;
  std::string FOldRuntime;
};

}  // namespace lumet::test
