// The receive latency timer of a USB serial adapter. The adapter holds back a short reply until
// its buffer fills or the timer runs out (16 ms by default), and every chunk of a page waits for
// its acknowledge: on a full page that is seconds beside the time on the wire. Linux shows the
// timer as bus/usb-serial/devices/<tty>/latency_timer under sysfs; other drivers and
// pseudo-terminals have none and are left alone.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>


namespace lumet {

constexpr const char* SYSFS_ROOT = "/sys";
// What the printer link wants: replies passed on after 1 ms.
constexpr const char* LATENCY_TIMER_WANTED = "1";

// Reads and writes the attribute file. Tests refuse writes through it, since root may write
// any file of a fake tree.
class TLatencyFiles {
 public:
  virtual ~TLatencyFiles() = default;
  // The file's first line without blanks; nothing when it cannot be read (or does not exist).
  virtual std::optional<std::string> Read(const std::filesystem::path& file);
  // False when the file cannot be written.
  virtual bool Write(const std::filesystem::path& file, const std::string& text);
};

enum class TLatencyResult { NoTimer, AlreadySet, Set, Refused };

// The attribute file of a serial device: links (a by-id name) are followed to the tty; empty
// when the device does not resolve.
std::filesystem::path LatencyTimerFile(const std::filesystem::path& device,
                                       const std::filesystem::path& sysfsRoot);

class TLatencyTimerTuner {
 public:
  TLatencyTimerTuner(std::filesystem::path sysfsRoot, TLatencyFiles& files,
                     std::function<void(const std::string&)> log)
      : FSysfsRoot(std::move(sysfsRoot)), FFiles(files), FLog(std::move(log)) {}

  // Sets the device's timer to 1 ms when it has one; a timer that cannot be set is logged once
  // per file with how to set it.
  TLatencyResult Adjust(const std::filesystem::path& device);

 private:
  std::filesystem::path FSysfsRoot;
  TLatencyFiles& FFiles;
  std::function<void(const std::string&)> FLog;
  std::set<std::filesystem::path> FReported;
};

}  // namespace lumet
