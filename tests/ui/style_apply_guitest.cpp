/*
 * Applies a small style text to real widget trees and checks which widgets change. Each section's
 * index is matched with a widget's "tag" property, and the kind of the widget then decides which
 * of the section's settings reach it: a font colour for labels, a background for frames, title
 * colours for a grid's header. Controls that draw themselves get the settings as a list instead,
 * which FakeSwitch records. Widgets without a tag stay as they are, but the walk still goes
 * through them to their children.
 */
#include <gtest/gtest.h>

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "config/ini_file.h"
#include "config/style_mng.h"
#include "style_text.h"
#include "ui/style_apply_ui.h"

namespace lumet::test {
namespace {

// The same values as in kStyles below, as Qt colours; change both together.
const QColor kPanel(0x10, 0x20, 0x30);
const QColor kLabel(0xAA, 0xBB, 0xCC);
const QColor kTitle(0x01, 0x02, 0x03);
const QColor kTitleFont(0xF1, 0xF2, 0xF3);

// The tests pick their tags from these indexes: 1, 7, 9, 4 and 8. The last section holds a system
// colour name instead of a #RRGGBB value, for the case where a frame must stay unchanged.
const char* kStyles =
    "[Panels]\nindex=1\nbackground_color.Color=#102030\n"
    "[Labels]\nindex=7\nLabel_font_color=#AABBCC\n"
    "[Grid]\nindex=9\ntitle_background_color=#010203\ntitle_font_color=#F1F2F3\n"
    "[Switches]\nindex=4\nbackground_color=clDefault\nnormal_state_color=#445566\n"
    "[Unused]\nindex=8\nbackground_color.Color=clBtnFace\n";

TStyleMng Styles() { return StylesFromText(kStyles); }

// A control that draws itself: it records what the walk gives it.
class FakeSwitch : public QWidget, public TStyledControl {
 public:
  using QWidget::QWidget;
  TControlKind StyleKind() const override { return TControlKind::DrawnSwitch; }
  void ApplyStyleSettings(const std::vector<TStyleSetting>& settings) override {
    // Appends instead of replacing, so a control visited twice would show doubled settings.
    Received.insert(Received.end(), settings.begin(), settings.end());
  }
  std::vector<TStyleSetting> Received;
};

template <class W>
W* Tagged(W* w, int tag) {
  w->setProperty("tag", tag);
  // Hands back the same pointer with its own type, so a widget can be created and tagged in one
  // expression; its parent still owns it.
  return w;
}

TEST(StyleApplyWidgets, LabelsPanelsAndGridsTakeTheirTagsStylesAtAnyDepth) {
  QWidget root;
  auto* panel = Tagged(new QFrame(&root), 1);
  auto* untagged = new QWidget(panel);  // tag 0: not styled, but its children are reached
  auto* deep = Tagged(new QLabel("deep", untagged), 7);
  auto* plain = new QLabel("plain", panel);
  auto* grid = Tagged(new QTableWidget(2, 2, &root), 9);
  // Taken before the walk, as the reference for a label that must not change.
  const QPalette plainBefore = plain->palette();

  ApplyStyleTo(Styles(), &root);

  // Reached through the untagged widget: a walk that stopped at tag 0 would miss this label.
  EXPECT_EQ(deep->palette().color(QPalette::WindowText), kLabel);
  EXPECT_EQ(panel->palette().color(QPalette::Window), kPanel);
  EXPECT_TRUE(panel->autoFillBackground());
  EXPECT_EQ(plain->palette().color(QPalette::WindowText), plainBefore.color(QPalette::WindowText));
  // Untouched: it only inherits its parent's palette, as Qt passes palettes down.
  EXPECT_FALSE(untagged->testAttribute(Qt::WA_SetPalette));
  // Qt sets this attribute when setPalette is called on the widget itself, so it tells a styled
  // widget from one that merely inherits colours.
  EXPECT_FALSE(plain->testAttribute(Qt::WA_SetPalette));
  EXPECT_FALSE(untagged->autoFillBackground());
  EXPECT_EQ(grid->horizontalHeader()->palette().color(QPalette::Button), kTitle);
  EXPECT_EQ(grid->horizontalHeader()->palette().color(QPalette::ButtonText), kTitleFont);
  // A grid takes only its titles: the panel colour of tag 1 is not its business, nor tag 9's.
  EXPECT_FALSE(grid->autoFillBackground());
}

TEST(StyleApplyWidgets, AColourNeedsAControlThatPublishesIt) {
  QWidget root;
  // Shares tag 1 with the frame below, so the different outcome comes from the kind of control,
  // not from the style.
  auto* button = Tagged(new QPushButton("Print", &root), 1);
  auto* frame = Tagged(new QFrame(&root), 1);
  auto* header = Tagged(new QFrame(&root), 8);  // clBtnFace: not a plain colour
  const QPalette buttonBefore = button->palette();
  const QPalette headerBefore = header->palette();

  ApplyStyleTo(Styles(), &root);

  EXPECT_FALSE(WidgetPublishes(button, "Color"));
  EXPECT_FALSE(button->testAttribute(Qt::WA_SetPalette));
  EXPECT_EQ(button->palette().color(QPalette::Button), buttonBefore.color(QPalette::Button));
  EXPECT_FALSE(button->autoFillBackground());
  EXPECT_EQ(frame->palette().color(QPalette::Window), kPanel);
  EXPECT_FALSE(header->testAttribute(Qt::WA_SetPalette));
  EXPECT_EQ(header->palette().color(QPalette::Window), headerBefore.color(QPalette::Window));
  EXPECT_FALSE(header->autoFillBackground());
}

TEST(StyleApplyWidgets, SelfDrawnControlsTakeTheirSettingsThemselves) {
  QWidget root;
  auto* sw = Tagged(new FakeSwitch(&root), 4);
  auto* untaggedSw = new FakeSwitch(&root);
  ApplyStyleTo(Styles(), &root);
  // The numbers hold blue in the high byte: #445566 becomes 0x665544. Comparing whole vectors also
  // fixes the order and shows that clDefault is passed on, not dropped.
  const std::vector<TStyleSetting> expected = {{TStyleTarget::Color, clDefault},
                                               {TStyleTarget::SwitchBodyOff, 0x665544}};
  EXPECT_EQ(sw->Received, expected);
  EXPECT_TRUE(untaggedSw->Received.empty());
}

TEST(StyleApplyWidgets, TagsComeFromTheTagProperty) {
  QWidget w;
  EXPECT_EQ(WidgetTag(&w), 0);
  w.setProperty("tag", 101);
  EXPECT_EQ(WidgetTag(&w), 101);
  // Text that is no number counts as tag 0, and the earlier 101 does not linger.
  w.setProperty("tag", QString("seven"));
  EXPECT_EQ(WidgetTag(&w), 0);
  QLabel label;
  QTableWidget table;
  EXPECT_EQ(WidgetKind(&label), TControlKind::Label);
  EXPECT_EQ(WidgetKind(&table), TControlKind::Grid);
  EXPECT_EQ(WidgetKind(&w), TControlKind::Other);
}

}  // namespace
}  // namespace lumet::test
