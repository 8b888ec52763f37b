/*
 * Keeps a tray icon whose menu is rebuilt by each Show and whose choices go to the callback passed
 * there. Hide drops that callback, and the balloon texts are stored so that a click can repeat
 * them.
 */
#include "ui/shell_tray_ui.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace lumet {
namespace {

// The installation carries no icon file: a plain mark drawn once.
QIcon TrayMark() {
  QPixmap pixmap(32, 32);
  // A new pixmap has undefined contents, and the rounded square leaves the corners uncovered.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x1f, 0x5f, 0xa8));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(2, 2, 28, 28, 6, 6);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(20);
  painter.setFont(font);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("L"));
  return QIcon(pixmap);
}

}  // namespace

TQtTray::TQtTray()
    : FMenu(std::make_unique<QMenu>()), FIcon(std::make_unique<QSystemTrayIcon>()) {
  FIcon->setIcon(TrayMark());
  FIcon->setContextMenu(FMenu.get());
  connect(FIcon.get(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            // Trigger is a plain click. Before the first ShowBalloon the stored text is still
            // empty.
            if (reason == QSystemTrayIcon::Trigger) FIcon->showMessage(FTitle, FText);
          });
}

TQtTray::~TQtTray() {
  FIcon->setContextMenu(nullptr);
  FIcon->hide();
}

bool TQtTray::DesktopHasTray() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TQtTray::Show(const std::array<TTrayMenuRow, 3>& menu,
                   std::function<void(TTrayMenuItem)> onChoice) {
  FOnChoice = std::move(onChoice);
  // Also deletes the old actions with their connections, so a second Show cannot deliver one
  // choice twice.
  FMenu->clear();
  for (const TTrayMenuRow& row : menu) {
    QAction* action = FMenu->addAction(QString::fromUtf8(row.Caption));
    action->setVisible(row.Visible);
    // Copied because row refers to the caller's array, which may be gone by the time of a click.
    const TTrayMenuItem item = row.Item;
    connect(action, &QAction::triggered, this, [this, item] {
      // Hide empties the callback but leaves the actions in the menu.
      if (FOnChoice) FOnChoice(item);
    });
  }
  FIcon->show();
}

void TQtTray::Hide() {
  FOnChoice = nullptr;
  FIcon->hide();
}

void TQtTray::SetHint(const std::string& hint) { FIcon->setToolTip(QString::fromStdString(hint)); }

void TQtTray::SetBalloonTitle(const std::string& title) { FTitle = QString::fromStdString(title); }

void TQtTray::ShowBalloon(const std::string& text) {
  FText = QString::fromStdString(text);
  FIcon->showMessage(FTitle, FText);
}

}  // namespace lumet
