// One printer configuration with distinct values, shared by the registry, stream and settings
// tests so that each of them checks the same values.
#pragma once

#include <string>
#include <vector>

#include "config/prn_conf.h"
#include "host_pack_oracle.h"

namespace lumet::test {

// Every field away from its defaults and from the fields beside it, so a field written or read in
// another's place shows. Flags alternate along the stream record and the settings payload, where
// two neighbours swapped would otherwise pass; that leaves UseCamRot, UseCamIdent, CamAutoHeight,
// DontUse, ShowPreview and ShowStoreDlg at their creation defaults, so a test that must see every
// flag read runs again after FlipEveryFlag. The render mode has one value per default and holds
// the load default. The lamp override is off while the cartridge override is on: a send that
// copies one onto the other shows. Strings carry a quote and non-ASCII UTF-8, integers include
// negatives, the LED word has two different non-zero bytes so its byte order shows, and the
// print type is not the one Interlaced gives.
inline void FillDistinctPrnConf(TPrnConf& c) {
  c.FPrnName = "Line 2 \"left\"";
  c.FSerNoComm = "FT6QX9AB";
  c.FSerNoPrn = "LM-0042";
  c.FDriverName = "odx_drv\xC3\xA9";
  c.FUseCamera = true;
  c.FUseCamCentXY = false;
  c.FUseCamRot = true;
  c.FUseCamIdent = false;
  c.FCamAddCentering = true;
  c.FCamAutoHeight = false;
  c.FCamHeightOffs = -0.5f;
  c.FWaitConfirm = false;
  c.FOffsX = 1.25f;
  c.FOffsY = -2.75f;
  c.FRot = 3.5f;
  c.FItemHeight = 4.125f;
  c.FUVLamp_Override = false;
  c.FUV_LampCurrent = 0.625f;
  c.FUV_LampLeds = 300;
  c.FUV_Tag_Offs = 6.25f;
  c.FBidirectional = false;
  c.FPrnType = dpi_300;
  c.FCartOverride = true;
  c.FCartVolts = 9.75f;
  c.FCartImpulse = 7;
  c.FTagHeight = 2.5f;
  c.FWarmCartridge = true;
  c.FCartridgeTemnp = 33.5f;
  c.FUseUVLamp = true;
  c.FUseNetwork = true;
  c.FDontUse = false;
  c.FMaxInk = 85;
  c.FInterlaced = true;
  c.FThreshold = 61;
  c.FBrightness = -12;
  c.FContrast = 17;
  c.FSaturation = -33;
  c.FPrnQuality = pq_Draft;
  c.FProfile = "glossy.icc";
  c.FPrnRenderMode = rm_LineArt;
  c.FShowPreview = false;
  c.FIsDefault = true;
  c.FTemplateHeight = 41.5f;
  c.FTowersHeight = 72.25f;
  c.FPngFileName = "/tmp/direct.png";
  c.FNumCopies = 12;
  c.FOverwrite = 3;
  c.FResetRetAdj = true;
  c.FShowStoreDlg = false;
  c.FStorePrint = true;
  c.FStorePrintName = "Tag \xC3\xA9t\xC3\xA9";
  c.FCartSerial = 4321;
  c.FProfileName = "Night shift";
}

// Every flag the other way round, so that with the fixture each one is seen both ways.
inline void FlipEveryFlag(TPrnConf& c) {
  for (bool* flag : {&c.FUseCamera, &c.FUseCamCentXY, &c.FUseCamRot, &c.FUseCamIdent,
                     &c.FCamAddCentering, &c.FCamAutoHeight, &c.FWaitConfirm,
                     &c.FUVLamp_Override, &c.FBidirectional, &c.FCartOverride,
                     &c.FWarmCartridge, &c.FUseUVLamp, &c.FUseNetwork, &c.FDontUse,
                     &c.FInterlaced, &c.FShowPreview, &c.FIsDefault, &c.FResetRetAdj,
                     &c.FShowStoreDlg, &c.FStorePrint}) {
    *flag = !*flag;
  }
}

// The 32 settings payload fields of FillDistinctPrnConf for the Python packer. Field 13, the lamp
// override, is given: sending the settings first overwrites it with the cartridge override.
inline std::vector<std::string> DistinctSettingsFields(bool field13) {
  return {"b:1",    "b:0",     "b:1",   "b:0",     "b:1",    "b:0",     "r:-0.5",  "b:0",
          "r:1.25", "r:-2.75", "r:3.5", "r:4.125", field13 ? "b:1" : "b:0", "r:0.625", "w:300",
          "r:6.25", "b:0",     "w:1",   "b:1",     "r:9.75", "b:7",     "r:2.5",   "b:1",
          "r:33.5", "b:1",     "w:12",  "w:3",     "r:41.5", "r:72.25", "o:1",     "o:1",
          "s:" + HexOf("Tag \xC3\xA9t\xC3\xA9")};
}

}  // namespace lumet::test
