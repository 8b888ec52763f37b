// lumetctl against lumet-sim, both as programs, on loopback and on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "printdata/image_converter.h"
#include "sim_process.h"
#include "test_support.h"

namespace lumet::test {
namespace {

namespace fs = std::filesystem;

// Runs lumetctl as a child process against a fresh simulator and compares the PNG left in the
// output folder with the threshold worked out here from the source picture. RunCtl performs one
// command and captures its result; the job number parsed from its output names the PNG to compare.
// StartSim has to come before any use of `sim`. The output folder lasts for the whole test, so a
// test that prints repeatedly must clear it or allow for earlier files.
const QString kBin = LUMET_BIN_DIR;
// Outer limit of 120 s for one lumetctl run; past it RunCtl kills the process and reports status
// -1.
constexpr int kRunMs = 120000;

// A picture with solid blocks, noise and a grey ramp, so runs, literals and the threshold all
// show; written as an RGB PNG.
QImage MakePicture(int w, int h, uint32_t seed) {
  QImage img(w, h, QImage::Format_RGB888);
  uint32_t s = seed;
  for (int y = 0; y < h; ++y) {
    // Qt pads rows to a multiple of 4 bytes, so each row's address is asked for instead of being
    // computed from the width.
    uchar* row = img.scanLine(y);
    for (int x = 0; x < w; ++x) {
      // Unsigned arithmetic wraps modulo 2^32, so a seed always gives the same picture. The state
      // advances for every pixel, including those in blocks and ramps that do not use it.
      s = s * 1664525u + 1013904223u;
      uchar* px = row + x * 3;
      // Tiles are 50 x 40 pixels, and a tile is solid when its column plus row divides by 4. Pixel
      // (0, 0) gives 0 + 0 and is white; pixel (50, 120) gives 1 + 3 and is black, its column
      // being odd.
      if (((x / 50) + (y / 40)) % 4 == 0) {
        px[0] = px[1] = px[2] = (x / 50) % 2 ? 0 : 255;
      } else if (y % 97 < 20) {
        // Runs from black to white across the width: at w = 900, x = 0 gives 0, x = 450 gives 127
        // and x = 899 gives 255. The max keeps a picture one pixel wide from dividing by zero.
        px[0] = px[1] = px[2] = static_cast<uchar>(x * 255 / std::max(1, w - 1));
      } else {
        // Takes the upper three bytes of the state, because the low bits of such a generator
        // repeat after short periods.
        px[0] = static_cast<uchar>(s >> 24);
        px[1] = static_cast<uchar>(s >> 16);
        px[2] = static_cast<uchar>(s >> 8);
      }
    }
  }
  return img;
}

// The printed image equals the picture's 1-bit threshold, pixel for pixel (black = ink).
::testing::AssertionResult PrintedAsThreshold(const QString& printed, const QImage& picture) {
  QImage got(printed);
  if (got.isNull()) return ::testing::AssertionFailure() << printed.toStdString() << " unreadable";
  if (got.size() != picture.size())
    return ::testing::AssertionFailure() << "printed " << got.width() << " x " << got.height();
  for (int y = 0; y < picture.height(); ++y) {
    const uchar* row = picture.constScanLine(y);
    for (int x = 0; x < picture.width(); ++x) {
      // Reads three bytes per pixel, so `picture` must be Format_RGB888 as MakePicture builds it;
      // the printed image may have any format, since it is read through pixel().
      const uchar* px = row + x * 3;
      // The expected side uses the converter's own grey formula and limit, so the test follows
      // them if they change; the printed side is simply split at mid-grey.
      const bool ink = GreyValue16(px[0], px[1], px[2]) < INK_GREY_LIMIT;
      const bool printedInk = qGray(got.pixel(x, y)) < 128;
      if (ink != printedInk)
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

// Status -1 stands for a run that did not start, did not end in time or crashed, apart from the
// exit codes of lumetctl itself.
struct TRun {
  int status = -1;
  std::string out, err;
};


TRun RunCtl(const QString& printer, const QStringList& args) {
  QProcess p;
  p.setProgram(kBin + "/lumetctl");
  // The common options come first and `args` follow, so callers can put further options ahead of
  // the command word.
  p.setArguments(QStringList{"--printer", printer, "--timeout", "60"} + args);
  p.start();
  TRun r;
  if (!p.waitForStarted(10000) || !p.waitForFinished(kRunMs)) {
    p.kill();
    p.waitForFinished(5000);
    r.err = "lumetctl did not finish";
    return r;
  }
  r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  return r;
}

// The job numbers lumetctl reports as printed.
std::vector<std::string> PrintedJobs(const std::string& out) {
  std::vector<std::string> ids;
  // The multiline option lets ^ and $ match at each line, so "job 7: printed" yields "7" wherever
  // it stands, while a line with more text after "printed" does not count.
  QRegularExpression re("^job (\\d+): printed$", QRegularExpression::MultilineOption);
  auto it = re.globalMatch(QString::fromStdString(out));
  while (it.hasNext()) ids.push_back(it.next().captured(1).toStdString());
  return ids;
}

// Directory order is unspecified, so the result suits checks for emptiness or for a single name,
// as the tests here make.
std::vector<std::string> PngsIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".png") names.push_back(e.path().filename().string());
  return names;
}

class LumetctlE2E : public ::testing::Test {
 protected:
  LumetctlE2E() {
    fs::create_directories(dir / "out");
    picture = MakePicture(900, 420, 11);
    // PNG is lossless, so the picture kept in memory remains a valid reference for what lumetctl
    // reads from the file.
    picture.save(Q(dir / "tag.png"));
  }
  static QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }
  QString Out() const { return Q(dir / "out"); }

  // Prints the picture and checks what arrived and what the printer reports afterwards.
  void PrintAndCheck(const QString& printer) {
    // The output folder must be empty beforehand, because the check below accepts exactly one PNG.
    // An ASSERT in here leaves only this helper, not the calling test.
    const TRun r = RunCtl(printer, {"print", Q(dir / "tag.png")});
    ASSERT_EQ(r.status, 0) << r.out << r.err << sim->Log();
    const std::vector<std::string> jobs = PrintedJobs(r.out);
    ASSERT_EQ(jobs.size(), 1u) << r.out;
    EXPECT_EQ(PngsIn(dir / "out"), std::vector<std::string>{jobs[0] + ".png"});
    EXPECT_TRUE(PrintedAsThreshold(Q(dir / "out" / (jobs[0] + ".png")), picture));
    // A second lumetctl process asks, so the answer cannot come from anything the printing process
    // remembered.
    const TRun status = RunCtl(printer, {"status"});
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("job " + jobs[0] + ": printed"), std::string::npos) << status.out;
  }

  // Declared before `sim`, so the simulator is destroyed first, while its output folder is still
  // there.
  TempDir dir;
  QImage picture;
  // Each start is a new simulator; the previous one is stopped first.
  void StartSim(const QStringList& extra, bool pty = false) {
    // Assignment alone would build the new simulator before destroying the old one; the reset
    // keeps the two from overlapping.
    sim.reset();
    sim = std::make_unique<TSim>();
    sim->Start(extra, Out(), pty);
  }
  std::unique_ptr<TSim> sim;
};

TEST_F(LumetctlE2E, APicturePrintsAsItsThresholdOverTcp) {
  StartSim({});
  PrintAndCheck(sim->Printer());
}

TEST_F(LumetctlE2E, APicturePrintsAsItsThresholdOverThePseudoTerminal) {
  StartSim({}, true);
  PrintAndCheck(sim->SerialPrinter());
}

TEST_F(LumetctlE2E, LostAndCorruptedRepliesAreRetriedAndTheJobPrintsOnce) {
  for (const QStringList& fault : {QStringList{"--drop-ack-every", "5"},
                                   QStringList{"--corrupt-every", "7"}}) {
    SCOPED_TRACE(fault.join(' ').toStdString());
    // Removes the PNG of the previous fault, which would otherwise break the exactly-one-file
    // check of the next.
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    StartSim(fault);
    PrintAndCheck(sim->Printer());
    // Guards against an empty success: had the run made too few exchanges to trigger the fault, no
    // retry would have been tested.
    EXPECT_NE(sim->Log().find("fault"), std::string::npos) << "the fault never fired";
    const TRun info = RunCtl(sim->Printer(), {"info"});
    // The simulator is new for each fault, so the count covers this job alone, and a retry that
    // printed twice would show. The newline keeps 1 from matching 10.
    EXPECT_NE(info.out.find("prints: 1\n"), std::string::npos) << info.out;
  }
}

TEST_F(LumetctlE2E, AConnectionClosedInTheTransferFailsClearlyAndTheNextPrintSucceeds) {
  // A large picture needs many chunks, so the 40th request falls inside its transfer; the next
  // connection counts afresh and a one-chunk job needs far fewer requests.
  const QImage big = MakePicture(1600, 1400, 12);
  big.save(Q(dir / "big.png"));
  StartSim({"--close-after", "40"});
  const TRun r = RunCtl(sim->Printer(), {"print", Q(dir / "big.png")});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("lumetctl: lost the link to the printer"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("is not sent again"), std::string::npos) << r.err;
  EXPECT_TRUE(PngsIn(dir / "out").empty());
  // Shows that only the connection was closed, so the next print can use the same simulator.
  ASSERT_TRUE(sim->Running());

  const QImage small = MakePicture(120, 60, 13);
  small.save(Q(dir / "small.png"));
  const TRun again = RunCtl(sim->Printer(), {"print", Q(dir / "small.png")});
  ASSERT_EQ(again.status, 0) << again.out << again.err << sim->Log();
  const std::vector<std::string> jobs = PrintedJobs(again.out);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(PrintedAsThreshold(Q(dir / "out" / (jobs[0] + ".png")), small));
}

TEST_F(LumetctlE2E, RefusalsAndFailuresEndWithTheirLineAndAFailureStatus) {
  TempDir partial;
  for (const auto& e : fs::directory_iterator(kBin.toStdString() + "/scripts")) {
    // rfind with position 0 tests for a prefix. The dot belongs to it, so a script whose longer
    // name merely begins the same way is still copied.
    if (e.path().filename().string().rfind("ReloadCartridge.", 0) != 0)
      fs::copy_file(e.path(), partial / e.path().filename().string());
  }
  const struct {
    QStringList simArgs;
    QStringList ctlArgs;
    const char* message;
  } rows[] = {
      {{"--fail-next"}, {}, " failed on the printer"},
      {{"--ink", "0"}, {}, "lumetctl: cartridge refused: the cartridge is empty"},
      {{"--no-card"}, {}, "lumetctl: cartridge refused: no smart card"},
      {{}, {"--scripts", Q(partial.path())}, "lumetctl: script \"ReloadCartridge\" is missing"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    StartSim(row.simArgs);
    const TRun r = RunCtl(sim->Printer(), row.ctlArgs + QStringList{"print", Q(dir / "tag.png")});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    // One newline means one line: a failure must not bring a second message with it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // The folder is not cleared between rows, so this single check covers all four failures.
  EXPECT_TRUE(PngsIn(dir / "out").empty());
}

// A transparent picture prints what it shows on paper: its transparent pixels hide black,
// which a load that dropped alpha would print as ink over the whole picture.
using PreviewLoadPrint = LumetctlE2E;
TEST_F(PreviewLoadPrint, ATransparentPicturePrintsOnlyItsOpaqueSquare) {
  QImage picture(40, 20, QImage::Format_ARGB32);
  picture.fill(qRgba(0, 0, 0, 0));
  for (int y = 5; y < 15; ++y)
    for (int x = 20; x < 30; ++x) picture.setPixel(x, y, qRgba(0, 0, 0, 255));
  ASSERT_TRUE(picture.save(Q(dir / "clear.png")));
  StartSim({});
  const TRun r = RunCtl(sim->Printer(), {"print", Q(dir / "clear.png")});
  ASSERT_EQ(r.status, 0) << r.out << r.err << sim->Log();
  const std::vector<std::string> jobs = PrintedJobs(r.out);
  ASSERT_EQ(jobs.size(), 1u) << r.out;
  const QImage printed(Q(dir / "out" / (jobs[0] + ".png")));
  // A missing or unreadable PNG loads as a null image of size 0 x 0 and stops here, so the loops
  // below stay within the image.
  ASSERT_EQ(printed.size(), picture.size());
  int ink = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool printedInk = qGray(printed.pixel(x, y)) < 128;
      ink += printedInk;
      EXPECT_EQ(printedInk, x >= 20 && x < 30 && y >= 5 && y < 15) << x << "," << y;
    }
  }
  // The opaque square spans x 20 to 29 and y 5 to 14, which is 10 x 10 = 100 pixels.
  EXPECT_EQ(ink, 100);
}

TEST_F(LumetctlE2E, NobodyListeningIsUnreachable) {
  // A port the simulator held and gave back: nothing listens there now.
  StartSim({});
  const QString printer = sim->Printer();
  sim->Stop();
  const TRun r = RunCtl(printer, {"info"});
  // Status 1 is lumetctl's own refusal; a run that hung or crashed would give -1.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("lumetctl: cannot reach the printer at " + printer.toStdString()),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace lumet::test
