/*
 * Compares a cartridge reply with the configuration and, for a newly seen serial, copies its
 * firing values over; the caller learns from the result whether anything was adopted.
 */
#include "config/cart_adopt.h"

#include <cmath>
#include <cstdint>

#include "config/cart_override.h"
#include "config/prn_conf.h"
#include "config/sd_values.h"

namespace lumet {

TCartAdoptResult AdoptCartridge(const TSDValuesMng& values, TPrnConf& conf) {
  TCartAdoptResult result;
  // Serial 70000 becomes 4464 here, the same form in which it is stored below.
  const uint16_t serial = static_cast<uint16_t>(values.CartSerial & 0xFFFFu);
  if (!values.Valid || !values.Enabled || serial == conf.FCartSerial) return result;

  conf.FCartOverride = false;
  if (const TSDValue* v = values.GetValue("HP_SMART_CARD_INK_FIRING_VOLTAGE");
      v != nullptr && std::isfinite(v->ValueFloat)) {
    conf.FCartVolts = v->ValueFloat;
  }
  if (const TSDValue* v = values.GetValue("HP_SMART_CARD_INK_PULSE_WIDTH");
      v != nullptr && std::isfinite(v->ValueFloat)) {
    conf.FCartImpulse = PulseWidthToIdx(v->ValueFloat);
  }
  if (const TSDValue* v = values.GetValue("HP_SMART_CARD_INK_PULSE_WARMING_TEMP")) {
    // A reading of 29 turns warming off with temperature 0; 30 turns it on at 30.
    conf.FWarmCartridge = v->ValueInt > 29;
    conf.FCartridgeTemnp = conf.FWarmCartridge ? static_cast<float>(v->ValueInt) : 0.0f;
  }
  if (const TSDValue* v = values.GetExtraValue("NumPrint")) {
    result.PrintsText = "Total prints of this cartridge:" + std::to_string(v->ValueInt);
  }
  // Storing the serial makes the next reply from this cartridge return early, leaving later user
  // changes alone.
  conf.FCartSerial = serial;
  result.Adopted = true;
  return result;
}

}  // namespace lumet
