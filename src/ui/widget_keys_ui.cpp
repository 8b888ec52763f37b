/*
 * Tells which key presses count as a click on a drawn control and paints its focus outline.
 */
#include "ui/widget_keys_ui.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QPen>

namespace lumet {

bool IsActivationKey(const QKeyEvent& event) {
  if (event.isAutoRepeat()) return false;
  // The keypad's Enter arrives with KeypadModifier set, so that bit is masked out first.
  if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  const int key = event.key();
  return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

void PaintFocusFrame(QPainter& painter, const QRect& area) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  QPen pen(QPalette().color(QPalette::Highlight), 1, Qt::DotLine);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // A 1-pixel outline reaches one pixel beyond the rectangle's width and height, hence the -1.
  painter.drawRect(area.adjusted(0, 0, -1, -1));
  painter.restore();
}

}  // namespace lumet
