// The simulated printer on real transports: a TCP server (one dispatcher client per accepted
// connection), optionally a pseudo-terminal as the serial link, the 200 ms processing tick and
// the PNG files of printed jobs. The program only parses its options and runs this; a
// benchmark or a test can run it in-process on the same event loop.
#pragma once

#include <QObject>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "protocol/byte_link.h"
#include "sim/sim_options.h"
#include "sim/sim_printer.h"

class QTcpServer;
class QTimer;

namespace lumet {

class TPtyLink;

constexpr int SIM_TICK_MS = 200;

// Writes a printed job's image as <folder>/<job id>.png, a 1-bit PNG (black = ink), through a
// temporary file renamed into place, so a file that exists is complete.
bool WriteJobPng(const std::filesystem::path& folder, const TSimJobImage& image,
                 std::string* error);

class TSimServer final : public QObject {
 public:
  TSimServer(const TSimOptions& options, TLogFunc log, Clock& clock = ProgramClock());
  ~TSimServer() override;

  // Creates the output folder, starts listening and/or opens the pseudo-terminal, and starts
  // the tick. False with the reason when something could not be set up.
  bool Start(std::string* error);

  // The address and port actually bound (port 0 resolved).
  std::string ListenAddress() const;
  uint16_t ListenPort() const;
  // The pseudo-terminal's device, empty without --pty.
  std::string PtyPath() const;

  TSimPrinter& Printer() { return FPrinter; }

 private:
  void OnNewConnection();
  void EndConnection(TSimConnection* connection);
  void OnCloseRequested(TSimConnection* connection);

  TSimOptions FOptions;
  TSimPrinter FPrinter;
  QTcpServer* FServer = nullptr;  // child
  QTimer* FTick = nullptr;        // child
  std::unique_ptr<TPtyLink> FPty;
  // The socket links, owned here, by the connection they carry.
  std::map<TSimConnection*, std::unique_ptr<TByteLink>> FLinks;
};

}  // namespace lumet
