// The Qt tray builds its menu from what the shell gives it, hides what is hidden, reports each
// choice, and forgets its receiver once hidden.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <vector>

#include "ui/shell_tray_ui.h"

namespace lumet::test {
namespace {

TEST(TrayMenuQtTest, TheMenuFollowsTheTableAndReportsEachChoice) {
  TQtTray tray;
  tray.SetHint("Status Monitor");
  std::vector<TTrayMenuItem> chosen;
  tray.Show(TrayMenuTable(), [&chosen](TTrayMenuItem item) { chosen.push_back(item); });
  EXPECT_EQ(tray.Icon()->toolTip(), "Status Monitor");

  const QList<QAction*> actions = tray.Menu()->actions();
  ASSERT_EQ(actions.size(), static_cast<qsizetype>(TrayMenuTable().size()));
  std::vector<TTrayMenuItem> expected;
  for (size_t i = 0; i < TrayMenuTable().size(); ++i) {
    const TTrayMenuRow& row = TrayMenuTable()[i];
    QAction* action = actions[static_cast<qsizetype>(i)];
    EXPECT_EQ(action->text().toStdString(), row.Caption);
    EXPECT_EQ(action->isVisible(), row.Visible) << row.Caption;
    action->trigger();
    expected.push_back(row.Item);
  }
  EXPECT_EQ(chosen, expected);

  tray.Hide();
  actions.front()->trigger();
  EXPECT_EQ(chosen.size(), expected.size());
  EXPECT_FALSE(tray.Icon()->isVisible());
}

}  // namespace
}  // namespace lumet::test
