// The tray icon over QSystemTrayIcon: hint, balloon title and the menu the shell gives it. A
// click on the icon shows the last balloon again.
#pragma once

#include <QObject>
#include <memory>
#include <string>

#include "app/shell_form.h"

class QMenu;
class QSystemTrayIcon;

namespace lumet {

class TQtTray final : public QObject, public TShellTray {
  Q_OBJECT

 public:
  TQtTray();
  ~TQtTray() override;

  bool DesktopHasTray() const override;
  void Show(const std::array<TTrayMenuRow, 3>& menu,
            std::function<void(TTrayMenuItem)> onChoice) override;
  void Hide() override;
  void SetHint(const std::string& hint) override;
  void SetBalloonTitle(const std::string& title) override;
  void ShowBalloon(const std::string& text) override;

  QSystemTrayIcon* Icon() const { return FIcon.get(); }
  QMenu* Menu() const { return FMenu.get(); }

 private:
  std::unique_ptr<QMenu> FMenu;
  std::unique_ptr<QSystemTrayIcon> FIcon;
  std::function<void(TTrayMenuItem)> FOnChoice;
  QString FTitle;
  QString FText;
};

}  // namespace lumet
