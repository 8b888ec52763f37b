// korvel as a program under Xvfb, against lumet-sim on loopback, with temporary registry and data
// folders: the screenshot run, and a printer address where nothing listens followed by SIGTERM.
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

class KorvelE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty()) {
      GTEST_SKIP() << "xvfb-run is not installed (scripts/setup-deps.sh installs xvfb and xauth)";
    }
    fs::create_directories(FDir / "runtime");
    ::chmod((FDir / "runtime").c_str(), 0700);
  }
  QProcessEnvironment Env() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LUMET_REGISTRY_DIR", QString::fromStdString((FDir / "registry").string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((FDir / "data").string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((FDir / "config").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((FDir / "runtime").string()));
    env.remove("DISPLAY");
    const QString supp = QStringLiteral("suppressions=" LUMET_SOURCE_DIR "/tests/e2e/korvel_lsan.supp");
    const QString lsan = env.value("LSAN_OPTIONS");
    env.insert("LSAN_OPTIONS", lsan.isEmpty() ? supp : lsan + ":" + supp);
    return env;
  }
  TempDir FDir;
};

TEST_F(KorvelE2ETest, ScreenshotAgainstTheSimulatorShowsItsIdentity) {
  TSim sim;
  sim.Start({}, QString::fromStdString((FDir / "prints").string()));
  const fs::path shot = FDir / "korvel.png";
  QProcess korvel;
  korvel.setProcessEnvironment(Env());
  korvel.start("xvfb-run", {"-a", kKorvel, "--no-discovery", "--add-printer",
                            "127.0.0.1:" + QString::number(sim.FPort), "--screenshot",
                            QString::fromStdString(shot.string())});
  ASSERT_TRUE(korvel.waitForStarted(10000));
  const bool ended = korvel.waitForFinished(15000);
  const std::string log = korvel.readAllStandardError().toStdString();
  if (!ended) korvel.kill();
  ASSERT_TRUE(ended) << "korvel did not end within 15 s:\n" << log;
  EXPECT_EQ(korvel.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(korvel.exitCode(), 0) << log;
  EXPECT_NE(log.find("Printer_Get_ID End - ID=sVirtual"), std::string::npos) << log;
  EXPECT_NE(sim.Log().find("code 1"), std::string::npos);  // the simulator was asked who it is

  const QRegularExpressionMatch m =
      QRegularExpression("Screenshot (\\d+)x(\\d+) written to").match(QString::fromStdString(log));
  ASSERT_TRUE(m.hasMatch()) << log;
  const std::string png = RunPython(kPngOracle, {shot.string()});
  EXPECT_EQ(png, m.captured(1).toStdString() + " " + m.captured(2).toStdString() + " 2\n");
}

TEST_F(KorvelE2ETest, AnAddressWhereNothingListensLosesThePrinterAndSigtermEndsCleanly) {
  quint16 port = 0;
  {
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
  while (log.find("Connection Lost:127.0.0.1") == std::string::npos && waited.elapsed() < 15000) {
    korvel.waitForReadyRead(200);
    out += korvel.readAllStandardOutput().toStdString();
    log += korvel.readAllStandardError().toStdString();
  }
  ASSERT_NE(log.find("Connection Lost:127.0.0.1"), std::string::npos) << log;
  EXPECT_NE(log.find("127.0.0.1 Connection closed"), std::string::npos) << log;
  const QRegularExpressionMatch pid =
      QRegularExpression("PID (\\d+)").match(QString::fromStdString(out));
  ASSERT_TRUE(pid.hasMatch()) << out;

  // It keeps running without the printer.
  EXPECT_FALSE(korvel.waitForFinished(1500));
  ASSERT_EQ(korvel.state(), QProcess::Running) << log;
  ASSERT_EQ(::kill(static_cast<pid_t>(pid.captured(1).toLongLong()), SIGTERM), 0);
  ASSERT_TRUE(korvel.waitForFinished(10000));
  log += korvel.readAllStandardError().toStdString();
  EXPECT_EQ(korvel.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(korvel.exitCode(), 0) << log;
  EXPECT_NE(log.find("Printers at exit: 0"), std::string::npos) << log;

  std::string registry;
  for (const auto& e : fs::directory_iterator(FDir / "registry")) registry += ReadFile(e.path());
  for (const char* value : {"LastLangUsed", "measures", "PathPkg"}) {
    EXPECT_NE(registry.find(value), std::string::npos) << value << " missing in\n" << registry;
  }
}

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

}  // namespace
}  // namespace lumet::test
