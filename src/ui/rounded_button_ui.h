// A rounded, checkable button with a glyph and a caption, drawn in the looks the style files
// give it (normal, pressed, hover) by its tag. The printer buttons of the configuration
// window's header are such buttons, as are the pages' action buttons.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <vector>

#include "config/style_apply.h"

namespace lumet {

// Everything that makes a rounded button look as it does; a new printer button copies the
// template button's.
struct TRoundedLook {
  QColor NormalBk{0xE8, 0xEB, 0xEE};
  QColor NormalBorder{0xA0, 0xA8, 0xB0};
  QColor NormalFont{0x20, 0x20, 0x20};
  QColor PressedBk{0x0A, 0x5C, 0xAD};
  QColor PressedBorder{0x08, 0x4A, 0x8C};
  QColor PressedFont{0xFF, 0xFF, 0xFF};
  QColor HoverBk{0xF2, 0xF4, 0xF6};
  QColor HoverBorder{0xA0, 0xA8, 0xB0};
  QColor HoverFont{0x20, 0x20, 0x20};
  bool HoverFontIsNormal = false;  // the hover caption follows the normal one
  // Both valid: the hover background is a vertical gradient between them.
  QColor HoverStart;
  QColor HoverEnd;
  int Radius = 6;
};

struct TRoundedColors {
  QColor Background;
  QColor Border;
  QColor Font;
};

class RoundedButton : public QAbstractButton, public TStyledControl {
  Q_OBJECT

 public:
  explicit RoundedButton(QWidget* parent = nullptr);

  const TRoundedLook& Look() const { return FLook; }
  void SetLook(const TRoundedLook& look);
  // The colours the state shows now: pressed (down or checked), hover or normal.
  TRoundedColors CurrentColors() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // --- TStyledControl ---
  TControlKind StyleKind() const override { return TControlKind::RoundedButton; }
  void ApplyStyleSettings(const std::vector<TStyleSetting>& settings) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  enum class TFace { Normal, Pressed, Hover };
  TFace Face() const;

  TRoundedLook FLook;
  bool FHovered = false;
};

}  // namespace lumet
