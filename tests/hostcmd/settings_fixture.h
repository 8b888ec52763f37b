// A printer configuration whose payload fields are all distinct (booleans alternate so that
// two neighbours swapped show), and the same fields for the Python packer.
#pragma once

#include <string>
#include <vector>

#include "config/prn_conf.h"
#include "host_pack_oracle.h"

namespace lumet::test {

inline void FillDistinctSettings(TPrnConf& c) {
  c.FUseCamera = true;
  c.FUseCamCentXY = false;
  c.FUseCamRot = true;
  c.FUseCamIdent = false;
  c.FCamAddCentering = true;
  c.FCamAutoHeight = false;
  c.FCamHeightOffs = -0.5f;
  c.FWaitConfirm = true;
  c.FOffsX = 1.25f;
  c.FOffsY = -2.75f;
  c.FRot = 3.5f;
  c.FItemHeight = 4.125f;
  c.FUVLamp_Override = true;
  c.FUV_LampCurrent = 0.625f;
  c.FUV_LampLeds = 300;
  c.FUV_Tag_Offs = 6.25f;
  c.FBidirectional = false;
  c.FInterlaced = true;
  c.FPrnType = dpi_300;  // not on the wire: the print type follows Interlaced
  c.FCartOverride = false;
  c.FCartVolts = 9.75f;
  c.FCartImpulse = 7;
  c.FTagHeight = 2.5f;
  c.FWarmCartridge = true;
  c.FCartridgeTemnp = 33.5f;
  c.FUseUVLamp = false;
  c.FNumCopies = 12;
  c.FOverwrite = 3;
  c.FTemplateHeight = 41.5f;
  c.FTowersHeight = 72.25f;
  c.FResetRetAdj = true;
  c.FStorePrint = true;
  c.FStorePrintName = "Tag \xC3\xA9t\xC3\xA9";
}

// The 32 fields of FillDistinctSettings; field 13 given separately.
inline std::vector<std::string> DistinctSettingsFields(bool field13) {
  return {"b:1",  "b:0",     "b:1",    "b:0",     "b:1",    "b:0",   "r:-0.5", "b:1",
          "r:1.25", "r:-2.75", "r:3.5", "r:4.125", field13 ? "b:1" : "b:0", "r:0.625", "w:300",
          "r:6.25", "b:0",     "w:1",    "b:0",     "r:9.75", "b:7",   "r:2.5",  "b:1",
          "r:33.5", "b:0",     "w:12",   "w:3",     "r:41.5", "r:72.25", "o:1",  "o:1",
          "s:" + HexOf("Tag \xC3\xA9t\xC3\xA9")};
}

}  // namespace lumet::test
