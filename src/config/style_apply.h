// What applying a style does to one control, kept apart from any widget kit: the widget walk
// (ui/) asks for a control's settings and sets them in its own terms.
//
// Every style whose index equals the control's tag is applied, item by item in file order; a
// control with tag 0 is never styled. Which items a control takes depends on its kind alone:
//   - a rounded button: its normal, pressed and hover looks (border, fill, font, gradient);
//   - a label: its font colour;
//   - a grid: the title colour and title font colour of every column;
//   - a drawn switch: body, outline, knob and knob outline, off and on, and its own colour;
//   - any other control: its colour, when every property name that follows the item's type in
//     the key ("background_color.Color") is one the control publishes, checked in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "config/color.h"

namespace lumet {

class TStyleMng;

enum class TControlKind { RoundedButton, Label, Grid, DrawnSwitch, Other };

enum class TStyleTarget {
  Color,                   // the control's own background colour
  ButtonNormalColor,
  ButtonNormalBorder,      // a solid border of the normal state
  ButtonHoverBorder,       // a solid border of the hover state
  ButtonNormalFont,
  ButtonPressedColor,
  ButtonPressedBorder,
  ButtonPressedFont,
  ButtonHoverColor,
  ButtonHoverFontAsNormal,  // no value: the hover font takes the normal font's colour
  ButtonHoverStartColor,
  ButtonHoverEndColor,
  LabelFont,
  GridTitleColor,
  GridTitleFont,
  SwitchBodyOff,
  SwitchOutlineOff,
  SwitchKnobOff,
  SwitchKnobOutlineOff,
  SwitchBodyOn,
  SwitchOutlineOn,
  SwitchKnobOn,
  SwitchKnobOutlineOn,
};

struct TStyleSetting {
  TStyleTarget Target;
  TColor Value;
  bool operator==(const TStyleSetting&) const = default;
};

// Whether the control publishes a property of that name.
using THasProperty = std::function<bool(std::string_view name)>;

// The settings for a control of that kind and tag, in the order they are to be made.
std::vector<TStyleSetting> StyleSettingsFor(const TStyleMng& styles, TControlKind kind,
                                            int32_t tag, const THasProperty& hasProperty);

// A control that draws itself (rounded buttons, drawn switches) implements this to take its
// settings from the widget walk.
class TStyledControl {
 public:
  virtual ~TStyledControl() = default;
  virtual TControlKind StyleKind() const = 0;
  virtual void ApplyStyleSettings(const std::vector<TStyleSetting>& settings) = 0;
};

}  // namespace lumet
