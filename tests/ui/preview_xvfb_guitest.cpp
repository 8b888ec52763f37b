// The preview window as a real window on an X display (Xvfb): the sample tag in line art and in
// dithering, both panes grabbed to PNG for a person to look at, in build/<preset>/shots/preview.
// The test runs itself again under xvfb-run; the inner run draws, the outer one checks the files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRadioButton>
#include <QSet>
#include <QStandardPaths>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "config/lang_strings.h"
#include "jobs/preview_presenter.h"
#include "platform/clock.h"
#include "platform/picture_loader_qt.h"
#include "platform/timer.h"
#include "qt_wait.h"
#include "ui/form_preview_ui.h"

namespace lumet::test {
namespace {

// Runs one test in two processes that are told apart by an environment variable. Without the
// variable, the test empties the shots directory, starts its own executable under xvfb-run with
// the variable set, and then checks the PNG files left behind. With it, DrawShots builds the form,
// waits until the window is exposed and saves three grabs per mode. The directory in the variable
// and the names from ShotPath are what the two processes share.
constexpr const char* kInnerEnv = "LUMET_PREVIEW_SHOTS_DIR";
const QString kShotsDir = QStringLiteral(LUMET_BINARY_DIR "/shots/preview");
// The order matters: DrawShots begins in line art from its configuration and clicks a button only
// for "dithering", so line art has to come first.
const char* const kModes[] = {"lineart", "dithering"};
const char* const kPanes[] = {"output", "original"};

// Used for writing and for checking, so the names cannot drift apart: "lineart" and "output" give
// preview_lineart_output.png.
QString ShotPath(const QString& dir, const char* mode, const char* pane) {
  return dir + "/preview_" + mode + "_" + pane + ".png";
}

// The inner run: a real window on the X display.
void DrawShots(const QString& dir) {
  // Grabbing works on Qt's offscreen platform too, so without this check the shots might not come
  // from a real window.
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "the inner run needs the X display";
  ManualClock clock{1000};
  ManualTimers timers{clock};
  QtPictureLoader loader;
  TPreviewProcessor proc{&loader};
  TLangStrings strings;
  ASSERT_TRUE(strings.LoadFromFile(LUMET_SOURCE_DIR "/data/locale/english.utf8"));
  TFormPreviewPorts ports;
  ports.FTimers = &timers;
  ports.FProcessor = &proc;
  ports.FStrings = &strings;
  // Declared after everything its ports point to, so the form is destroyed first.
  TFormPreview form(ports);
  form.setWindowTitle(QStringLiteral("Preview - sample tag"));
  form.resize(1400, 560);
  TPrnConf conf;
  conf.FPrnQuality = pq_High;
  conf.FPrnRenderMode = rm_LineArt;
  conf.FThreshold = 50;
  conf.FMaxInk = 100;
  proc.FParams.UpdateParamsFrom(conf);
  ASSERT_TRUE(proc.ProcessImage(LUMET_SOURCE_DIR "/data/samples/sample_tag.png", 1, false));
  form.Presenter().ShowPreviewFor(nullptr);
  // windowHandle() is null until the native window exists, so it is tested before isExposed().
  ASSERT_TRUE(ProcessUntil([&] { return form.windowHandle() && form.windowHandle()->isExposed(); },
                           std::chrono::seconds(30)));
  QDir().mkpath(dir);
  for (const char* mode : kModes) {
    if (std::string(mode) == "dithering") {
      form.RBDithering->click();
      // The click takes effect through the event loop, so the new mode is awaited before anything
      // is grabbed.
      ASSERT_TRUE(ProcessUntil([&] { return proc.FParams.Mode == rm_Dithering; },
                               std::chrono::seconds(30)));
    }
    // Lets pending updates and paints run, so the grabs show the current mode.
    QApplication::processEvents();
    ASSERT_TRUE(form.ImgPrint->grab().save(ShotPath(dir, mode, "output"), "PNG"));
    ASSERT_TRUE(form.ImgOrig->grab().save(ShotPath(dir, mode, "original"), "PNG"));
    ASSERT_TRUE(form.grab().save(ShotPath(dir, mode, "window"), "PNG"));
  }
}

TEST(PreviewWidgetsXvfb, SamplePageInLineArtAndDitheringGrabbedFromARealWindow) {
  // The value is the output directory. Without the return below, the inner run would start yet
  // another run of itself.
  if (const char* inner = std::getenv(kInnerEnv)) {
    DrawShots(QString::fromLocal8Bit(inner));
    return;
  }
  if (QStandardPaths::findExecutable("xvfb-run").isEmpty() ||
      QStandardPaths::findExecutable("pngcheck").isEmpty()) {
    GTEST_SKIP() << "xvfb-run or pngcheck is not installed (scripts/setup-deps.sh installs "
                    "xvfb, xauth and pngcheck)";
  }
  // Old shots are removed first, so that files found later can only come from this run.
  QDir(kShotsDir).removeRecursively();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kInnerEnv, kShotsDir);
  env.insert("QT_QPA_PLATFORM", "xcb");
  // The desktop's display must not be inherited; xvfb-run sets DISPLAY for the program it starts.
  env.remove("DISPLAY");
  const QString supp =
      QStringLiteral("suppressions=" LUMET_SOURCE_DIR "/tests/e2e/korvel_lsan.supp");
  const QString lsan = env.value("LSAN_OPTIONS");
  // Options are separated by colons, so what the caller has set is kept and the suppression file
  // is added after it.
  env.insert("LSAN_OPTIONS", lsan.isEmpty() ? supp : lsan + ":" + supp);
  // The X keyboard library copies atom names with strndup from buffers that are not terminated;
  // strict string checks read past them, though strndup itself stops at the length.
  const QString asan = env.value("ASAN_OPTIONS");
  env.insert("ASAN_OPTIONS", asan.isEmpty() ? QStringLiteral("strict_string_checks=0")
                                            : asan + ":strict_string_checks=0");
  QProcess inner;
  inner.setProcessEnvironment(env);
  // Error output is merged in, so a failing inner run shows its whole log in the message below.
  inner.setProcessChannelMode(QProcess::MergedChannels);
  // With -a, xvfb-run looks for a free display number. The filter spells out this test's own name
  // and has to change along with it.
  inner.start(
      "xvfb-run",
      {"-a", QCoreApplication::applicationFilePath(),
       "--gtest_filter=PreviewWidgetsXvfb.SamplePageInLineArtAndDitheringGrabbedFromARealWindow"});
  // Allows two minutes. The exit code means something only once the process has ended, so this is
  // asserted first.
  ASSERT_TRUE(inner.waitForFinished(120000)) << "the run under Xvfb did not end";
  const QString out = QString::fromLocal8Bit(inner.readAll());
  ASSERT_EQ(inner.exitCode(), 0) << out.toStdString();

  std::cout << "Preview screenshots in " << kShotsDir.toStdString() << "\n";
  QImage outputs[2];
  for (int m = 0; m < 2; ++m) {
    for (const char* pane : {"output", "original", "window"}) {
      const QString file = ShotPath(kShotsDir, kModes[m], pane);
      // pngcheck examines the file's structure, then QImage has to decode it too.
      QProcess check;
      check.start("pngcheck", {file});
      ASSERT_TRUE(check.waitForFinished(30000));
      EXPECT_EQ(check.exitCode(), 0) << file.toStdString() << ": " << check.readAll().toStdString();
      QImage img(file);
      ASSERT_FALSE(img.isNull()) << file.toStdString();
      EXPECT_GT(img.width(), 100) << file.toStdString();
      if (std::string(pane) == "output") outputs[m] = img;
    }
    // The scan stops at the second colour; only a pane of a single colour is read to its end.
    QSet<QRgb> colours;
    for (int y = 0; y < outputs[m].height() && colours.size() < 2; ++y)
      for (int x = 0; x < outputs[m].width() && colours.size() < 2; ++x)
        colours.insert(outputs[m].pixel(x, y));
    EXPECT_GE(colours.size(), 2) << kModes[m] << ": the output pane is one colour";
  }
  // Compares the pictures' contents, so a click on dithering that never reached the output pane
  // would fail here.
  EXPECT_NE(outputs[0], outputs[1]) << "line art and dithering look the same";
}

}  // namespace
}  // namespace lumet::test
