// lumetctl: prints pictures on a Lumet printer, asks for its identity or status, or runs one of
// its scripts, from the command line. See cli/cli_args.h for the command line.
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <chrono>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "cli/cli_session.h"
#include "platform/clock.h"
#include "platform/picture_loader_qt.h"
#include "protocol/serial_port_qt.h"
#include "protocol/tcp_link_qt.h"

namespace {

using namespace lumet;

// A pseudo-terminal has no line speed, and some refuse the printer's 3,000,000 baud; a real
// port that refuses it is not a printer link.
constexpr qint32 PTY_FALLBACK_BAUD = 115200;

// FShown remembers that an unfinished progress line is on the terminal; the other outputs erase it
// first, so their text starts on an empty line even when it goes to standard error.
class TStdOutput final : public TCliOutput {
 public:
  explicit TStdOutput(bool terminal) : FTerminal(terminal) {}
  void Line(const std::string& text) override {
    ClearProgress();
    std::cout << text << '\n' << std::flush;
  }
  void Error(const std::string& text) override {
    ClearProgress();
    std::cerr << text << '\n' << std::flush;
  }
  void Log(const std::string& text) override {
    ClearProgress();
    std::cerr << text << '\n' << std::flush;
  }
  void Progress(const std::string& text) override {
    // Output sent to a file or pipe must not receive the carriage returns and escape sequences
    // below.
    if (!FTerminal) return;
    if (text.empty()) {
      ClearProgress();
      return;
    }
    // The text returns to column one and erases what a longer earlier text left behind; without a
    // newline, the next call overwrites the same line.
    std::cout << '\r' << text << "\033[K" << std::flush;
    FShown = true;
  }

 private:
  void ClearProgress() {
    if (!FShown) return;
    std::cout << "\r\033[K" << std::flush;
    FShown = false;
  }
  bool FTerminal;
  bool FShown = false;
};

bool IsPseudoTerminal(const std::string& device) {
  // Symbolic links are resolved first, so a link to /dev/pts/3 counts as a pseudo-terminal; a path
  // that does not exist resolves to an empty string and does not.
  const QString real = QFileInfo(QString::fromStdString(device)).canonicalFilePath();
  return real.startsWith("/dev/pts/") || real == "/dev/ptmx";
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help is looked for before parsing, so it works even beside arguments that the parser would
  // refuse.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::cout << CliUsage();
      return CLI_EXIT_OK;
    }
  }
  TCliOptions options;
  std::string error;
  if (!ParseCliArgs(args, options, error)) {
    std::cerr << "lumetctl: " << error << "\n" << CliUsage();
    return CLI_EXIT_USAGE;
  }
  const std::string scriptsDir =
      options.ScriptsDir.empty()
          ? (QCoreApplication::applicationDirPath() + "/scripts").toStdString()
          : options.ScriptsDir;

  TStdOutput out(::isatty(STDOUT_FILENO) == 1);
  QtPictureLoader loader;
  std::random_device device;
  // Mixing in the clock varies the seed even where random_device yields a fixed sequence. The
  // session's callback holds a reference to this generator, which is declared first and so
  // outlives it.
  std::mt19937 generator(device() ^ static_cast<uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count()));
  TCliSession session(options, scriptsDir, out, ProgramClock(), &loader,
                      [&generator] { return static_cast<uint32_t>(generator()); });

  std::unique_ptr<TByteLink> link;
  if (options.LinkKind == TCliLinkKind::Tcp) {
    auto onLost = [&session](TByteLink* l) {
      // The cast holds because this handler is given only to the TCP link created below.
      auto* tcp = static_cast<TTCPConnectionThread*>(l);
      session.OnLinkLost(tcp->LastError(), tcp->WasConnected());
    };
    link = std::make_unique<TTCPConnectionThread>(options.Host, options.Port, nullptr, onLost);
  } else {
    bool opened = false;
    auto port = CreatePrinterPort(QString::fromStdString(options.Device), &opened);
    if (!opened && IsPseudoTerminal(options.Device)) {
      // The reason is copied now because assigning the new port destroys the one that holds it.
      const std::string why = port->LastError();
      port = std::make_unique<TSdpoSerial>();
      port->FDevice = QString::fromStdString(options.Device);
      port->FBaudRate = PTY_FALLBACK_BAUD;
      opened = port->SetActive(true);
      if (opened) {
        std::cerr << "lumetctl: " << options.Device << " refused " << PRINTER_BAUD_RATE
                  << " baud (" << why << "); a pseudo-terminal has no line speed, so "
                  << PTY_FALLBACK_BAUD << " is used\n";
      }
    }
    if (!opened) {
      std::cerr << "lumetctl: cannot reach the printer at " << options.PrinterText() << " ("
                << port->LastError() << ")\n";
      return CLI_EXIT_FAILED;
    }
    // The handler needs a plain pointer, as `port` is emptied by the move below; the object itself
    // stays at the same address, owned by `link`.
    TSdpoSerial* raw = port.get();
    port->FOnLinkLost = [&session, raw](TByteLink*) {
      // Reaching this point means the port did open, so the link is reported as having stood.
      session.OnLinkLost(raw->LastError(), true);
    };
    link = std::move(port);
  }
  session.Attach(link.get());

  QTimer tick;
  tick.setInterval(200);
  QObject::connect(&tick, &QTimer::timeout, [&session] { session.Tick(); });
  session.FOnFinished = [&app, &session] {
    // Leave from the event loop, never from inside the link's own handlers.
    QTimer::singleShot(0, &app, [&app, &session] { app.exit(session.ExitStatus()); });
  };
  // Start is queued to run inside the event loop, after the link and FOnFinished are in place,
  // because it can end the run at once and exit() has no effect before exec().
  QTimer::singleShot(0, &app, [&session, &tick] {
    tick.start();
    session.Start();
  });
  const int status = app.exec();
  // Ticks stop and the session lets go of the link before it is closed, so closing does not happen
  // under a session still using it.
  tick.stop();
  session.Attach(nullptr);
  link->Close();
  return status;
}
