// A pseudo-terminal as a byte link: the simulated printer holds the master side and a host
// opens the device path as if it were the printer's USB serial port. POSIX only; elsewhere
// Open reports that no pseudo-terminal is available.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "protocol/byte_link.h"

class QSocketNotifier;

namespace lumet {

class TPtyLink final : public TByteLink {
 public:
  // Opens a pseudo-terminal in raw mode. Nil (with the reason in error) when it cannot.
  static std::unique_ptr<TPtyLink> Open(std::string* error);
  ~TPtyLink() override;

  // The device a host opens (e.g. /dev/pts/3).
  const std::string& DevicePath() const { return FDevicePath; }

  bool IsOpen() const override { return FMaster >= 0; }
  // Written from the event loop as the terminal takes it, in order.
  void WriteData(std::string_view data) override;
  void Close() override;

 private:
  TPtyLink() = default;
  void OnReadable();
  void Flush();

  int FMaster = -1;
  // Our own handle on the device side: while it is open, a host that closes the device does
  // not end the link, so the next host finds the printer still there.
  int FSlave = -1;
  std::string FDevicePath;
  std::string FPending;
  std::unique_ptr<QSocketNotifier> FReadNotifier;
  std::unique_ptr<QSocketNotifier> FWriteNotifier;
};

}  // namespace lumet
