// korvel as a program under Xvfb, against lumet-sim on loopback, with temporary registry and data
// folders: the screenshot run, and a printer address where nothing listens followed by SIGTERM.
// Then korvel offscreen as several processes: one instance per user, and its lock files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <filesystem>
#include <string>

#include "sim_process.h"
#include "test_support.h"

namespace lumet::test {
namespace {

namespace fs = std::filesystem;

// Runs the korvel binary as a child process and judges it by its exit status, its standard error
// and the files it leaves. KorvelEnv directs a run to folders under one temporary directory, so
// processes given the same directory share registry, locks and socket, and the single-instance
// tests rely on that. The display tests wrap korvel in xvfb-run, while TKorvelRun starts it
// directly and gathers its log. Signals are sent only after a log line has shown how far the
// process has come, not after a fixed delay.
const QString kKorvel = QStringLiteral(LUMET_BIN_DIR "/korvel");

// Size of a PNG and how many colours it has (1 or "more than 1"), by an independent reader:
// Python's zlib and struct, unfiltering every row.
const char* kPngOracle = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
pos, idat = 8, b''
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    pos += 12 + n
    if kind == b'IHDR':
        w, h, depth, ctype = struct.unpack('>IIBB', body[:10])
    elif kind == b'IDAT':
        idat += body
    elif kind == b'IEND':
        break
assert depth == 8, 'depth %d' % depth
bpp = {0: 1, 2: 3, 4: 2, 6: 4}[ctype]
raw = zlib.decompress(idat)
stride = w * bpp
prev = bytearray(stride)
colours = set()
i = 0
for y in range(h):
    f = raw[i]
    line = bytearray(raw[i + 1:i + 1 + stride])
    i += 1 + stride
    for x in range(stride):
        a = line[x - bpp] if x >= bpp else 0
        b = prev[x]
        c = prev[x - bpp] if x >= bpp else 0
        if f == 1: line[x] = (line[x] + a) & 255
        elif f == 2: line[x] = (line[x] + b) & 255
        elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    if len(colours) < 2:
        for x in range(0, stride, bpp):
            colours.add(bytes(line[x:x + bpp]))
    prev = line
print(w, h, min(len(colours), 2))
)";

// korvel's environment over the folders of `dir`: registry, data, configuration and runtime.
QProcessEnvironment KorvelEnv(const fs::path& dir) {
  // Starts from the caller's environment so that PATH and the like survive, then overrides the
  // folders. Two calls with the same `dir` give environments whose processes can find each other.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LUMET_REGISTRY_DIR", QString::fromStdString((dir / "registry").string()));
  env.insert("XDG_DATA_HOME", QString::fromStdString((dir / "data").string()));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir / "runtime").string()));
  // Without DISPLAY korvel cannot open a window on the developer's own screen; xvfb-run sets a new
  // value for the command it starts.
  env.remove("DISPLAY");
  const QString supp = QStringLiteral("suppressions=" LUMET_SOURCE_DIR "/tests/e2e/korvel_lsan.supp");
  const QString lsan = env.value("LSAN_OPTIONS");
  // Sanitizer options are separated by colons, so the caller's options are kept and the
  // suppression file is added: "verbosity=1" becomes "verbosity=1:suppressions=...".
  env.insert("LSAN_OPTIONS", lsan.isEmpty() ? supp : lsan + ":" + supp);
  return env;
}

class KorvelE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests may take xvfb-run for
    // granted.
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty()) {
      GTEST_SKIP() << "xvfb-run is not installed (scripts/setup-deps.sh installs xvfb and xauth)";
    }
    // The XDG rules want a runtime folder open to its user alone. A new folder gets its mode from
    // the umask, which often leaves group and other bits on, so the mode is set explicitly
    // afterwards.
    fs::create_directories(FDir / "runtime");
    ::chmod((FDir / "runtime").c_str(), 0700);
  }
  QProcessEnvironment Env() const { return KorvelEnv(FDir.path()); }
  TempDir FDir;
};

TEST_F(KorvelE2ETest, ScreenshotAgainstTheSimulatorShowsItsIdentity) {
  // Declared before the QProcess, so the simulator outlives korvel when the test returns early.
  TSim sim;
  sim.Start({}, QString::fromStdString((FDir / "prints").string()));
  const fs::path shot = FDir / "korvel.png";
  QProcess korvel;
  korvel.setProcessEnvironment(Env());
  // The -a option lets xvfb-run pick a free server number, so runs side by side do not collide on
  // one display.
  korvel.start("xvfb-run", {"-a", kKorvel, "--no-discovery", "--add-printer",
                            "127.0.0.1:" + QString::number(sim.FPort), "--screenshot",
                            QString::fromStdString(shot.string())});
  ASSERT_TRUE(korvel.waitForStarted(10000));
  const bool ended = korvel.waitForFinished(15000);
  // Read before the check of `ended`, so the failure message can show how far korvel got.
  const std::string log = korvel.readAllStandardError().toStdString();
  if (!ended) korvel.kill();
  ASSERT_TRUE(ended) << "korvel did not end within 15 s:\n" << log;
  EXPECT_EQ(korvel.exitStatus(), QProcess::NormalExit);
  // xvfb-run passes on the exit status of its command, so this is korvel's own status.
  EXPECT_EQ(korvel.exitCode(), 0) << log;
  EXPECT_NE(log.find("Printer_Get_ID End - ID=sVirtual"), std::string::npos) << log;
  EXPECT_NE(sim.Log().find("code 1"), std::string::npos);  // the simulator was asked who it is

  const QRegularExpressionMatch m =
      QRegularExpression("Screenshot (\\d+)x(\\d+) written to").match(QString::fromStdString(log));
  ASSERT_TRUE(m.hasMatch()) << log;
  const std::string png = RunPython(kPngOracle, {shot.string()});
  // The oracle caps its colour count at 2, so the final 2 means at least two colours, which a
  // blank window would not give. A log with "Screenshot 800x600 written to" needs the output "800
  // 600 2" and a newline, tying the logged size to the decoded file.
  EXPECT_EQ(png, m.captured(1).toStdString() + " " + m.captured(2).toStdString() + " 2\n");
}

TEST_F(KorvelE2ETest, AnAddressWhereNothingListensLosesThePrinterAndSigtermEndsCleanly) {
  quint16 port = 0;
  {
    // Port 0 lets the system choose a free port, and leaving the block closes the listener.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    port = probe.serverPort();
  }  // closed again: nothing listens there now
  QProcess korvel;
  korvel.setProcessEnvironment(Env());
  // The shell reports its process id and becomes korvel, so the signal reaches korvel itself.
  korvel.start("xvfb-run", {"-a", "sh", "-c", "echo PID $$; exec \"$0\" \"$@\"", kKorvel,
                            "--no-discovery", "--add-printer",
                            "127.0.0.1:" + QString::number(port)});
  ASSERT_TRUE(korvel.waitForStarted(10000));
  std::string out;
  std::string log;
  QElapsedTimer waited;
  waited.start();
  // waitForReadyRead reports only the current read channel, standard output by default, while the
  // awaited text comes on standard error. The 200 ms limit therefore turns the loop into a poll of
  // both streams; standard output is kept because it carries the process id.
  while (log.find("Connection Lost:127.0.0.1") == std::string::npos && waited.elapsed() < 15000) {
    korvel.waitForReadyRead(200);
    out += korvel.readAllStandardOutput().toStdString();
    log += korvel.readAllStandardError().toStdString();
  }
  ASSERT_NE(log.find("Connection Lost:127.0.0.1"), std::string::npos) << log;
  EXPECT_NE(log.find("127.0.0.1 Connection closed"), std::string::npos) << log;
  // korvel.processId() would name xvfb-run, so the id comes from the shell's output; exec keeps
  // that id when the shell turns into korvel.
  const QRegularExpressionMatch pid =
      QRegularExpression("PID (\\d+)").match(QString::fromStdString(out));
  ASSERT_TRUE(pid.hasMatch()) << out;

  // It keeps running without the printer.
  EXPECT_FALSE(korvel.waitForFinished(1500));
  // waitForFinished also returns false for a process that has already ended, so the state is
  // checked separately before the signal.
  ASSERT_EQ(korvel.state(), QProcess::Running) << log;
  ASSERT_EQ(::kill(static_cast<pid_t>(pid.captured(1).toLongLong()), SIGTERM), 0);
  ASSERT_TRUE(korvel.waitForFinished(10000));
  // Adds what korvel wrote after the signal, which the check for the exit line below depends on.
  log += korvel.readAllStandardError().toStdString();
  EXPECT_EQ(korvel.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(korvel.exitCode(), 0) << log;
  EXPECT_NE(log.find("Printers at exit: 0"), std::string::npos) << log;

  // Joins the contents of the files in the folder, so the test does not depend on which file holds
  // a value. The iterator throws if korvel never made the folder, and that fails the test too.
  std::string registry;
  for (const auto& e : fs::directory_iterator(FDir / "registry")) registry += ReadFile(e.path());
  for (const char* value : {"LastLangUsed", "measures", "PathPkg"}) {
    EXPECT_NE(registry.find(value), std::string::npos) << value << " missing in\n" << registry;
  }
}

// Needs neither the fixture nor temporary folders, because korvel is expected to stop at its
// command line: 300 is above 255, the largest value of an IPv4 octet.
TEST(KorvelE2EOptionsTest, AMalformedAddressEndsKorvelWithStatusTwoBeforeAnyWindow) {
  QProcess korvel;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");  // no display is needed to refuse the command line
  korvel.setProcessEnvironment(env);
  korvel.start(kKorvel, {"--no-discovery", "--add-printer", "127.0.0.300"});
  ASSERT_TRUE(korvel.waitForFinished(10000));
  EXPECT_EQ(korvel.exitCode(), 2);
  EXPECT_TRUE(korvel.readAllStandardError().contains("--add-printer 127.0.0.300"));
}

// korvel started directly on the offscreen platform, its standard error gathered as it comes.
class TKorvelRun {
 public:
  // `env` is taken by value, so the offscreen setting stays in this run's copy. start() does not
  // wait for the program, so two objects built in a row give nearly simultaneous starts; Started()
  // does the waiting.
  TKorvelRun(QProcessEnvironment env, const QStringList& args) {
    env.insert("QT_QPA_PLATFORM", "offscreen");
    FProcess.setProcessEnvironment(env);
    FProcess.start(kKorvel, args);
  }
  ~TKorvelRun() {
    // Reached with a live process when an ASSERT leaves the test early. Killing and waiting here
    // keeps a stray korvel from holding its locks after the test.
    if (FProcess.state() != QProcess::NotRunning) {
      FProcess.kill();
      FProcess.waitForFinished(5000);
    }
  }
  bool Started() { return FProcess.waitForStarted(10000); }
  // Whether `text` appears in the log within `ms`.
  bool WaitForLog(const std::string& text, int ms = 15000) {
    QElapsedTimer waited;
    waited.start();
    // The search covers the whole gathered log, so text logged before the call counts at once and
    // text split over two reads is still found.
    while (Log().find(text) == std::string::npos && waited.elapsed() < ms) {
      // A false result can mean that 100 ms passed without standard output or that the process
      // ended; only the second stops the wait early.
      if (!FProcess.waitForReadyRead(100) && FProcess.state() == QProcess::NotRunning) break;
    }
    // Drains once more, to catch text written between the last look and the end of the process.
    return Log().find(text) != std::string::npos;
  }
  // Moves new output into FLog and returns that same string, so reading never loses earlier text
  // and a held reference grows with later calls.
  const std::string& Log() {
    FLog += FProcess.readAllStandardError().toStdString();
    return FLog;
  }
  void Signal(int sig) { ::kill(static_cast<pid_t>(FProcess.processId()), sig); }
  // The exit status once it has ended within `ms`; -1 while it still runs.
  int Finished(int ms) {
    // Negative results cannot be mistaken for exit codes, which run from 0 to 255: a normal end
    // with 0 gives 0, death by SIGKILL gives -2, and a process still alive after `ms` gives -1.
    if (FProcess.state() != QProcess::NotRunning && !FProcess.waitForFinished(ms)) return -1;
    Log();
    return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -2;
  }
  // QProcess learns of an end inside its waitFor calls, as no event loop runs here, so call
  // Finished() or WaitForLog() first for a current answer.
  bool Running() const { return FProcess.state() == QProcess::Running; }

 private:
  QProcess FProcess;
  std::string FLog;
};

// Post-initialisation has run: the locks and the channel were set up long before.
constexpr const char* kUp = "After Set driver registry";

// Uses the offscreen platform through TKorvelRun, so it has no need of xvfb-run and no skip. Every
// process made from Env() within a test shares one runtime folder, while each test gets its own.
class SingleInstanceProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(FDir / "runtime");
    ::chmod((FDir / "runtime").c_str(), 0700);
  }
  QProcessEnvironment Env() const { return KorvelEnv(FDir.path()); }
  // A later start with `file` ends with status 0 without starting up, and `first` logs the file.
  void ExpectHandedOver(TKorvelRun& first, const std::string& file) {
    TKorvelRun later(Env(), {"--no-discovery", QString::fromStdString(file)});
    ASSERT_TRUE(later.Started());
    EXPECT_EQ(later.Finished(15000), 0) << later.Log();
    // The absence of kUp shows that the later process ended without completing its own start;
    // status 0 alone would not tell that from a full run.
    EXPECT_EQ(later.Log().find(kUp), std::string::npos) << later.Log();
    EXPECT_TRUE(first.WaitForLog("Parameter of a later start: " + file)) << first.Log();
  }
  TempDir FDir;
};

TEST_F(SingleInstanceProcessTest, ASecondStartHandsItsFileToTheFirstAndEnds) {
  TKorvelRun first(Env(), {"--no-discovery"});
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(first.WaitForLog(kUp)) << first.Log();
  ExpectHandedOver(first, "/spool/page_1.png");
  // The file has already been logged at this point, so an option handed over ahead of it would be
  // in the log as well.
  EXPECT_EQ(first.Log().find("Parameter of a later start: --"), std::string::npos) << first.Log();

  first.Signal(SIGTERM);
  // Status 0 shows that korvel handles SIGTERM itself; death by the default action would give -2.
  EXPECT_EQ(first.Finished(10000), 0) << first.Log();
}

TEST_F(SingleInstanceProcessTest, TwoSimultaneousStartsLeaveOneRunning) {
  TKorvelRun a(Env(), {"--no-discovery"});
  TKorvelRun b(Env(), {"--no-discovery"});
  ASSERT_TRUE(a.Started());
  ASSERT_TRUE(b.Started());
  // The later one ends as soon as the first has taken its (empty) arguments.
  QElapsedTimer waited;
  waited.start();
  while (a.Running() && b.Running() && waited.elapsed() < 15000) {
    // These short waits do more than pass time: they let each QProcess notice that its program has
    // ended, without which Running() would not change.
    a.Finished(100);
    b.Finished(100);
  }
  ASSERT_NE(a.Running(), b.Running()) << a.Log() << "\n----\n" << b.Log();
  // Either process may win the race, so the roles are assigned only once one has ended.
  TKorvelRun& ended = a.Running() ? b : a;
  TKorvelRun& running = a.Running() ? a : b;
  EXPECT_EQ(ended.Finished(0), 0) << ended.Log();
  ASSERT_TRUE(running.WaitForLog(kUp)) << running.Log();
  EXPECT_TRUE(running.Running());
  running.Signal(SIGTERM);
  EXPECT_EQ(running.Finished(10000), 0) << running.Log();
}

TEST_F(SingleInstanceProcessTest, AfterTheFirstIsKilledTheNextStartBecomesFirst) {
  {
    TKorvelRun killed(Env(), {"--no-discovery"});
    ASSERT_TRUE(killed.Started());
    ASSERT_TRUE(killed.WaitForLog(kUp)) << killed.Log();
    killed.Signal(SIGKILL);
    // SIGKILL cannot be caught, so korvel gets no chance to clean up; -2 confirms that it died by
    // the signal.
    ASSERT_EQ(killed.Finished(10000), -2);
  }
  ASSERT_TRUE(fs::exists(FDir / "runtime" / "Lumet_Controller"));  // its socket stayed behind
  // The kernel drops the flock locks of a dead process but leaves its socket file. The new start
  // must get past that file instead of taking it for a living first instance.
  TKorvelRun next(Env(), {"--no-discovery"});
  ASSERT_TRUE(next.Started());
  ASSERT_TRUE(next.WaitForLog(kUp)) << next.Log();
  ExpectHandedOver(next, "job.png");  // it listens where the dead one did
  next.Signal(SIGTERM);
  EXPECT_EQ(next.Finished(10000), 0) << next.Log();
}

using NamedLockProcessTest = SingleInstanceProcessTest;

// Whether util-linux flock takes `file` exclusively without waiting.
bool ExclusiveFlock(const fs::path& file) {
  QProcess flock;
  flock.start("flock", {"-n", "-x", QString::fromStdString(file.string()), "true"});
  // False also covers a flock that could not be run or did not end in time, so a false result
  // proves a held lock only when the tool is installed.
  return flock.waitForFinished(10000) && flock.exitStatus() == QProcess::NormalExit &&
         flock.exitCode() == 0;
}

TEST_F(NamedLockProcessTest, FlockFailsOnEachLockFileWhileKorvelRunsAndSucceedsAfterSigterm) {
  // Without this skip the EXPECT_FALSE checks below would pass on a machine that has no flock at
  // all.
  if (QStandardPaths::findExecutable("flock").isEmpty()) {
    GTEST_SKIP() << "util-linux flock is not installed (scripts/setup-deps.sh installs it)";
  }
  TKorvelRun korvel(Env(), {"--no-discovery"});
  ASSERT_TRUE(korvel.Started());
  ASSERT_TRUE(korvel.WaitForLog(kUp)) << korvel.Log();
  const fs::path files[] = {FDir / "runtime" / "Ondrix_Lumet_01",
                            FDir / "runtime" / "Global_Ondrix_Lumet_01"};
  for (const fs::path& file : files) {
    // flock creates a missing file and locks it, so existence is checked first to make sure the
    // lock tested is on korvel's file.
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_FALSE(ExclusiveFlock(file)) << file;
  }
  korvel.Signal(SIGTERM);
  ASSERT_EQ(korvel.Finished(10000), 0) << korvel.Log();
  for (const fs::path& file : files) EXPECT_TRUE(ExclusiveFlock(file)) << file;
}

TEST_F(NamedLockProcessTest, AnUnusableRuntimeFolderTakesTheFailedLockPathUntilSigterm) {
  WriteFile(FDir / "plain", "a regular file");
  QProcessEnvironment env = Env();
  // Nothing can be made under a regular file, not even by root.
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString((FDir / "plain" / "runtime").string()));
  TKorvelRun korvel(env, {"--no-discovery"});
  ASSERT_TRUE(korvel.Started());
  ASSERT_TRUE(korvel.WaitForLog("Could not create the lock Ondrix_Lumet_01")) << korvel.Log();
  // Post-initialisation, which shows the window, never comes.
  EXPECT_FALSE(korvel.WaitForLog(kUp, 2000)) << korvel.Log();
  // WaitForLog also returns false when the process has ended, so this separates a korvel that
  // waits from one that quit.
  ASSERT_TRUE(korvel.Running()) << korvel.Log();
  korvel.Signal(SIGTERM);
  EXPECT_EQ(korvel.Finished(10000), 0) << korvel.Log();
}

}  // namespace
}  // namespace lumet::test
