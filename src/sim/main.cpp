// lumet-sim: a simulated printer. See `lumet-sim --help`.
#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "sim/sim_options.h"
#include "sim/sim_server_qt.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

// Tests and scripts read the output through a pipe: every line must reach them at once.
void Line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  lumet::TSimOptions options;
  std::string error;
  switch (lumet::ParseSimOptions(args, options, error)) {
    case lumet::TSimParse::Help:
      std::cout << lumet::SimUsage() << std::flush;
      return 0;
    case lumet::TSimParse::Error:
      std::cerr << "lumet-sim: " << error << std::endl;
      return 2;
    case lumet::TSimParse::Ok:
      break;
  }

  QCoreApplication app(argc, argv);
  // The address line comes first whatever the printer logs while it starts, so a test reads
  // the port from line one.
  bool started = false;
  std::vector<std::string> early;
  auto log = [&started, &early](const std::string& line) {
    if (started) {
      Line(line);
    } else {
      early.push_back(line);
    }
  };
  lumet::TSimServer server(options, log);
  if (!server.Start(&error)) {
    for (const std::string& line : early) Line(line);
    std::cerr << "lumet-sim: " << error << std::endl;
    return 1;
  }
  if (options.FListen) {
    Line("listening on " + server.ListenAddress() + ":" + std::to_string(server.ListenPort()));
  }
  if (options.FPty) Line("pty on " + server.PtyPath());
  started = true;
  for (const std::string& line : early) Line(line);

  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  QTimer stopCheck;
  QObject::connect(&stopCheck, &QTimer::timeout, &app, [] {
    if (g_stop) QCoreApplication::quit();
  });
  stopCheck.start(50);
  return app.exec();
}
