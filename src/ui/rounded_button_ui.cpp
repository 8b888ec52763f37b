/*
 * Draws a button whose colours come from a look that the style settings fill in.
 * ApplyStyleSettings writes them into FLook, Face picks one of three faces from the down, checked
 * and hover state, and CurrentColors and paintEvent both follow that choice. A change of look or
 * hover asks for a repaint, and the colours are worked out anew in each paint.
 */
#include "ui/rounded_button_ui.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "ui/style_apply_ui.h"
#include "ui/widget_keys_ui.h"

namespace lumet {

namespace {

constexpr int kPadX = 10;
constexpr int kPadY = 5;
constexpr int kGlyphGap = 6;

// The colour of the look each style setting of a rounded button sets.
struct TLookSlot {
  TStyleTarget Target;
  QColor TRoundedLook::*Member;
};
// Pointers to members let one loop serve all these settings; a target that is not listed here
// changes no colour.
constexpr TLookSlot kLookSlots[] = {
    {TStyleTarget::ButtonNormalColor, &TRoundedLook::NormalBk},
    {TStyleTarget::ButtonNormalBorder, &TRoundedLook::NormalBorder},
    {TStyleTarget::ButtonNormalFont, &TRoundedLook::NormalFont},
    {TStyleTarget::ButtonPressedColor, &TRoundedLook::PressedBk},
    {TStyleTarget::ButtonPressedBorder, &TRoundedLook::PressedBorder},
    {TStyleTarget::ButtonPressedFont, &TRoundedLook::PressedFont},
    {TStyleTarget::ButtonHoverColor, &TRoundedLook::HoverBk},
    {TStyleTarget::ButtonHoverBorder, &TRoundedLook::HoverBorder},
    {TStyleTarget::ButtonHoverStartColor, &TRoundedLook::HoverStart},
    {TStyleTarget::ButtonHoverEndColor, &TRoundedLook::HoverEnd},
};

}  // namespace

RoundedButton::RoundedButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover, true);
  setIconSize(QSize(16, 16));
}

void RoundedButton::SetLook(const TRoundedLook& look) {
  FLook = look;
  update();
}

RoundedButton::TFace RoundedButton::Face() const {
  // The order decides: a checked button stays pressed under the mouse, even when disabled, while a
  // disabled one that is neither down nor checked never shows hover.
  if (isDown() || isChecked()) return TFace::Pressed;
  if (FHovered && isEnabled()) return TFace::Hover;
  return TFace::Normal;
}

TRoundedColors RoundedButton::CurrentColors() const {
  switch (Face()) {
    case TFace::Pressed:
      return {FLook.PressedBk, FLook.PressedBorder, FLook.PressedFont};
    case TFace::Hover:
      return {FLook.HoverBk, FLook.HoverBorder,
              FLook.HoverFontIsNormal ? FLook.NormalFont : FLook.HoverFont};
    case TFace::Normal:
      break;
  }
  return {FLook.NormalBk, FLook.NormalBorder, FLook.NormalFont};
}

QSize RoundedButton::sizeHint() const {
  const QFontMetrics fm(font());
  // A caption 40 wide in a font 14 high with a 16 pixel icon gives 40 + 20 + 16 + 6 = 82 by
  // max(24, 26) = 26.
  int w = fm.horizontalAdvance(text()) + 2 * kPadX;
  int h = fm.height() + 2 * kPadY;
  if (!icon().isNull()) {
    w += iconSize().width() + (text().isEmpty() ? 0 : kGlyphGap);
    h = std::max(h, iconSize().height() + 2 * kPadY);
  }
  return {w, h};
}

void RoundedButton::ApplyStyleSettings(const std::vector<TStyleSetting>& settings) {
  // Settings are laid over the present look: a colour not mentioned stays, and of two settings for
  // one target the last wins.
  for (const TStyleSetting& s : settings) {
    if (s.Target == TStyleTarget::ButtonHoverFontAsNormal) {
      FLook.HoverFontIsNormal = true;
      continue;
    }
    // Only plain colours change the look; the special values leave the button as it is.
    if (!IsRGBColor(s.Value)) continue;
    for (const TLookSlot& slot : kLookSlots) {
      if (slot.Target == s.Target) FLook.*slot.Member = StyleColorToQColor(s.Value);
    }
  }
  update();
}

void RoundedButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // Half a pixel inwards puts the 1 pixel border on pixel centres, so it is drawn sharp and is not
  // cut off at the edge.
  const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(area, FLook.Radius, FLook.Radius);
  const TRoundedColors colors = CurrentColors();
  // The hover ends start as invalid colours, so until both are set the plain hover background is
  // used.
  if (Face() == TFace::Hover && FLook.HoverStart.isValid() && FLook.HoverEnd.isValid()) {
    QLinearGradient gradient(area.topLeft(), area.bottomLeft());
    gradient.setColorAt(0, FLook.HoverStart);
    gradient.setColorAt(1, FLook.HoverEnd);
    painter.fillPath(shape, gradient);
  } else {
    painter.fillPath(shape, colors.Background);
  }
  painter.strokePath(shape, QPen(colors.Border, 1));

  QRect content = rect().adjusted(kPadX, kPadY, -kPadX, -kPadY);
  if (!icon().isNull()) {
    const QSize glyph = iconSize();
    // QRect::center rounds down, hence the + 1: in a button 26 high the content runs from row 5 to
    // 20 with centre 12, and a 16 pixel glyph starts at 5.
    const QRect glyphRect(content.left(), content.center().y() - glyph.height() / 2 + 1,
                          glyph.width(), glyph.height());
    icon().paint(&painter, glyphRect, Qt::AlignCenter,
                 isEnabled() ? QIcon::Normal : QIcon::Disabled);
    // right() is the glyph's last column: 25 for a glyph at 10, so the caption starts at 32.
    content.setLeft(glyphRect.right() + 1 + kGlyphGap);
  }
  painter.setPen(colors.Font);
  painter.drawText(content, Qt::AlignVCenter | Qt::AlignLeft, text());
  if (hasFocus()) PaintFocusFrame(painter, rect().adjusted(2, 2, -2, -2));
}

void RoundedButton::keyPressEvent(QKeyEvent* event) {
  // Space is the base class's (pressed, then clicked on release); Enter clicks at once.
  if (IsActivationKey(*event) && event->key() != Qt::Key_Space) {
    click();
    event->accept();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void RoundedButton::enterEvent(QEnterEvent* event) {
  FHovered = true;
  update();
  QAbstractButton::enterEvent(event);
}

void RoundedButton::leaveEvent(QEvent* event) {
  FHovered = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace lumet
