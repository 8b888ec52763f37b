// The drawn controls on the offscreen platform: the switch painter's pixels, the side menu's
// state, style and clicks, the printer buttons of the header, the keyboard, and the gallery.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/ini_file.h"
#include "config/style_mng.h"
#include "style_text.h"
#include "test_support.h"
#include "ui/btn_tab_ui.h"
#include "ui/controls_gallery_ui.h"
#include "ui/drawn_switch_ui.h"
#include "ui/menu_btn_ui.h"
#include "ui/rounded_button_ui.h"
#include "ui/style_apply_ui.h"

namespace lumet::test {
namespace {

// Every colour differs from every other, so a colour taken from the wrong item shows.
const char* kDistinct =
    "[Background]\nindex=201\nbackground_color=#102030\n"
    "[OnOffButtons]\nindex=202\n"
    "normal_state_color=#A00001\nnormal_state_color_border=#A00002\n"
    "normal_state_curs_color=#A00003\nnormal_state_curs_color_border=#A00004\n"
    "clicked_state_color=#B00001\nclicked_state_color_border=#B00002\n"
    "clicked_state_curs_color=#B00003\nclicked_state_curs_color_border=#B00004\n"
    "[RadioButtons]\nindex=203\n"
    "normal_state_color=#C00001\nnormal_state_color_border=#C00002\n"
    "normal_state_curs_color=#C00003\nnormal_state_curs_color_border=#C00004\n"
    "clicked_state_color=#D00001\nclicked_state_color_border=#D00002\n"
    "clicked_state_curs_color=#D00003\nclicked_state_curs_color_border=#D00004\n";

// The same sections in other colours, as the black style has them.
const char* kOther =
    "[Background]\nindex=201\nbackground_color=#203040\n"
    "[OnOffButtons]\nindex=202\n"
    "normal_state_color=#E00001\nnormal_state_curs_color=#E00003\n"
    "clicked_state_color=#F00001\nclicked_state_curs_color=#F00003\n";

// None of the style texts contains this colour, so a pixel that still has it was not painted.
const QColor kUntouched(0x12, 0x34, 0x56);

QImage Canvas() {
  QImage image(DRAWN_SWITCH_WIDTH, DRAWN_SWITCH_HEIGHT, QImage::Format_ARGB32);
  image.fill(kUntouched);
  return image;
}

// Calls the painter function directly, without a widget or a button manager. The painter is ended
// before the image is handed back, since a QImage should not be passed on while a painter is still
// active on it.
QImage Painted(const TStyleMng* styles, bool radio, bool down) {
  QImage image = Canvas();
  QPainter painter(&image);
  paintOnOff(painter, image.size(), radio, down, styles);
  painter.end();
  return image;
}

QColor At(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

// Two probes tell the knob from the body: x = 10 falls on the knob when it is at the left, x = 30
// when it is at the right. A switch that is on must give #B00001 (body) at 10 and #B00003 (knob)
// at 30. A selected radio keeps its knob at 10, so it gives #D00003 there and #D00001 at 30.
TEST(OnOffPainter, KnobBodyAndBackgroundComeFromTheirItems) {
  const TStyleMng styles = StylesFromText(kDistinct);
  const struct {
    const char* name;
    bool radio, down;
    QColor at10, at30;  // the pixels at (10, 10) and (30, 10)
  } cases[] = {
      {"switch off: knob at the left", false, false, QColor(0xA0, 0, 0x03), QColor(0xA0, 0, 0x01)},
      {"switch on: knob at the right, on colours", false, true, QColor(0xB0, 0, 0x01),
       QColor(0xB0, 0, 0x03)},
      {"radio not selected", true, false, QColor(0xC0, 0, 0x03), QColor(0xC0, 0, 0x01)},
      {"radio selected: knob stays left, colours change", true, true, QColor(0xD0, 0, 0x03),
       QColor(0xD0, 0, 0x01)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage image = Painted(&styles, c.radio, c.down);
    EXPECT_EQ(At(image, 10, 10), c.at10);
    EXPECT_EQ(At(image, 30, 10), c.at30);
    // The corners lie outside the rounded body, so they must show the Background section's #102030
    // in all four cases.
    for (const QPoint corner : {QPoint(0, 0), QPoint(40, 0), QPoint(0, 20), QPoint(40, 20)}) {
      EXPECT_EQ(At(image, corner.x(), corner.y()), QColor(0x10, 0x20, 0x30))
          << corner.x() << "," << corner.y();
    }
    EXPECT_EQ(image.pixelColor(10, 10).alpha(), 255);
  }
}

// A style value holds blue, green and red from high byte to low, the reverse of the #RRGGBB text.
// clRed is therefore 0x0000FF and has to arrive on screen as QColor(255, 0, 0); a painter that
// took the number as RGB would show blue.
TEST(OnOffPainter, StyleValuesAreRedInTheLowByteAndSpecialValuesPaintTheirLowBytes) {
  const TStyleMng styles = StylesFromText(
      "[Background]\nindex=201\nbackground_color=clRed\n"
      "[OnOffButtons]\nindex=202\nnormal_state_color=clBlue\n"
      "normal_state_curs_color=clDefault\n");
  ASSERT_EQ(styles.GetStyleValue(STYLE_BACKGROUND, SI_BKCOLOR), 0x0000FF);
  const QImage image = Painted(&styles, false, false);
  EXPECT_EQ(At(image, 0, 0), QColor(255, 0, 0));
  EXPECT_EQ(At(image, 30, 10), QColor(0, 0, 255));
  EXPECT_EQ(At(image, 10, 10), QColor(0, 0, 0));  // clDefault: 0x20000000
}

// The widget paints from its manager: a new style manager shows at the next paint, none at all
// leaves the surface as it was.
TEST(OnOffPainter, TheWidgetPaintsWithTheManagersCurrentStyle) {
  const TStyleMng first = StylesFromText(kDistinct);
  const TStyleMng second = StylesFromText(kOther);
  // The button manager is given pointers to the style managers, so both are declared before it and
  // outlive it.
  TOnOffBtnMng mng;
  DrawnSwitch sw;
  sw.resize(DRAWN_SWITCH_WIDTH, DRAWN_SWITCH_HEIGHT);
  mng.AddButton(&sw, 0, 1);
  // The switch is turned on before any style is set, and the state has to survive each change of
  // style: every colour expected below is a clicked_state one, with the knob at x = 30.
  mng.StateChanged(&sw, true);
  auto render = [&sw] {
    QImage image = Canvas();
    // The empty render flags matter. By default render() also draws the widget's window
    // background, which would cover the canvas and hide whether the switch itself painted anything
    // in the case without a style manager.
    sw.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
  };
  mng.SetStyleMng(&first);
  EXPECT_EQ(At(render(), 30, 10), QColor(0xB0, 0, 0x03));
  mng.SetStyleMng(&second);
  QImage image = render();
  EXPECT_EQ(At(image, 30, 10), QColor(0xF0, 0, 0x03));
  EXPECT_EQ(At(image, 10, 10), QColor(0xF0, 0, 0x01));
  EXPECT_EQ(At(image, 0, 0), QColor(0x20, 0x30, 0x40));
  mng.SetStyleMng(nullptr);
  image = render();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) ASSERT_EQ(At(image, x, y), kUntouched) << x << "," << y;
  }
}

// ---------------------------------------------------------------------------------------------
// Side menu

std::filesystem::path WritePicture(const TempDir& dir, const char* name, QColor color) {
  QPixmap pixmap(16, 16);
  pixmap.fill(color);
  const std::filesystem::path file = dir.path() / name;
  EXPECT_TRUE(pixmap.save(QString::fromStdString(file.string()), "PNG"));
  return file;
}

// A menu of three entries, each with both pictures and a handler that adds its caption to
// `clicks`. The order of the members counts: the container exists before the manager whose panels
// are built in it, and outlives that manager. The handlers capture `this`, so a fixture has to
// stay where it was constructed.
struct MenuFixture {
  MenuFixture() : mng(MenuPanelFactory(&container)) {
    normal = WritePicture(dir, "normal.png", Qt::gray);
    pressed = WritePicture(dir, "pressed.png", Qt::blue);
    for (const char* caption : {"Status", "Queue", "Settings"}) {
      TMenuBtn& entry = mng.AddButton();
      entry.SetCaption(caption);
      entry.SetImgNormalFile(normal);
      entry.SetImgPressedFile(pressed);
      entry.FOnClick = [this](TMenuBtn& sender) { clicks.push_back(sender.Caption()); };
    }
    // The 40 pixels beyond the three entries leave room to spare, so entries that stretched to
    // fill the container or did not start at the top would miss their expected positions.
    container.resize(160, 3 * MENU_BTN_HEIGHT + 40);
  }
  MenuBtnPanel& Panel(size_t i) { return *PanelOf(*mng.Buttons().at(i)); }

  TempDir dir;
  std::filesystem::path normal, pressed;
  QWidget container;
  TMenuBtnMng mng;
  std::vector<std::string> clicks;
};

TEST(MenuBtnMng, PressLeavesExactlyOneEntryPressedWithItsPictureAndColour) {
  MenuFixture m;
  const TColor normalColor = RGBToColor(0x11, 0x22, 0x33);
  const TColor pressedColor = RGBToColor(0xAA, 0x00, 0x55);
  for (const auto& e : m.mng.Buttons()) {
    e->SetNormalColor(normalColor);
    e->SetPressedColor(pressedColor);
  }
  // Every entry gets its turn, and after each press all three are checked, so an entry that stays
  // pressed from the round before is caught.
  for (size_t chosen : {1u, 2u, 0u}) {
    SCOPED_TRACE(chosen);
    m.mng.Press(*m.mng.Buttons()[chosen]);
    for (size_t i = 0; i < m.mng.Buttons().size(); ++i) {
      const bool pressed = i == chosen;
      MenuBtnPanel& panel = m.Panel(i);
      EXPECT_EQ(m.mng.Buttons()[i]->Pressed(), pressed) << i;
      // isHidden() is used because the container is never shown in this test: isVisible() would be
      // false for both pictures whatever the state. isHidden() looks only at the widget's own
      // setting.
      EXPECT_EQ(panel.FImgPressed->isHidden(), !pressed) << i;
      EXPECT_EQ(panel.FImgNormal->isHidden(), pressed) << i;
      EXPECT_EQ(panel.FBtnLabel->palette().color(QPalette::WindowText),
                StyleColorToQColor(pressed ? pressedColor : normalColor))
          << i;
    }
  }
  // Press() only sets the state. Clicks come from the user, so code that selects an entry does not
  // set off its handler.
  EXPECT_TRUE(m.clicks.empty());
}

TEST(MenuBtnMng, EntriesAreStackedFromTheTopAndTaggedForTheStyles) {
  MenuFixture m;
  m.container.show();
  // Layouts give their widgets a final place once the window is shown, so the positions below are
  // read only after this wait.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&m.container));
  for (size_t i = 0; i < 3; ++i) {
    MenuBtnPanel& panel = m.Panel(i);
    EXPECT_EQ(panel.geometry().top(), static_cast<int>(i) * MENU_BTN_HEIGHT) << i;
    EXPECT_EQ(panel.height(), MENU_BTN_HEIGHT);
    EXPECT_EQ(WidgetTag(&panel), 2);
    EXPECT_EQ(WidgetTag(panel.FPanInt), 2);
    EXPECT_EQ(WidgetTag(panel.FBtnLabel), 2);
    EXPECT_EQ(panel.FPanSep->height(), 2);
    // bottom() is top + height - 1 in Qt. A separator of 2 pixels at the foot of the entry
    // therefore ends at MENU_BTN_HEIGHT - 1, not at MENU_BTN_HEIGHT.
    EXPECT_EQ(panel.FPanSep->geometry().bottom(), MENU_BTN_HEIGHT - 1);
    EXPECT_EQ(panel.FPanSep->palette().color(QPalette::Window), QColor(228, 228, 228));
    EXPECT_EQ(panel.FBtnLabel->font().pointSize(), 8);
    EXPECT_TRUE(panel.FBtnLabel->font().bold());
    EXPECT_EQ(panel.FBtnLabel->text().toStdString(), m.mng.Buttons()[i]->Caption());
  }
  // A picture that cannot be loaded leaves that picture empty.
  m.mng.Buttons()[0]->SetImgNormalFile(m.dir.path() / "missing.png");
  EXPECT_TRUE(m.Panel(0).FImgNormal->pixmap().isNull());
  // The two pictures are independent: the failed load empties the normal one, and the pressed one
  // set by the fixture stays.
  EXPECT_FALSE(m.Panel(0).FImgPressed->pixmap().isNull());
  m.mng.Buttons()[2]->SetVisible(false);
  EXPECT_TRUE(m.Panel(2).isHidden());
}

// With normal colours 0x010101 and then 0x020202 in the list, 0x020202 has to win, and likewise
// 0x040404 for the pressed state. A style that has items but no font colour resets both to black;
// it does not keep what the entry had.
TEST(MenuBtnMng, ApplyStyleTakesTheLastFontColourOfEachTypeAndBlackWithout) {
  auto item = [](TStyleItemType type, TColor value) {
    TStyleItem i;
    i.FStyleType = type;
    i.FValue = value;
    return i;
  };
  const struct {
    const char* name;
    std::vector<TStyleItem> items;
    TColor normal, pressed;
  } cases[] = {
      {"two of each: the second wins",
       {item(SI_BTNNORMALSTATEFONTCOLOR, 0x010101), item(SI_BTNCLICKEDSTATEFONTCOLOR, 0x030303),
        item(SI_BTNNORMALSTATEFONTCOLOR, 0x020202), item(SI_BTNCLICKEDSTATEFONTCOLOR, 0x040404)},
       0x020202,
       0x040404},
      {"none: black", {item(SI_BKCOLOR, 0x777777)}, clBlack, clBlack},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MenuFixture m;
    // These starting colours occur in no expected result, so an entry that ApplyStyle passed over
    // is noticed.
    for (const auto& e : m.mng.Buttons()) {
      e->SetNormalColor(0x555555);
      e->SetPressedColor(0x666666);
    }
    TStyleInfo style;
    style.FSection = STYLE_MAIN_MENU_BUTTONS;
    style.FStyleItems = c.items;
    // One entry is pressed before the style comes in, so ApplyStyle itself has to bring the
    // captions up to date for both states. No Press() follows that could do it instead.
    m.mng.Press(*m.mng.Buttons()[0]);
    m.mng.ApplyStyle(&style);
    for (const auto& e : m.mng.Buttons()) {
      EXPECT_EQ(e->NormalColor(), c.normal);
      EXPECT_EQ(e->PressedColor(), c.pressed);
    }
    // The state is shown again in the new colours.
    EXPECT_EQ(m.Panel(0).FBtnLabel->palette().color(QPalette::WindowText),
              StyleColorToQColor(c.pressed));
    EXPECT_EQ(m.Panel(1).FBtnLabel->palette().color(QPalette::WindowText),
              StyleColorToQColor(c.normal));
  }
  // No style at all differs from a style without font colours: the null pointer leaves the entry's
  // colours alone, where the empty case above turns them black.
  MenuFixture m;
  m.mng.Buttons()[0]->SetNormalColor(0x555555);
  m.mng.ApplyStyle(nullptr);
  EXPECT_EQ(m.mng.Buttons()[0]->NormalColor(), 0x555555);
}

// The clicks go straight to the child widgets, not to the entry's panel. Whichever part is hit,
// the entry's handler must run once: a part that swallowed the click would leave the list empty,
// and one reported by both child and panel would put "Queue" in it twice.
TEST(MenuBtnMng, AClickOnAnyPartOfAnEntryRaisesOneClick) {
  MenuFixture m;
  m.container.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&m.container));
  MenuBtnPanel& panel = m.Panel(1);
  const struct {
    const char* name;
    QWidget* target;
    QPoint at;
  } cases[] = {
      {"caption", panel.FBtnLabel, panel.FBtnLabel->rect().center()},
      {"picture", panel.FImgNormal, panel.FImgNormal->rect().center()},
      {"inner panel", panel.FPanInt, QPoint(panel.FPanInt->width() - 4, 4)},
      {"separator, on the entry's panel", panel.FPanSep, panel.FPanSep->rect().center()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A hidden target would make the case meaningless; the normal picture is visible here because
    // no entry has been pressed yet.
    ASSERT_TRUE(c.target->isVisible());
    m.clicks.clear();
    QTest::mouseClick(c.target, Qt::LeftButton, Qt::NoModifier, c.at);
    EXPECT_EQ(m.clicks, std::vector<std::string>{"Queue"});
  }
  // The pressed picture too, once it is the one shown.
  m.mng.Press(*m.mng.Buttons()[1]);
  // Press() has just swapped the pictures. One turn of the event loop lets the layout place the
  // pressed one before its centre is worked out and clicked.
  QTest::qWait(0);
  m.clicks.clear();
  QTest::mouseClick(panel.FImgPressed, Qt::LeftButton, Qt::NoModifier,
                    panel.FImgPressed->rect().center());
  EXPECT_EQ(m.clicks, std::vector<std::string>{"Queue"});
}

// ---------------------------------------------------------------------------------------------
// Keyboard: every control that acts takes the focus and acts once on Space, Enter and Return.

TEST(MenuBtnMngKeyboard, SpaceAndEnterActOnceOnEachFocusedControl) {
  // The window is declared first and so is destroyed last. The controls created with it as parent,
  // or under a widget it owns, are deleted by Qt and must not be deleted here.
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  TOnOffBtnMng switches;
  const TStyleMng styles = StylesFromText(kDistinct);
  switches.SetStyleMng(&styles);
  auto* sw = new DrawnSwitch(&window);
  layout->addWidget(sw);
  switches.AddButton(sw, 0, 1);
  int switchEvents = 0;
  switches.FOnClick = [&switchEvents](TOnOffBtnInfo&) { ++switchEvents; };

  auto* menuBox = new QWidget(&window);
  layout->addWidget(menuBox);
  TMenuBtnMng menu(MenuPanelFactory(menuBox));
  int menuClicks = 0;
  menu.AddButton().FOnClick = [&menuClicks](TMenuBtn&) { ++menuClicks; };
  MenuBtnPanel* entry = PanelOf(*menu.Buttons()[0]);

  auto* button = new RoundedButton(&window);
  button->setText("Print");
  layout->addWidget(button);
  int buttonClicks = 0;
  QObject::connect(button, &QAbstractButton::clicked, [&buttonClicks] { ++buttonClicks; });

  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    SCOPED_TRACE(key);
    // The state and the counters are taken anew for each key, so each key is judged by itself. The
    // switch toggles with every key: starting from off, Space turns it on, Return off and Enter on
    // again.
    const bool before = switches.GetInfoOf(sw)->FDown;
    const int events = switchEvents, menuBefore = menuClicks, buttonBefore = buttonClicks;
    for (QWidget* w :
         {static_cast<QWidget*>(sw), static_cast<QWidget*>(entry), static_cast<QWidget*>(button)}) {
      // The policy is checked as well as the focus, because setFocus() alone would not show that
      // the control can be reached with the Tab key.
      EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus);
      w->setFocus(Qt::TabFocusReason);
      QTest::keyClick(w, key);
    }
    EXPECT_EQ(switches.GetInfoOf(sw)->FDown, !before);
    EXPECT_EQ(switchEvents, events + 1);
    EXPECT_EQ(menuClicks, menuBefore + 1);
    EXPECT_EQ(buttonClicks, buttonBefore + 1);
  }
  // A held key's repeats are not more clicks.
  const int events = switchEvents;
  // Press, one repeat and release together count as a single click. The count is taken just
  // before, so the clicks of the loop above play no part.
  QTest::keyPress(sw, Qt::Key_Space);
  // The last argument marks the event as an auto-repeat, which is what tells it from a second real
  // press. sendEvent delivers it before returning, so an event on the stack is fine.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
  QApplication::sendEvent(sw, &repeat);
  QTest::keyRelease(sw, Qt::Key_Space);
  EXPECT_EQ(switchEvents, events + 1);
}

// ---------------------------------------------------------------------------------------------
// Printer buttons

struct HeaderFixture {
  // A header with a template button and three tabs, one for each page. The strip and the template
  // are members and also children of `header`, so `header` has to be declared first: members are
  // destroyed in reverse order, and the children then leave their parent before it dies. Were
  // `header` to go first, it would delete children that were not created with new.
  HeaderFixture() : reference(&header), mng(&strip, &reference) {
    TRoundedLook look;
    look.PressedBk = QColor(1, 2, 3);
    look.NormalFont = QColor(4, 5, 6);
    // The template gets its look before any button is added, since AddButton takes the look from
    // it.
    reference.SetLook(look);
    // `tabs` holds plain pointers in the order of creation. The manager owns the entries, so a
    // pointer is good only until RemoveBtn is called for it.
    for (int i = 0; i < 3; ++i) tabs.push_back(&mng.AddButton(&pages[i]));
  }
  // Reads the checked state of the buttons themselves, so the tests see what the user would see.
  // The result follows the manager's order and may hold none or several.
  std::vector<TBtnTab*> Down() const {
    std::vector<TBtnTab*> down;
    for (const auto& b : mng.Buttons()) {
      if (b->FBtn->isChecked()) down.push_back(b.get());
    }
    return down;
  }

  QWidget header;
  QWidget strip{&header};
  RoundedButton reference;
  QWidget pages[3];
  TBtnTabMng mng;
  std::vector<TBtnTab*> tabs;
};

TEST(BtnTabMng, NeighboursInCreationOrderAndNoneAtTheEnds) {
  HeaderFixture h;
  EXPECT_EQ(h.mng.GetPrev(h.tabs[0]), nullptr);
  EXPECT_EQ(h.mng.GetNext(h.tabs[2]), nullptr);
  EXPECT_EQ(h.mng.GetNext(h.tabs[0]), h.tabs[1]);
  EXPECT_EQ(h.mng.GetPrev(h.tabs[2]), h.tabs[1]);

  // Taking out the middle entry has to join the two left over: the first now has the third as its
  // next and the third has the first as its previous, while both ends still give null.
  h.mng.RemoveBtn(h.tabs[1]);
  EXPECT_EQ(h.mng.Buttons().size(), 2u);
  EXPECT_EQ(h.mng.GetNext(h.tabs[0]), h.tabs[2]);
  EXPECT_EQ(h.mng.GetPrev(h.tabs[2]), h.tabs[0]);
  EXPECT_EQ(h.mng.GetPrev(h.tabs[0]), nullptr);
  EXPECT_EQ(h.mng.GetNext(h.tabs[2]), nullptr);
  // The removed entry is unknown from now on (only its address is compared).
  EXPECT_EQ(h.mng.GetNext(h.tabs[1]), nullptr);
  // Removing an entry the manager no longer knows does nothing; the two others stay.
  h.mng.RemoveBtn(h.tabs[1]);
  EXPECT_EQ(h.mng.Buttons().size(), 2u);
}

TEST(BtnTabMng, SetBtnDownLeavesExactlyThatButtonDown) {
  HeaderFixture h;
  // The choice moves to both sides, and the last button is chosen twice: setting a button that is
  // already down must leave it down, not toggle it.
  for (TBtnTab* chosen : {h.tabs[1], h.tabs[0], h.tabs[2], h.tabs[2]}) {
    h.mng.SetBtnDown(chosen);
    EXPECT_EQ(h.Down(), std::vector<TBtnTab*>{chosen});
  }
  // Null matches no entry, so every button comes up and none is selected.
  h.mng.SetBtnDown(nullptr);
  EXPECT_TRUE(h.Down().empty());
}

TEST(BtnTabMng, ANewButtonTakesTheTemplatesLookAtTheLeftCaptionedNewInRed) {
  HeaderFixture h;
  for (TBtnTab* t : h.tabs) {
    EXPECT_EQ(t->FParent, &h.mng);
    EXPECT_EQ(h.mng.GetBtnTab(t->FBtn), t);
    EXPECT_EQ(t->FBtn->text().toStdString(), "New");
    // The normal background is the one part of the look that does not come from the template; the
    // pressed background and the font below do.
    EXPECT_EQ(t->FBtn->Look().NormalBk, QColor(255, 0, 0));
    EXPECT_EQ(t->FBtn->Look().PressedBk, QColor(1, 2, 3));
    EXPECT_EQ(t->FBtn->Look().NormalFont, QColor(4, 5, 6));
    EXPECT_TRUE(t->FBtn->isCheckable());
  }
  EXPECT_EQ(h.tabs[1]->FFormTab, &h.pages[1]);
  // The template only lends its look. It is not an entry, so looking it up gives null.
  EXPECT_EQ(h.mng.GetBtnTab(&h.reference), nullptr);
  // Placed at the left end of the row: the newest first.
  auto* row = qobject_cast<QBoxLayout*>(h.strip.layout());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->itemAt(0)->widget(), h.tabs[2]->FBtn);
  EXPECT_EQ(row->itemAt(2)->widget(), h.tabs[0]->FBtn);
  // Sized to the caption.
  h.tabs[0]->FBtn->setText("A much longer printer caption");
  // The second tab still reads "New", which makes it the measure for the longer caption.
  EXPECT_GT(h.tabs[0]->FBtn->sizeHint().width(), h.tabs[1]->FBtn->sizeHint().width());
}

// The rounded button takes its items from the style: pressed colours while down, and hovering
// keeps the normal border and font.
TEST(BtnTabMng, RoundedButtonTakesItsStyleItems) {
  const TStyleMng styles = StylesFromText(
      "[HeaderButtons]\nindex=13\nnormal_state_color=#010101\nnormal_state_color_border=#020202\n"
      "normal_state_font_color=#030303\nclicked_state_color=#040404\n"
      "clicked_state_color_border=#050505\nclicked_state_font_color=#060606\n"
      "hover_state_color=#070707\nhover_state_start_color=#080808\n"
      "hover_state_end_color=#090909\nnormal_state_curs_color=#0A0A0A\n");
  RoundedButton button;
  // The tag links a control to its style section: 13 is the section's index in the text above.
  button.setProperty("tag", 13);
  ApplyStyleTo(styles, &button);
  const TRoundedLook& look = button.Look();
  EXPECT_EQ(look.NormalBk, QColor(1, 1, 1));
  EXPECT_EQ(look.NormalBorder, QColor(2, 2, 2));
  EXPECT_EQ(look.NormalFont, QColor(3, 3, 3));
  EXPECT_EQ(look.PressedBk, QColor(4, 4, 4));
  EXPECT_EQ(look.PressedBorder, QColor(5, 5, 5));
  EXPECT_EQ(look.PressedFont, QColor(6, 6, 6));
  EXPECT_EQ(look.HoverBk, QColor(7, 7, 7));
  // The style text gives no hover border, so the expected value is the normal border's #020202.
  EXPECT_EQ(look.HoverBorder, QColor(2, 2, 2));
  EXPECT_TRUE(look.HoverFontIsNormal);
  EXPECT_EQ(look.HoverStart, QColor(8, 8, 8));
  EXPECT_EQ(look.HoverEnd, QColor(9, 9, 9));
  EXPECT_EQ(button.CurrentColors().Background, QColor(1, 1, 1));
  // Qt ignores setChecked() on a button that is not checkable, so this has to come first. Once
  // checked, CurrentColors() must change from the normal set (#010101) to the pressed one
  // (#040404, #050505, #060606).
  button.setCheckable(true);
  button.setChecked(true);
  EXPECT_EQ(button.CurrentColors().Background, QColor(4, 4, 4));
  EXPECT_EQ(button.CurrentColors().Border, QColor(5, 5, 5));
  EXPECT_EQ(button.CurrentColors().Font, QColor(6, 6, 6));
}

// ---------------------------------------------------------------------------------------------
// Gallery

// Sets an environment variable for the scope and puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : FName(name) {
    // The old value is copied at once, because the pointer from getenv may no longer be valid
    // after setenv. A variable that was set but empty is stored as an empty string, which keeps it
    // apart from one that was not set: the first is put back, the second removed.
    if (const char* old = std::getenv(name)) FOld = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (FOld) {
      ::setenv(FName, FOld->c_str(), 1);
    } else {
      ::unsetenv(FName);
    }
  }
  // A copy would restore the variable a second time, at the end of its own scope.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name has to outlive the object; a string literal does.
  const char* FName;
  std::optional<std::string> FOld;
};

TEST(ControlsGallery, WritesEveryPictureAndPngcheckAcceptsThem) {
  // `command -v` exits non-zero when the shell can't find the tool. A missing tool or missing
  // style files skip the test; they do not fail it.
  if (RunShell("command -v pngcheck").first != 0) {
    GTEST_SKIP() << "pngcheck is not installed: run scripts/setup-deps.sh";
  }
  const std::filesystem::path program = std::filesystem::path(LUMET_BINARY_DIR) / "bin";
  if (!std::filesystem::exists(program / "intf" / "style.cfg")) {
    GTEST_SKIP() << "the style files are not beside the programs: configure the build again";
  }
  // Set before the gallery is written and held to the end of the test, then put back for the tests
  // that follow.
  ScopedEnv programDir("LUMET_PROGRAM_DIR", program.string());
  TempDir out;
  ASSERT_NO_THROW(WriteControlsGallery(out.path()));
  // Two styles by three kinds make six files. The ASSERT stops at the first one that is missing,
  // while a file pngcheck rejects is reported with its output and the rest are still checked.
  for (const char* style : {"normal", "black"}) {
    for (const char* kind : {"switches", "menu", "header"}) {
      const std::filesystem::path file = ControlsGalleryFile(out.path(), kind, style);
      SCOPED_TRACE(file.string());
      ASSERT_TRUE(std::filesystem::exists(file));
      const auto [status, output] = RunShell("pngcheck '" + file.string() + "'");
      EXPECT_EQ(status, 0) << output;
    }
  }
  // The switches show the colour of a switch that is on, from the normal style's file.
  TStyleMng styles;
  // The expected colour is read from the same style file the gallery uses, so a change of colour
  // there needs no change here.
  ASSERT_TRUE(styles.LoadFromFile(program / "intf" / "style.cfg"));
  const QColor on =
      StyleColorToQColor(styles.GetStyleValue(STYLE_ONOFF_BUTTONS, SI_BTNCLICKEDSTATECOLOR));
  const QImage switches(
      QString::fromStdString(ControlsGalleryFile(out.path(), "switches", "normal").string()));
  // One matching pixel is enough, and both loops stop at it. A picture that could not be loaded is
  // 0 by 0, so the loops do not run and the test fails, as it should.
  bool found = false;
  for (int y = 0; y < switches.height() && !found; ++y) {
    for (int x = 0; x < switches.width() && !found; ++x) found = switches.pixelColor(x, y) == on;
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace lumet::test
