/*
 * Lowers the receive latency timer of a serial adapter through its sysfs attribute. Adjust
 * resolves the device to its attribute file, writes only when the value differs, and reads it back
 * before reporting Set. All file access goes through the virtual Read and Write.
 */
#include "platform/latency_timer.h"

#include <fstream>
#include <system_error>

#include "platform/text.h"

namespace lumet {

std::optional<std::string> TLatencyFiles::Read(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  // An empty file sets only the eof and fail bits and gives an empty string; the bad bit means the
  // read itself failed.
  if (in.bad()) return std::nullopt;
  return std::string(TrimBlanks(line));
}

bool TLatencyFiles::Write(const std::filesystem::path& file, const std::string& text) {
  // A sysfs attribute takes its value in place: it cannot be replaced by a renamed file.
  std::ofstream out(file, std::ios::out | std::ios::trunc);
  if (!out) return false;
  out << text << '\n';
  // Flushed here so that a value the kernel rejects shows in the returned state; the destructor
  // would lose that error.
  out.flush();
  return static_cast<bool>(out);
}

std::filesystem::path LatencyTimerFile(const std::filesystem::path& device,
                                       const std::filesystem::path& sysfsRoot) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(device, ec);
  if (ec || real.filename().empty()) return {};
  return sysfsRoot / "bus" / "usb-serial" / "devices" / real.filename() / "latency_timer";
}

TLatencyResult TLatencyTimerTuner::Adjust(const std::filesystem::path& device) {
  const std::filesystem::path file = LatencyTimerFile(device, FSysfsRoot);
  if (file.empty()) return TLatencyResult::NoTimer;
  const std::optional<std::string> before = FFiles.Read(file);
  if (!before) return TLatencyResult::NoTimer;
  if (*before == LATENCY_TIMER_WANTED) return TLatencyResult::AlreadySet;
  if (FFiles.Write(file, LATENCY_TIMER_WANTED) && FFiles.Read(file) == LATENCY_TIMER_WANTED) {
    return TLatencyResult::Set;
  }
  // Keyed by the attribute file, so two links to one tty give one message.
  if (FReported.insert(file).second && FLog) {
    FLog("The USB adapter of " + device.string() + " holds short replies for up to " + *before +
         " ms, which slows every transfer: write " + LATENCY_TIMER_WANTED + " to " +
         file.string() + " as root (for example with a udev rule).");
  }
  return TLatencyResult::Refused;
}

}  // namespace lumet
