// What the drawn controls share for the keyboard: the keys that act as a click, so every page
// works without a mouse, and the frame that shows which control has the focus.
#pragma once

#include <QRect>

class QKeyEvent;
class QPainter;

namespace lumet {

// Space, Enter or Return, pressed once (a held key's repeats do not count) with no modifier
// but the keypad's.
bool IsActivationKey(const QKeyEvent& event);

// A dotted frame just inside `area`, in the palette's highlight colour.
void PaintFocusFrame(QPainter& painter, const QRect& area);

}  // namespace lumet
