// The side menu's entries as widgets: a panel 60 pixels high stacked from the top of the menu's
// container, an inner panel with the two pictures at the left and the caption at the bottom,
// and a light separator line below. Panels and caption carry tag 2, so the style files reach
// them. A click on any part of the entry, or Space or Enter while it has the focus, clicks it.
#pragma once

#include <QColor>
#include <QFrame>
#include <functional>

#include "ui/menu_btn.h"

class QLabel;

namespace lumet {

inline constexpr int MENU_BTN_HEIGHT = 60;
inline constexpr int MENU_BTN_TAG = 2;
inline constexpr int MENU_BTN_SEPARATOR_HEIGHT = 2;
inline const QColor MENU_BTN_SEPARATOR_COLOR{228, 228, 228};

// FBtnPan of an entry.
class MenuBtnPanel final : public QFrame {
  Q_OBJECT

 public:
  explicit MenuBtnPanel(QWidget* parent = nullptr);

  QFrame* FPanInt = nullptr;
  QFrame* FPanSep = nullptr;
  QLabel* FBtnLabel = nullptr;
  QLabel* FImgNormal = nullptr;
  QLabel* FImgPressed = nullptr;
  // Every click on the entry.
  std::function<void()> FOnClick;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

// The views of a side menu in `container` (it gets a vertical layout when it has none); the
// container must outlive the manager or the manager leaves it alone once it is gone.
TMenuBtnMng::TViewFactory MenuPanelFactory(QWidget* container);

// The entry's panel; nullptr when its view is not one of these.
MenuBtnPanel* PanelOf(const TMenuBtn& entry);

}  // namespace lumet
