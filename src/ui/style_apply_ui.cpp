/*
 * Walks a widget tree and colours each widget whose tag is not zero. For such a widget it finds
 * the kind, asks StyleSettingsFor which settings apply, and either hands them to a control that
 * draws itself or writes them into the Qt palette. WidgetPublishes is passed along as a callback,
 * so the choice of settings can depend on what the widget offers.
 */
#include "ui/style_apply_ui.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPalette>
#include <QString>
#include <QTableView>
#include <QVariant>
#include <QWidget>
#include <string>

namespace lumet {

namespace {

// Starts from the widget's present palette, so roles not listed keep their colours and several
// settings can add up on one widget.
void SetRoles(QWidget* w, std::initializer_list<QPalette::ColorRole> roles, TColor c) {
  QPalette p = w->palette();
  for (QPalette::ColorRole role : roles) p.setColor(role, StyleColorToQColor(c));
  w->setPalette(p);
}

void ApplyToWidget(QWidget* w, const std::vector<TStyleSetting>& settings) {
  auto* table = qobject_cast<QTableView*>(w);
  for (const TStyleSetting& s : settings) {
    if (!IsRGBColor(s.Value)) continue;
    switch (s.Target) {
      case TStyleTarget::Color:
        SetRoles(w, {QPalette::Window, QPalette::Base}, s.Value);
        // Without this a plain child widget does not paint its Window colour, and the setting
        // would not show.
        w->setAutoFillBackground(true);
        break;
      case TStyleTarget::LabelFont:
        SetRoles(w, {QPalette::WindowText}, s.Value);
        break;
      case TStyleTarget::GridTitleColor:
        // The header is a widget of its own with its own palette. On anything but a table the grid
        // settings have no effect.
        if (table) SetRoles(table->horizontalHeader(), {QPalette::Button, QPalette::Window}, s.Value);
        break;
      case TStyleTarget::GridTitleFont:
        if (table) {
          SetRoles(table->horizontalHeader(), {QPalette::ButtonText, QPalette::WindowText},
                   s.Value);
        }
        break;
      default:  // the looks of the drawn controls, which take them themselves
        break;
    }
  }
}

}  // namespace

QColor StyleColorToQColor(TColor c) { return QColor(Red(c), Green(c), Blue(c)); }

int32_t WidgetTag(const QWidget* widget) {
  const QVariant tag = widget->property("tag");
  if (!tag.isValid()) return 0;
  // Text converts as well: a tag of "12" gives 12, while "abc" fails and gives 0.
  bool ok = false;
  const int value = tag.toInt(&ok);
  return ok ? value : 0;
}

TControlKind WidgetKind(const QWidget* widget) {
  // Must come first: a styled control that also derives from QLabel or QTableView would otherwise
  // be taken for the plain kind.
  if (const auto* styled = dynamic_cast<const TStyledControl*>(widget)) return styled->StyleKind();
  if (qobject_cast<const QLabel*>(widget)) return TControlKind::Label;
  if (qobject_cast<const QTableView*>(widget)) return TControlKind::Grid;
  return TControlKind::Other;
}

bool WidgetPublishes(const QWidget* widget, std::string_view name) {
  if (name == "Color") {
    // Buttons, sliders and bars draw their own face: a background colour would not show.
    if (qobject_cast<const QAbstractButton*>(widget)) return false;
    // Labels and tables count through QFrame. The last test accepts only a bare QWidget, not a
    // class derived from it.
    return qobject_cast<const QFrame*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QDialog*>(widget) ||
           qobject_cast<const QMainWindow*>(widget) ||
           widget->metaObject() == &QWidget::staticMetaObject;
  }
  // A string_view need not end in a zero byte, which the Qt calls below rely on.
  const std::string key(name);
  return widget->metaObject()->indexOfProperty(key.c_str()) >= 0 ||
         widget->dynamicPropertyNames().contains(QByteArray(key.c_str()));
}

void ApplyStyleTo(const TStyleMng& styles, QWidget* widget) {
  if (widget == nullptr) return;
  // A tag of 0 skips just this widget, and its children are still visited.
  if (const int32_t tag = WidgetTag(widget); tag != 0) {
    const TControlKind kind = WidgetKind(widget);
    const std::vector<TStyleSetting> settings = StyleSettingsFor(
        styles, kind, tag, [widget](std::string_view name) { return WidgetPublishes(widget, name); });
    if (!settings.empty()) {
      if (auto* styled = dynamic_cast<TStyledControl*>(widget)) {
        styled->ApplyStyleSettings(settings);
      } else {
        ApplyToWidget(widget, settings);
      }
    }
  }
  // children() also lists layouts and other objects that are not widgets, so they are filtered out
  // by the cast.
  for (QObject* child : widget->children()) {
    if (auto* w = qobject_cast<QWidget*>(child)) ApplyStyleTo(styles, w);
  }
}

// The returned function keeps the bare parent pointer, so it must not be called after that widget
// is gone.
TErrorBox MessageBoxErrors(QWidget* parent) {
  return [parent](const std::string& caption, const std::string& text) {
    QMessageBox::critical(parent, QString::fromStdString(caption), QString::fromStdString(text));
  };
}

}  // namespace lumet
