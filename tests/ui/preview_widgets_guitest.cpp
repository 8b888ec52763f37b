// The preview window's widgets (Qt offscreen): layout, initial values, ranges, the interface
// configuration's quality buttons, the language strings, the image width and the worker.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "jobs/preview_presenter.h"
#include "platform/clock.h"
#include "platform/picture_loader_qt.h"
#include "platform/timer.h"
#include "qt_wait.h"
#include "test_support.h"
#include "ui/form_preview_ui.h"

namespace lumet::test {
namespace {

// Builds a real TFormPreview on top of a processor, timers and languages that the fixture owns,
// and checks its widgets. Make connects a form to these objects through the ports, and HandIn has
// the processor work on a small page before asking the presenter to show it. The form gets plain
// pointers to the fixture's members, so each test keeps it in a local variable that is destroyed
// before them. Tests that need a picture call HandIn first, and those that wait for the window to
// catch up poll with ProcessUntil.
class PreviewWidgets : public ::testing::Test {
 protected:
  // Each call makes a new form over the same timers and processor. A configuration passed in must
  // outlive the form, since the port holds only its address.
  std::unique_ptr<TFormPreview> Make(const TInterfaceConfig* intf = nullptr) {
    TFormPreviewPorts ports;
    ports.FTimers = &timers;
    ports.FProcessor = &proc;
    ports.FIntfConfig = intf;
    ports.FLanguages = &languages;
    return std::make_unique<TFormPreview>(ports);
  }
  // A page of a grey ramp, written as BMP through Qt, loaded as the queue loads it.
  void HandIn(TFormPreview& form) {
    // With 120 columns the greys run from 0 to 119 * 2 = 238. From column 128 on, x * 2 would no
    // longer fit into eight bits.
    QImage page(120, 40, QImage::Format_RGB32);
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x) page.setPixel(x, y, qRgb(x * 2, x * 2, x * 2));
    const std::string file = (dir / "page.bmp").string();
    // ASSERT_TRUE needs a function that returns void, so HandIn reports failure through gtest and
    // not through a result.
    ASSERT_TRUE(page.save(QString::fromStdString(file), "BMP"));
    TPrnConf conf;
    conf.FPrnQuality = pq_High;
    conf.FPrnRenderMode = rm_LineArt;
    conf.FThreshold = 50;
    conf.FMaxInk = 100;
    // The parameters go in before the page, so that it is processed as line art with threshold 50.
    proc.FParams.UpdateParamsFrom(conf);
    ASSERT_TRUE(proc.ProcessImage(file, 1, false));
    form.Presenter().ShowPreviewFor(nullptr);
  }

  TempDir dir;
  // The order of the members matters: timers takes clock and proc takes loader, so each must be
  // built before its user and destroyed after it.
  ManualClock clock{1000};
  ManualTimers timers{clock};
  QtPictureLoader loader;
  TPreviewProcessor proc{&loader};
  TLanguages languages;
};

TEST_F(PreviewWidgets, PanelsInOrderWithTheirInitialValuesAndRanges) {
  auto form = Make();
  QWidget* column = form->PanBtn->parentWidget();
  const QWidget* order[] = {form->PanBtn,   form->PanQuality, form->PanMaxInk,  form->PanCopies,
                            form->PanPMode, form->PanBCS,     form->PanColProfi};
  for (int i = 0; i < 7; ++i) {
    // indexOf gives -1 for a widget outside this layout, so a panel moved to another parent fails
    // here too.
    EXPECT_EQ(column->layout()->indexOf(order[i]), i) << order[i]->objectName().toStdString();
  }
  // isVisible is true only when all the parents are shown as well, so the form has to be shown
  // before the checks below.
  form->show();
  EXPECT_TRUE(form->PanBCS->isHidden());
  EXPECT_TRUE(form->PanColProfi->isHidden());
  EXPECT_FALSE(form->CKInterlaced->isVisible());
  EXPECT_TRUE(form->PanOriginal->isVisible());
  for (QRadioButton* b :
       {form->RBDraft, form->RBNormal, form->RBNormalInt, form->RBQuality, form->RBHighRes}) {
    EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
  }
  EXPECT_TRUE(form->RBLineArt->isChecked());
  EXPECT_FALSE(form->RBDithering->isChecked());

  struct TSpin {
    QSpinBox* Edit;
    int Min, Max, Value;
  };
  // Each row holds the control, its lowest and highest value and its starting value. A spin box
  // silently clamps what it is given, so a wrong range would also change values set later.
  const TSpin spins[] = {
      {form->EMaxInk, 1, 100, 100},      {form->EThreshold, 0, 100, 50},
      {form->ENumCopies, 1, 99, 1},      {form->EOverwrite, 1, 10, 1},
      {form->EBrightness, -100, 100, 0}, {form->EContrast, -100, 100, 0},
      {form->ESaturation, -100, 100, 0},
  };
  for (const TSpin& s : spins) {
    const std::string name = s.Edit->objectName().toStdString();
    EXPECT_EQ(s.Edit->minimum(), s.Min) << name;
    EXPECT_EQ(s.Edit->maximum(), s.Max) << name;
    EXPECT_EQ(s.Edit->value(), s.Value) << name;
  }
  // The object name has a small i, unlike the member, and a lookup by name has to use that
  // spelling.
  EXPECT_EQ(form->RBNormalInt->objectName(), "RBNormalint");
  EXPECT_EQ(form->minimumSize(), QSize(300, 200));
  const Qt::WindowFlags flags = form->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  // The AND is nonzero as soon as one of the four flags is set, so this demands that all four are
  // absent.
  EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                        Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint));
  EXPECT_FALSE(form->isModal());
}

TEST_F(PreviewWidgets, QualityButtonsFollowTheInterfaceConfiguration) {
  struct TCase {
    // A pointer to member lets each row name the one flag that the loop clears.
    bool TInterfaceConfig::*Flag;
    int Hidden;  // index into the buttons below
  };
  const TCase cases[] = {
      {&TInterfaceConfig::FShowDraft, 0},      {&TInterfaceConfig::FShowNormal, 1},
      {&TInterfaceConfig::FShowNormalInt, 2},  {&TInterfaceConfig::FShowQuality, 3},
      {&TInterfaceConfig::FShowQualityInt, 4},
  };
  for (const TCase& c : cases) {
    // The other four buttons are expected to show, so this also relies on the flags being true by
    // default. Declared before the form, the configuration outlives it.
    TInterfaceConfig intf;
    intf.*(c.Flag) = false;
    auto form = Make(&intf);
    form->show();
    QRadioButton* buttons[] = {form->RBDraft, form->RBNormal, form->RBNormalInt, form->RBQuality,
                               form->RBHighRes};
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(buttons[i]->isVisible(), i != c.Hidden)
          << "hiding " << c.Hidden << ", button " << i;
    }
    // Only hiding the draft button, index 0, gives RBNormal a top margin of 4; in the other four
    // cases it is 0.
    EXPECT_EQ(form->RBNormal->contentsMargins().top(), c.Hidden == 0 ? 4 : 0)
        << "hiding " << c.Hidden;
  }
}

TEST_F(PreviewWidgets, LanguageChangeSetsEveryString) {
  std::string file;
  // Each text carries its own id, 1205 becoming "t1205", so a mixed-up control shows whose string
  // it got.
  for (int id = 1200; id <= 1221; ++id)
    file += std::to_string(id) + ": t" + std::to_string(id) + "\n";
  file += "1517: t1517\n1510: points\n1511: Prints %d\n";
  {
    // The block closes the stream, so the whole file is on disk before InitLanguages reads the
    // directory.
    std::ofstream out(dir / "english.utf8", std::ios::binary);
    out << "LANGID2: en\n" << file;
  }
  auto form = Make();
  // The page comes before the language, so the two count labels must be rewritten by the language
  // change itself.
  HandIn(*form);
  languages.InitLanguages(dir.path());
  ASSERT_NE(languages.ChooseFileLang(0), nullptr);

  const std::pair<int, QWidget*> controls[] = {
      {1200, form->LViewOutput},    {1201, form->LViewOriginal},  {1202, form->BtnPrint},
      {1203, form->BtnAbort},       {1204, form->LPrintQuality},  {1205, form->RBDraft},
      {1206, form->RBNormal},       {1207, form->RBQuality},      {1208, form->RBHighRes},
      {1209, form->LSetAsDefaults}, {1210, form->BtnSetDefaults}, {1211, form->LMaxInk},
      {1212, form->LNumCopies},     {1213, form->LOverwirte},     {1214, form->LPrintMode},
      {1215, form->RBLineArt},      {1216, form->RBDithering},    {1217, form->LThreshold},
      {1218, form->LBrightness},    {1219, form->LContrast},      {1220, form->LSaturation},
      {1221, form->BntBCS_Reset},   {1517, form->RBNormalInt},
  };
  for (auto [id, w] : controls) {
    // QLabel and QAbstractButton share no text() in a base class, so the cast picks the right one.
    // A control of neither kind would give a null pointer here.
    const QString text = qobject_cast<QLabel*>(w) != nullptr
                             ? qobject_cast<QLabel*>(w)->text()
                             : qobject_cast<QAbstractButton*>(w)->text();
    EXPECT_EQ(text.toStdString(), "t" + std::to_string(id)) << id;
  }
  const int64_t count = proc.PixelsCount();
  ASSERT_GT(count, 0);
  EXPECT_EQ(form->LPixCount->text().toStdString(), std::to_string(count) + " points");
  EXPECT_EQ(form->LPrintsNumber->text().toStdString(),
            "Prints " + std::to_string(PrintsFromPixelsCount(count)));
}

TEST_F(PreviewWidgets, OriginalPaneTakesHalfOfTheImageAreaAtEveryWidth) {
  auto form = Make();
  HandIn(*form);
  for (int width : {800, 1100}) {
    form->resize(width, 400);
    ASSERT_TRUE(ProcessUntil([&] {
      // The splitter's own width is taken off first: a PanMain of 800 with a splitter of 6 gives
      // 397. The layout may need several events to settle, hence the polling.
      return form->PanOriginal->width() == (form->PanMain->width() - form->SplitMain->width()) / 2;
    })) << "width "
        << width << ": PanMain " << form->PanMain->width() << ", PanOriginal "
        << form->PanOriginal->width();
    // Two collapsed panes would satisfy the formula with 0, so a real width is required as well.
    EXPECT_GT(form->PanOriginal->width(), 100) << width;
  }
}

TEST_F(PreviewWidgets, QuickSpinChangesEndShowingTheLastParameters) {
  auto form = Make();
  HandIn(*form);
  form->resize(700, 300);
  ASSERT_TRUE(form->ImgPrint->Image().format() == QImage::Format_Grayscale8);
  // Sets 9, 18 and so on up to 90 without running the event loop in between, so the changes pile
  // up and only the last one may remain on screen.
  for (int t = 1; t <= 10; ++t) form->EThreshold->setValue(t * 9);
  ASSERT_TRUE(ProcessUntil([&] { return proc.FParams.Threshold == 90; }));
  TPreviewResult expected;
  // The reference is computed directly from the same original and the final parameters, without
  // going through the window.
  RebuildDestImage(proc.Original(), proc.FParams, expected);
  const QImage& shown = form->ImgPrint->Image();
  ASSERT_EQ(shown.width(), expected.Output.Width());
  // Counting the differences gives one failure for a wrong picture, not one for every pixel.
  int differ = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      differ += qGray(shown.pixel(x, y)) != expected.Output.At(x, y);
  EXPECT_EQ(differ, 0);

  // The scaled picture is kept while the size stays.
  const int before = form->ImgPrint->Scalings();
  form->ImgPrint->Scaled();
  form->ImgPrint->Scaled();
  // The first call may have to scale once, as the window was resized; the second must reuse that
  // result.
  EXPECT_LE(form->ImgPrint->Scalings(), before + 1);
  const QRect r = form->ImgPrint->PictureRect();
  // The page is 120 by 40, so a width of 300 calls for a height of 300 * 40 / 120 = 100.
  EXPECT_EQ(r.width() * 40 / 120, r.height()) << "the aspect ratio is kept";
}

}  // namespace
}  // namespace lumet::test
