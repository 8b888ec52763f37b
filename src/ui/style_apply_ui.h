// Styles on Qt widgets: the walk over a widget tree that gives each control what its tag's
// styles set (config/style_apply.h decides what that is), and the error box of the style files.
//
// A widget's tag is its "tag" property. Labels take their text colour, tables their header
// colours, controls that draw themselves (TStyledControl) their settings, and every other
// widget its background, for the widgets that paint one. A colour that is not plain red, green
// and blue (clDefault, clNone, the system colours) leaves the Qt widget as it is.
#pragma once

#include <QColor>
#include <cstdint>
#include <string_view>

#include "config/style_apply.h"
#include "config/style_mng.h"

class QWidget;

namespace lumet {

// A style value as a Qt colour: its three low bytes are red, green and blue, and the colour is
// opaque. The special values are not told apart (clDefault gives black): the drawn controls
// paint what the file says, as they always have.
QColor StyleColorToQColor(TColor c);

// Applies the styles to `widget`, then to every widget inside it, depth first.
void ApplyStyleTo(const TStyleMng& styles, QWidget* widget);

// The widget's "tag" property; 0 when it has none or it is not a whole number.
int32_t WidgetTag(const QWidget* widget);
TControlKind WidgetKind(const QWidget* widget);
// Whether the widget publishes a property of that name: "Color" for the widgets that paint
// a background of their own, otherwise a Qt property (declared or dynamic) of exactly that name.
bool WidgetPublishes(const QWidget* widget, std::string_view name);

// The style manager's error sink in the program: a modal message box over `parent`.
TErrorBox MessageBoxErrors(QWidget* parent);

}  // namespace lumet
