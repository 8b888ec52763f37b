// The drawn on/off switch and radio button: a small widget that paints itself from its entry
// in a TOnOffBtnMng (ui/onoff_btn.h) and hands its clicks, by mouse or by Space and Enter, to
// that manager.
#pragma once

#include <QSize>
#include <QWidget>

#include "ui/onoff_btn.h"

class QPainter;

namespace lumet {

class TStyleMng;

// The size the pages give a switch.
inline constexpr int DRAWN_SWITCH_WIDTH = 41;
inline constexpr int DRAWN_SWITCH_HEIGHT = 21;

// Paints a switch (radio false) or a radio button over the whole of `size`, in the colours of
// the "Background" style and of "OnOffButtons" or "RadioButtons"; with no style manager it
// paints nothing. The body is a rounded rectangle over the area, the knob a circle at the left
// end, or at the right end for a switch that is on.
void paintOnOff(QPainter& painter, QSize size, bool radio, bool down, const TStyleMng* styles);

class DrawnSwitch final : public QWidget, public TOnOffScreen {
  Q_OBJECT

 public:
  explicit DrawnSwitch(QWidget* parent = nullptr);

  QSize sizeHint() const override { return {DRAWN_SWITCH_WIDTH, DRAWN_SWITCH_HEIGHT}; }

  // --- TOnOffScreen ---
  void Invalidate() override { update(); }
  int ScreenWidth() const override { return width(); }
  int ScreenHeight() const override { return height(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Clicked();
};

}  // namespace lumet
