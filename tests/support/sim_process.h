// lumet-sim as a process for the whole-program tests: started on a free loopback port (and its
// pseudo-terminal), stopped at the end of the test. The test program defines LUMET_BIN_DIR.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <string>

namespace lumet::test {

// The simulator as a process: started on a free port (and its pseudo-terminal), stopped at the
// end of the test.
class TSim {
 public:
  ~TSim() { Stop(); }
  void Start(const QStringList& extra, const QString& outDir, bool pty = false) {
    QStringList args{"--listen", FListen, "--out", outDir, "--print-ms", "300"};
    if (pty) args << "--pty";
    FProc.setProgram(QStringLiteral(LUMET_BIN_DIR "/lumet-sim"));
    FProc.setArguments(args + extra);
    FProc.start();
    ASSERT_TRUE(FProc.waitForStarted(10000)) << "lumet-sim did not start";
    const std::string listen = ReadLine();
    QRegularExpressionMatch m =
        QRegularExpression("^listening on (127\\.\\d+\\.\\d+\\.\\d+):(\\d+)$").match(QString::fromStdString(listen));
    ASSERT_TRUE(m.hasMatch()) << "first line: " << listen;
    FHost = m.captured(1);
    FPort = m.captured(2).toInt();
    if (pty) {
      const std::string line = ReadLine();
      ASSERT_EQ(line.rfind("pty on /dev/", 0), 0u) << line;
      FPty = line.substr(7);
    }
  }
  std::string ReadLine() {
    while (!FProc.canReadLine()) {
      if (!FProc.waitForReadyRead(10000)) return "(nothing: " + FProc.errorString().toStdString() + ")";
    }
    return FProc.readLine().trimmed().toStdString();
  }
  bool Running() const { return FProc.state() == QProcess::Running; }
  // Everything the simulator logged since it started.
  std::string Log() {
    // The simulator writes a line per request; take what is still on its way.
    while (FProc.waitForReadyRead(300)) FLog += FProc.readAllStandardOutput().toStdString();
    FLog += FProc.readAllStandardOutput().toStdString();
    return FLog;
  }
  void Stop() {
    if (FProc.state() == QProcess::NotRunning) return;
    FProc.terminate();
    if (!FProc.waitForFinished(10000)) FProc.kill();
    FProc.waitForFinished(5000);
  }
  QString Printer() const { return "tcp:" + FHost + ":" + QString::number(FPort); }
  QString SerialPrinter() const { return "serial:" + QString::fromStdString(FPty); }

  QProcess FProc;
  // The address to listen on (a loopback address; port 0 picks a free one).
  QString FListen = "127.0.0.1:0";
  QString FHost = "127.0.0.1";
  int FPort = 0;
  std::string FPty;
  std::string FLog;
};

}  // namespace lumet::test
