/*
 * Copies a TPrnConf into the TConfigData that is sent to the printer, field by field, without
 * changing the configuration or touching a packet driver. On the way flags become 1 or 0, and
 * counts are narrowed to their wire sizes.
 */
#include "hostcmd/prn_conf_payload.h"

#include <algorithm>

#include "config/prn_conf.h"

namespace lumet {

namespace {

uint8_t ByteOf(bool v) { return v ? 1 : 0; }

// The configuration keeps counts as 32-bit values; the wire carries a word. Out-of-range
// values are held at the word's ends rather than wrapped into a different count.
uint16_t ClampWord(int32_t v) { return static_cast<uint16_t>(std::clamp<int32_t>(v, 0, 0xFFFF)); }
// The clamp works on the 32-bit value before the cast: 256 is held at 255, where a cast alone
// would give 0.
uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(std::clamp<int32_t>(v, 0, 0xFF)); }

}  // namespace

TConfigData ConfigDataFromPrnConf(const TPrnConf& c) {
  TConfigData d;
  d.UseCamera = ByteOf(c.FUseCamera);
  d.UseCamCentXY = ByteOf(c.FUseCamCentXY);
  d.UseCamRot = ByteOf(c.FUseCamRot);
  d.UseCamIdent = ByteOf(c.FUseCamIdent);
  d.CamAddCentering = ByteOf(c.FCamAddCentering);
  d.CamAutoHeight = ByteOf(c.FCamAutoHeight);
  d.CamHeightOffs = c.FCamHeightOffs;
  d.WaitConfirm = ByteOf(c.FWaitConfirm);
  d.OffsX = c.FOffsX;
  d.OffsY = c.FOffsY;
  d.Rot = c.FRot;
  d.ItemHeight = c.FItemHeight;
  // Taken as it stands, so TCom_Prn_SendConfigData copies FCartOverride into this flag before it
  // calls; without that step the payload carries whatever the flag last held.
  d.UVLamp_Override = ByteOf(c.FUVLamp_Override);
  d.UV_LampCurrent = c.FUV_LampCurrent;
  d.UV_LampLeds = c.FUV_LampLeds;
  d.UV_Tag_Offs = c.FUV_Tag_Offs;
  d.Bidirectional = ByteOf(c.FBidirectional);
  d.PrintType = c.FInterlaced ? 1 : 0;
  d.CartOverride = ByteOf(c.FCartOverride);
  d.CartVolts = c.FCartVolts;
  d.CartImpulse = ClampByte(c.FCartImpulse);
  d.TagHeight = c.FTagHeight;
  d.WarmCartridge = ByteOf(c.FWarmCartridge);
  d.CartridgeTemnp = c.FCartridgeTemnp;
  d.UseUVLamp = ByteOf(c.FUseUVLamp);
  d.NumCopies = ClampWord(c.FNumCopies);
  d.Overwrite = ClampWord(c.FOverwrite);
  d.TemplateHeight = c.FTemplateHeight;
  d.TowersHeight = c.FTowersHeight;
  d.ResetRetAdj = c.FResetRetAdj;
  d.StorePrint = c.FStorePrint;
  d.StorePrintName = c.FStorePrintName;
  return d;
}

}  // namespace lumet
