/*
 * Paints an on/off switch or radio button and turns a left click or an activation key into one
 * callback. paintEvent reads the entry's state at the moment of painting and leaves the drawing to
 * paintOnOff; the mouse and key handlers both end in Clicked, which calls FOnClick and changes no
 * state itself. A new state therefore shows only once the widget repaints, which Invalidate asks
 * for.
 */
#include "ui/drawn_switch_ui.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "config/style_mng.h"
#include "ui/style_apply_ui.h"
#include "ui/widget_keys_ui.h"

namespace lumet {

void paintOnOff(QPainter& painter, QSize size, bool radio, bool down, const TStyleMng* styles) {
  if (styles == nullptr) return;
  const char* section = radio ? STYLE_RADIO_BUTTONS : STYLE_ONOFF_BUTTONS;
  auto color = [styles](const char* name, TStyleItemType type) {
    return StyleColorToQColor(styles->GetStyleValue(name, type));
  };
  // The outline runs along pixel centres, so the last column and row are the size minus one: 41 by
  // 21 gives W = 40 and H = 20.
  const int W = size.width() - 1;
  const int H = size.height() - 1;

  painter.save();
  painter.fillRect(QRect(QPoint(0, 0), size), color(STYLE_BACKGROUND, SI_BKCOLOR));
  painter.setRenderHint(QPainter::Antialiasing, true);
  // Integer coordinates name pixel centres from here on, so the knob at (H div 2, H div 2)
  // covers that pixel's centre exactly.
  painter.translate(0.5, 0.5);

  const double radius = H / 2.0;
  QPainterPath body;
  body.addRoundedRect(QRectF(0, 0, W, H), radius, radius);
  painter.fillPath(body, color(section, down ? SI_BTNCLICKEDSTATECOLOR : SI_BTNNORMALSTATECOLOR));
  painter.strokePath(
      body,
      QPen(color(section, down ? SI_BTNCLICKEDSTATEBORDERCOLOR : SI_BTNNORMALSTATEBORDERCOLOR), 1));

  // H / 2 is an integer division here, unlike in the body's radius: H = 20 gives a knob of radius
  // 8 inside ends of radius 10. Its centre is then at x = 10, or at 40 - 10 = 30 on the right.
  const double knobRadius = H / 2 - 2;
  const double knobX = (!radio && down) ? W - H * 0.5 : H * 0.5;
  QPainterPath knob;
  knob.addEllipse(QPointF(knobX, H / 2), knobRadius, knobRadius);
  painter.fillPath(knob,
                   color(section, down ? SI_BTNCLICKEDSTATECURSCOLOR : SI_BTNNORMALSTATECURSCOLOR));
  painter.strokePath(knob, QPen(color(section, down ? SI_BTNCLICKEDSTATECURSCOLORBORD
                                                    : SI_BTNNORMALSTATECURSCOLORBORD),
                                1));
  painter.restore();
}

DrawnSwitch::DrawnSwitch(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  resize(DRAWN_SWITCH_WIDTH, DRAWN_SWITCH_HEIGHT);
}

void DrawnSwitch::paintEvent(QPaintEvent*) {
  if (FInfo == nullptr || FInfo->FParent == nullptr) return;
  QPainter painter(this);
  paintOnOff(painter, size(), FInfo->IsRadio(), FInfo->FDown, FInfo->FParent->StyleMng());
  if (hasFocus()) PaintFocusFrame(painter, rect());
}

void DrawnSwitch::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    Clicked();
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void DrawnSwitch::keyPressEvent(QKeyEvent* event) {
  if (IsActivationKey(*event)) {
    Clicked();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void DrawnSwitch::Clicked() {
  if (FOnClick) FOnClick(this);
}

}  // namespace lumet
