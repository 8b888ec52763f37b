/*
 * Turns menu entries into widgets and carries input back to them. MenuPanelFactory puts a panel
 * into the container and wraps it in a view that the entry owns; the view passes texts, pictures
 * and states on to the panel, while clicks and keys travel back through the panel's FOnClick to
 * the entry's Click. A panel can be deleted by its view or by its parent widget, so the view holds
 * it by QPointer and does nothing once it is gone.
 */
#include "ui/menu_btn_ui.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/style_apply_ui.h"
#include "ui/widget_keys_ui.h"

namespace lumet {

namespace {

void NoBevel(QFrame* frame) { frame->setFrameShape(QFrame::NoFrame); }

class TMenuBtnPanelView final : public TMenuBtnView {
 public:
  explicit TMenuBtnPanelView(MenuBtnPanel* panel) : FPanel(panel) {}
  // When Qt has already deleted the panel along with its container, the QPointer is null and the
  // delete does nothing; otherwise the panel leaves the menu with its view.
  ~TMenuBtnPanelView() override { delete FPanel.data(); }

  void ShowCaption(const std::string& caption) override {
    if (FPanel) FPanel->FBtnLabel->setText(QString::fromStdString(caption));
  }
  void LoadNormalPicture(const std::filesystem::path& file) override {
    if (FPanel) Load(FPanel->FImgNormal, file);
  }
  void LoadPressedPicture(const std::filesystem::path& file) override {
    if (FPanel) Load(FPanel->FImgPressed, file);
  }
  void ShowState(bool pressed, TColor captionColor) override {
    if (!FPanel) return;
    FPanel->FImgNormal->setVisible(!pressed);
    FPanel->FImgPressed->setVisible(pressed);
    QPalette p = FPanel->FBtnLabel->palette();
    p.setColor(QPalette::WindowText, StyleColorToQColor(captionColor));
    FPanel->FBtnLabel->setPalette(p);
  }
  void ShowEntry(bool visible) override {
    if (FPanel) FPanel->setVisible(visible);
  }

  MenuBtnPanel* Panel() const { return FPanel.data(); }

 private:
  static void Load(QLabel* picture, const std::filesystem::path& file) {
    QPixmap pixmap;
    // Without the clear, a failed load would leave the picture of the previous file on show.
    if (file.empty() || !pixmap.load(QString::fromStdString(file.string()))) {
      picture->clear();
      return;
    }
    picture->setPixmap(pixmap);
  }

  QPointer<MenuBtnPanel> FPanel;
};

}  // namespace

MenuBtnPanel::MenuBtnPanel(QWidget* parent) : QFrame(parent) {
  NoBevel(this);
  setProperty("tag", MENU_BTN_TAG);
  setFixedHeight(MENU_BTN_HEIGHT);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  FPanInt = new QFrame(this);
  NoBevel(FPanInt);
  FPanInt->setProperty("tag", MENU_BTN_TAG);
  auto* inner = new QVBoxLayout(FPanInt);
  // Of the 60 pixels the separator takes 2 and these margins 20, which leaves 38 for the pictures,
  // the gaps and the caption.
  inner->setContentsMargins(13, 10, 0, 10);
  inner->setSpacing(2);
  auto* pictures = new QHBoxLayout;
  pictures->setContentsMargins(0, 0, 0, 0);
  FImgNormal = new QLabel(FPanInt);
  FImgPressed = new QLabel(FPanInt);
  pictures->addWidget(FImgNormal);
  pictures->addWidget(FImgPressed);
  pictures->addStretch(1);
  inner->addLayout(pictures);
  inner->addStretch(1);
  FBtnLabel = new QLabel(FPanInt);
  FBtnLabel->setProperty("tag", MENU_BTN_TAG);
  QFont font = FBtnLabel->font();
  font.setPointSize(8);
  font.setBold(true);
  FBtnLabel->setFont(font);
  inner->addWidget(FBtnLabel);
  outer->addWidget(FPanInt, 1);

  FPanSep = new QFrame(this);
  NoBevel(FPanSep);
  FPanSep->setFixedHeight(MENU_BTN_SEPARATOR_HEIGHT);
  FPanSep->setAutoFillBackground(true);
  QPalette sep = FPanSep->palette();
  sep.setColor(QPalette::Window, MENU_BTN_SEPARATOR_COLOR);
  FPanSep->setPalette(sep);
  outer->addWidget(FPanSep);

  // The separator needs no filter: it ignores a release, which then reaches the outer panel and is
  // seen there.
  for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(FPanInt),
                     static_cast<QWidget*>(FBtnLabel), static_cast<QWidget*>(FImgNormal),
                     static_cast<QWidget*>(FImgPressed)}) {
    w->installEventFilter(this);
  }
  FImgPressed->hide();
}

bool MenuBtnPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    auto* w = static_cast<QWidget*>(watched);
    // The position is relative to the watched widget. A release outside it, after the mouse was
    // dragged away, goes on to the parent, where it is tested against that widget's own rectangle.
    if (mouse->button() == Qt::LeftButton && w->rect().contains(mouse->position().toPoint())) {
      if (FOnClick) FOnClick();
      return true;  // one click, not one more for each panel it would bubble up to
    }
  }
  return QFrame::eventFilter(watched, event);
}

void MenuBtnPanel::keyPressEvent(QKeyEvent* event) {
  if (IsActivationKey(*event)) {
    if (FOnClick) FOnClick();
    event->accept();
    return;
  }
  QFrame::keyPressEvent(event);
}

void MenuBtnPanel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (hasFocus()) {
    QPainter painter(this);
    // For a panel 60 high the frame ends at row 56, clear of the separator in rows 58 and 59.
    PaintFocusFrame(painter, rect().adjusted(1, 1, -1, -1 - MENU_BTN_SEPARATOR_HEIGHT));
  }
}

TMenuBtnMng::TViewFactory MenuPanelFactory(QWidget* container) {
  QPointer<QWidget> holder(container);
  return [holder](TMenuBtn& entry) -> std::unique_ptr<TMenuBtnView> {
    if (!holder) return nullptr;
    auto* layout = qobject_cast<QVBoxLayout*>(holder->layout());
    if (layout == nullptr) {
      layout = new QVBoxLayout(holder);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->setSpacing(0);
      layout->addStretch(1);
    }
    auto* panel = new MenuBtnPanel(holder);
    // The reference stays good because an entry cannot be copied or moved and its view deletes the
    // panel with it.
    panel->FOnClick = [&entry] { entry.Click(); };
    // Above the stretch that keeps the entries at the top.
    layout->insertWidget(std::max(0, layout->count() - 1), panel);
    return std::make_unique<TMenuBtnPanelView>(panel);
  };
}

MenuBtnPanel* PanelOf(const TMenuBtn& entry) {
  // An entry without a view gives nullptr too, and so does a view whose panel has gone with the
  // container.
  auto* view = dynamic_cast<TMenuBtnPanelView*>(entry.View());
  return view != nullptr ? view->Panel() : nullptr;
}

}  // namespace lumet
