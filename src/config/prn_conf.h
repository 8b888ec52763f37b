// One printer's settings (TPrnConf), their manager (TPrnConfMng) and the program-wide values
// kept beside them in the registry.
//
// Registry layout below HKEY_CURRENT_USER\SOFTWARE\Ondrix\Lumet_01: the program-wide values
// "PathPkg", "LastLangUsed", "measures", and one subkey per printer named by the serial of its
// communication link. That serial comes from a USB descriptor or a network answer, so it names
// a subkey only when it is 1 to 32 letters and digits; any other is refused (and logged) and
// never reaches the registry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/collection.h"
#include "engine/object_stream.h"
#include "engine/streamable.h"
#include "platform/registry.h"

namespace lumet {

inline constexpr const char* LUMET_REG_KEY = "SOFTWARE\\Ondrix\\Lumet_01";

// The interface configuration's "DefMaxInk" before it is loaded: the maximum ink of a new
// printer configuration.
inline constexpr int32_t DEF_MAX_INK = 70;

inline constexpr uint16_t PRNCONF_REGISTRATION_CODE = 14940;
// Version of the stream record: 1 added the store-at-printer fields, 2 the profile name.
inline constexpr int32_t PRNCONF_STREAM_VERSION = 2;

enum TPrnTypeConf : int32_t { dpi_600 = 0, dpi_600_Shingling = 1, dpi_300 = 2 };
enum TPrnQuality : int32_t { pq_Draft = 0, pq_Normal = 1, pq_High = 2 };
enum TPrnRenderMode : int32_t { rm_LineArt = 0, rm_Dithering = 1 };
// Unit in which lengths are shown; they are always stored in millimetres.
enum TMeasure : int32_t { tm_MM = 0, tm_Inch = 1 };

using TLogEvent = std::function<void(const std::string&)>;

class TPrnConf : public TStreamableObject {
  LUMET_CLASS(TPrnConf)
 public:
  // A configuration with the creation defaults; `defMaxInk` is the interface's "DefMaxInk".
  explicit TPrnConf(int32_t defMaxInk = DEF_MAX_INK);

  // The stream record (version 2; versions 0 and 1 are read too). CartSerial is not in it.
  void Load(TObjectStream& stream) override;
  void Store(TObjectStream& stream) const override;
  // A new, independent configuration equal in every streamed field.
  std::unique_ptr<TPrnConf> Clone() const;

  // Fills every stored field from the key `reg` has open; an absent value gives the
  // load default. A value of another registry type raises ERegistryInvalidType.
  void LoadFromRegistry(TRegistry& reg);
  // Writes the configuration into its subkey; nothing without both serials, nothing (logged)
  // when SerNoComm cannot name a subkey.
  void SaveToRegistry();
  void SetSerNoComm(const std::string& value);
  // Stores the serial the printer reports and saves the configuration, unless the subkey of
  // SerNoComm already exists (its stored settings are kept).
  void SetSerNoPrn(const std::string& value);
  std::string GetPrnName() const;
  bool SerNoCommIsPresentInRegistry();

  // Main log lines ("Save X to registry", refusals).
  TLogEvent FOnLog;

  // Fields in declaration order (which is also the order of the stream record's groups).
  std::string FPrnName;
  std::string FSerNoComm;
  std::string FSerNoPrn;
  std::string FDriverName;
  bool FUseCamera = false;
  bool FUseCamCentXY = true;
  bool FUseCamRot = true;
  bool FUseCamIdent = false;
  bool FCamAddCentering = false;
  bool FCamAutoHeight = false;
  float FCamHeightOffs = 0.0f;
  bool FWaitConfirm = true;
  float FOffsX = 0.0f;
  float FOffsY = 0.0f;
  float FRot = 0.0f;
  float FItemHeight = 1.0f;
  bool FUVLamp_Override = true;
  float FUV_LampCurrent = 1.2f;
  uint16_t FUV_LampLeds = 511;
  float FUV_Tag_Offs = 5.0f;
  bool FBidirectional = true;
  TPrnTypeConf FPrnType = dpi_600_Shingling;
  bool FCartOverride = false;
  float FCartVolts = 10.0f;
  int32_t FCartImpulse = 2;  // ordinal of THFirePulse: 2 is 1.7 us
  float FTagHeight = 2.0f;
  bool FWarmCartridge = false;
  float FCartridgeTemnp = 30.0f;
  bool FUseUVLamp = false;
  bool FUseNetwork = false;
  bool FDontUse = false;
  int32_t FMaxInk = DEF_MAX_INK;
  bool FInterlaced = false;
  int32_t FThreshold = 50;
  int32_t FBrightness = 0;
  int32_t FContrast = 0;
  int32_t FSaturation = 0;
  TPrnQuality FPrnQuality = pq_High;
  std::string FProfile;
  TPrnRenderMode FPrnRenderMode = rm_Dithering;
  bool FShowPreview = false;
  bool FIsDefault = false;
  float FTemplateHeight = 39.0f;
  float FTowersHeight = 71.0f;
  std::string FPngFileName;  // not stored in the registry
  int32_t FNumCopies = 1;
  int32_t FOverwrite = 1;
  bool FResetRetAdj = false;  // not stored in the registry
  bool FShowStoreDlg = false;
  bool FStorePrint = false;      // written to the registry, never read back
  std::string FStorePrintName;   // written to the registry, never read back
  uint16_t FCartSerial = 0;      // registry only, not in the stream
  std::string FProfileName;      // stream only, not in the registry

 protected:
  void Log(const std::string& line) const;
};

class TPrnConfMng {
 public:
  explicit TPrnConfMng(int32_t defMaxInk = DEF_MAX_INK);
  virtual ~TPrnConfMng() = default;
  TPrnConfMng(const TPrnConfMng&) = delete;
  TPrnConfMng& operator=(const TPrnConfMng&) = delete;

  // Loads every printer subkey, in the order the registry lists them. A value of the wrong
  // type raises out of here.
  void LoadAllConfigurations();
  // Appends the configuration stored under that subkey; nullptr when the subkey does not
  // exist or the name is not a valid serial.
  TPrnConf* LoadConfigurationFromRegistry(const std::string& serNoComm);
  // The configuration of that link (exact, case-sensitive match), created and appended
  // (not saved) when there is none.
  TPrnConf* GetPrnConf_SerNo(const std::string& serNoComm);
  TPrnConf* Get_SerNoComm(const std::string& serNoComm);
  // Clears and saves the default flag of every other configuration; `conf` is left alone.
  void SetAsDefault(const TPrnConf* conf);

  int Count() const { return FPrintersConf.Count(); }
  TPrnConf* Get(int index) const { return FPrintersConf.GetAs<TPrnConf>(index); }

  // The interface's "DefMaxInk", given to every configuration created from now on.
  int32_t FDefMaxInk;
  TLogEvent FOnLog;

 private:
  TPrnConf* Append(std::unique_ptr<TPrnConf> conf);

  // Owns the configurations, in the order they were loaded or created.
  TCollection FPrintersConf;
};

// The program-wide values the main form keeps under the root key.
class TProgramRegValues {
 public:
  std::string FPathPkg;
  std::string FLastLangUsed = "EN";
  TMeasure FMeasure = tm_MM;

  // Reads the three values (absent: "", "EN", tm_MM); nothing changes when the key cannot be
  // opened.
  void LoadRegIni();
  void SaveRegIni();
  // Stores the unit and saves at once.
  void SetMeasure(TMeasure measure);
};

}  // namespace lumet
