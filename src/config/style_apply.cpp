/*
 * Works out which visual settings a control gets from the loaded styles, touching no widget and
 * keeping no state. StyleSettingsFor filters the styles by tag and passes their items to
 * TargetsFor, which picks the affected parts from the control's kind and the item's type. An item
 * that means nothing to that kind yields an empty list and drops out silently. The order of styles
 * and items is kept, because a later setting can address the same part as an earlier one.
 */
#include "config/style_apply.h"

#include "config/style_mng.h"

namespace lumet {

namespace {

using Targets = std::vector<TStyleTarget>;

Targets RoundedButtonTargets(TStyleItemType type) {
  switch (type) {
    case SI_BTNNORMALSTATECOLOR: return {TStyleTarget::ButtonNormalColor};
    case SI_BTNNORMALSTATEBORDERCOLOR:
      // There is no item type for a hover border, so the normal border colour sets both states.
      return {TStyleTarget::ButtonNormalBorder, TStyleTarget::ButtonHoverBorder};
    case SI_BTNNORMALSTATEFONTCOLOR: return {TStyleTarget::ButtonNormalFont};
    case SI_BTNCLICKEDSTATECOLOR: return {TStyleTarget::ButtonPressedColor};
    case SI_BTNCLICKEDSTATEBORDERCOLOR: return {TStyleTarget::ButtonPressedBorder};
    case SI_BTNCLICKEDSTATEFONTCOLOR: return {TStyleTarget::ButtonPressedFont};
    case SI_BTNHOVERCOLOR:
      // Both settings carry the hover colour as Value, since StyleSettingsFor copies FValue to
      // every target; for the second it is not a font colour.
      return {TStyleTarget::ButtonHoverColor, TStyleTarget::ButtonHoverFontAsNormal};
    case SI_BTNHOVERSTARTCOLOR: return {TStyleTarget::ButtonHoverStartColor};
    case SI_BTNHOVERENDCOLOR: return {TStyleTarget::ButtonHoverEndColor};
    default: return {};
  }
}

Targets DrawnSwitchTargets(TStyleItemType type) {
  switch (type) {
    case SI_BTNNORMALSTATECOLOR: return {TStyleTarget::SwitchBodyOff};
    case SI_BTNNORMALSTATEBORDERCOLOR: return {TStyleTarget::SwitchOutlineOff};
    case SI_BTNNORMALSTATECURSCOLOR: return {TStyleTarget::SwitchKnobOff};
    case SI_BTNNORMALSTATECURSCOLORBORD: return {TStyleTarget::SwitchKnobOutlineOff};
    case SI_BTNCLICKEDSTATECOLOR: return {TStyleTarget::SwitchBodyOn};
    case SI_BTNCLICKEDSTATEBORDERCOLOR: return {TStyleTarget::SwitchOutlineOn};
    case SI_BTNCLICKEDSTATECURSCOLOR: return {TStyleTarget::SwitchKnobOn};
    case SI_BTNCLICKEDSTATECURSCOLORBORD: return {TStyleTarget::SwitchKnobOutlineOn};
    default: return {};
  }
}

Targets TargetsFor(TControlKind kind, const TStyleItem& item, const THasProperty& hasProperty) {
  switch (kind) {
    case TControlKind::RoundedButton: return RoundedButtonTargets(item.FStyleType);
    case TControlKind::Label:
      return item.FStyleType == SI_LABELFONTCOLOR ? Targets{TStyleTarget::LabelFont} : Targets{};
    case TControlKind::Grid:
      if (item.FStyleType == SI_GRIDTITLEBK) return {TStyleTarget::GridTitleColor};
      if (item.FStyleType == SI_GRIDTITFONTCOL) return {TStyleTarget::GridTitleFont};
      return {};
    case TControlKind::DrawnSwitch:
    case TControlKind::Other:
      if (item.FStyleType == SI_BKCOLOR) {
        // A bare "background_color" has no names to check and passes even without hasProperty;
        // "background_color.Color" needs hasProperty("Color") to hold.
        for (const std::string& name : item.FPropNames) {
          if (!hasProperty || !hasProperty(name)) return {};
        }
        return {TStyleTarget::Color};
      }
      return kind == TControlKind::DrawnSwitch ? DrawnSwitchTargets(item.FStyleType) : Targets{};
  }
  return {};
}

}  // namespace

std::vector<TStyleSetting> StyleSettingsFor(const TStyleMng& styles, TControlKind kind,
                                            int32_t tag, const THasProperty& hasProperty) {
  std::vector<TStyleSetting> settings;
  if (tag == 0) return settings;
  for (const TStyleInfo& style : styles.Styles()) {
    // The walk goes on after a match: two sections with index 3 that both hold Label_font_color
    // give a label of tag 3 two LabelFont settings, the later section's last.
    if (style.FIndex != tag) continue;
    for (const TStyleItem& item : style.FStyleItems) {
      for (TStyleTarget target : TargetsFor(kind, item, hasProperty)) {
        settings.push_back({target, item.FValue});
      }
    }
  }
  return settings;
}

}  // namespace lumet
