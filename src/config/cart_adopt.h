// A printer tab adopting the firing values of a cartridge it has not seen before into the
// printer's configuration.
#pragma once

#include <string>

namespace lumet {

class TPrnConf;
class TSDValuesMng;

struct TCartAdoptResult {
  bool Adopted = false;     // the configuration changed and must be saved (3 s later)
  std::string PrintsText;   // "Total prints of this cartridge:" and NumPrint; empty without it
};

// Applies when the received values are valid and enabled and the cartridge is not the one the
// configuration last saw. The configuration keeps only the low 16 bits of the serial, so those
// are what is compared; a full 32-bit comparison would never match a serial above 65535 and
// would wipe the user's overrides at every reply.
// Then: CartOverride := false; CartVolts := "HP_SMART_CARD_INK_FIRING_VOLTAGE";
// CartImpulse := the THFirePulse index of "HP_SMART_CARD_INK_PULSE_WIDTH" (clamped to
// 1.5 … 2.7 µs as the Ink page does); warming on with that temperature when
// "HP_SMART_CARD_INK_PULSE_WARMING_TEMP" is above 29, otherwise off and 0; CartSerial := the
// low 16 bits. A value that is missing (or not a finite number) leaves its setting alone.
TCartAdoptResult AdoptCartridge(const TSDValuesMng& values, TPrnConf& conf);

}  // namespace lumet
