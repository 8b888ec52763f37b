// Command parameters: typed, named values attached to a command. A parameter is an input the
// user sets in the script editor (a position, a delay, a remark, a script name) or a result the
// command fills from the answer (a temperature, a version, an identity string). Parameters are
// stored with their command in script files, edited through their published properties and
// can be tied to outside values through two program-wide hooks.
//
// Reading a value (GetValue): the fire-pulse and compare-flag classes first correct a stored
// value that is not one of their members; then, when the parameter dispatches values and uses
// the external value, OnParamUseExternalValue may replace it (through SetParamValue).
// Writing a value (SetValue): the value is stored, OnParamSendToExternal is told when the
// parameter dispatches values, and the owning command is told through ValueModified.
// Hooks must use GetParamValue/SetParamValue: the hooked accessors would call them again.
//
// Ownership: a command owns the parameters whose FCommand is that command and frees them when
// it dies. In a command record each parameter slot is a presence byte and, when present, the
// parameter object (StoreCommandParam / LoadCommandParam). Command classes declare their
// parameters (engine/declared_param.h), which does both for them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/object_stream.h"
#include "engine/streamable.h"

namespace lumet {

class TBaseCommand;
class TBaseModPar;

// What a parameter's value means. The engine only passes it on; the command families and the
// hooks give it meaning. Stored as a 32-bit number; values outside the list are kept as read.
enum TParamType : int32_t {
  PT_NONE = 0,
  PT_ACCELERATION = 1,
  PT_STARTSPEED = 2,
  PT_SPEED = 3,
  PT_VOLTAGE = 4,
  PT_REPEAT = 5,
  PT_HEADID = 6,
  PT_AMBTEMP = 7,
  PT_HEADTEMP = 8,
  PT_UVLAMP = 9,
  PT_COLREG = 10,
  PT_XMOTONOFF = 11,
  PT_XMOTDIR = 12,
  PT_XMOTSTEP = 13,
  PT_HPULSE = 14,
  PT_MICROS = 15,
  PT_XLENGTH = 16,
  PT_XSTATUS = 17,
  PT_XMOVING = 18,
  PT_XMOVDELAY = 19,
  PT_XMOVTIMEOUT = 20,
  PT_XMOVTIMEUSED = 21,
  PT_DELAY = 22,
  PT_NUMPURGES = 23,
  PT_PURGING = 24,
  PT_PURGEDELAY = 25,
  PT_PURGETIMEOUT = 26,
  PT_PURGETIMEUSED = 27,
  PT_PRINTENDPOSITION = 28,
  PT_PRINTSTARTPOSITION = 29,
  PT_SOLEADVLEFT = 30,
  PT_SOLEPUSHLEFT = 31,
  PT_SOLEADVRIGHT = 32,
  PT_Y_MICRO_LF = 33,
  PT_Y_MICRO_LB = 34,
  PT_Y_MICRO_RF = 35,
  PT_Y_MICRO_RB = 36,
  PT_Y_MOTENABLED = 37,
  PT_Y_STEPDIRLEFT = 38,
  PT_Y_STEPDIRRIGHT = 39,
  PT_Y_STEPLEFT = 40,
  PT_Y_STEPRIGHT = 41,
  PT_STARTSPEEDY = 42,
  PT_ACCELERATIONY = 43,
  PT_SPEEDY = 44,
  PT_Y_GOTOL = 45,
  PT_Y_GOTOR = 46,
  PT_Y_GOTOLMOVE = 47,
  PT_Y_GOTORMOVE = 48,
  PT_Y_GETPOS = 49,
  PT_X_GETPOS = 50,
  PT_Y_LEFTLENGTH = 51,
  PT_Y_RIGHTLENGTH = 52,
  PT_Y_GOTO_LEFTOFFS = 53,
  PT_Y_GOTO_RIGHTOFFS = 54,
  PT_PURGEWARM = 55,
  PT_UNTILHEADTEMP = 56,
  PT_PENDRIVE = 57,
  PT_CALIBAMBTEMP = 58,
  PT_CALIBADVALUE = 59,
  PT_REMARK = 60,
  PT_Y_FEED = 61,
  PT_Y_GOTOUSEASOFFSET = 62,
  PT_UVBED = 63,
  PT_Y_POSCOMPARE = 64,
  PT_ZHMOTONOFF = 65,
  PT_ZHMOTDIR = 66,
  PT_ZHMOTSTEP = 67,
  PT_STARTSPEED_ZH = 68,
  PT_STARTSPEEDSET_ZH = 69,
  PT_SPEED_GET_ZH = 70,
  PT_SPEED_SET_ZH = 71,
  PT_ACCELERATIONGET_ZH = 72,
  PT_ACCELERATIONSET_ZH = 73,
  PT_ZH_GOTO = 74,
  PT_ZH_GETPOS = 75,
  PT_ZUMOTONOFF = 76,
  PT_ZUVMOTDIR = 77,
  PT_ZUVMOTSTEP = 78,
  PT_STARTSPEED_ZUV = 79,
  PT_STARTSPEEDSET_ZUV = 80,
  PT_SPEED_GET_ZUV = 81,
  PT_SPEED_SET_ZUV = 82,
  PT_ACCELERATIONGET_ZUV = 83,
  PT_ACCELERATIONSET_ZUV = 84,
  PT_ZUV_GOTO = 85,
  PT_ZUV_GETPOS = 86,
  PT_CAMLEDS = 87,
  PT_CAMLEDSPOWER = 88,
  PT_CAMLASER = 89,
  PT_CAMLASERPOWER = 90,
  PT_ZUV_LAMP = 91,
  PT_ZUV_LAMP_POWER = 92,
  PT_ZUV_LAMP_COLUMNS = 93,
  PT_ZUV_LAMP_CURENT = 94,
  PT_DISPLAY = 95,
  PT_EXECSCRIPT = 96,
  PT_COM_Y_GOOFFSET_FAILSCRIPT = 97,
  PT_VS_CALCTOPLINE = 98,
  PT_Y_GETPOSLEFT = 99,
  PT_Y_GETPOSRIGHT = 100,
  PT_VS_MEMTOPX = 101,
  PT_VS_MEMTOPY = 102,
  PT_X_GOTO = 103,
  PT_X_USEASOFFSET = 104,
  PT_X_POSCOMPARE = 105,
  PT_X_GOTOUSEASOFFSET = 106,
  PT_COM_X_GOOFFSET_FAILSCRIPT = 107,
  PT_IMGPROC_X_OFFS = 108,
  PT_IMGPROC_Y_OFFS = 109,
  PT_IMGPROC_X_CAMHEADOFFS = 110,
  PT_IMGPROC_Y_CAMHEADOFFS = 111,
  PT_IMGPROC_ANGLEADJ = 112,
  PT_IMGPROC_X_CAMTAGPOS = 113,
  PT_IMGPROC_Y_CAMTAGPOS = 114,
  PT_VISION_TAGANGLE = 115,
  PT_IMGPROC_CAMTAGANGLE = 116,
  PT_VISION_NEXTOFFSET = 117,
  PT_TAGINITX = 118,
  PT_TAGINITY = 119,
  PT_LAMPTEMP = 120,
  PT_GET_PRINTERID = 121,
  PT_GET_PRINTERVERSION = 122,
  PT_EXECSCRIPTONPRINTER = 123,
  PT_DISPLAY_COMMAND = 124,
  PT_GET_MACHINEID = 125,
  PT_GET_MACHINECODE = 126,
  PT_GET_MACHINEVERS = 127,
  PT_GET_LASTUPDATE = 128,
  PT_GET_DISPLAYMODEL = 129,
  PT_GET_PRINTERSTATUS = 130,
  PT_Y_LEFTRIGHTGAP = 131,
  PT_Y_LEFTSWFIRST = 132,
  PT_WATCHDOGA20 = 133,
  PT_ZUV_LAMPGETVOLTS = 134,
  PT_ZUV_LAMPGETAMPS = 135,
  PT_BALLOON = 136,
  PT_CARTTEMP = 137,
  PT_CARTWARM = 138,
  PT_AUTOWARM = 139,
  PR_WAITCONF_DISPLAYCOM = 140,
  PR_WAITCONF_DISPLAYCOMEX = 141,
  PT_GET_DISPLAYSERNO = 142,
  PT_GET_HASWIFI = 143,
  PT_IF_UV_LAMP = 144,
  PR_GET_FTDISERNO = 145,
  PT_FAILMICROXL = 146,
  PT_FAILMICROXR = 147,
  PT_FAILMICROYFR = 148,
  PT_FAILMICROYFL = 149,
  PT_FAILMICROYBR = 150,
  PT_FAILMICROYBL = 151,
  PT_FAILMICROZHT = 152,
  PT_FAILMICROZHB = 153,
  PT_FAILMICROZUVT = 154,
  PT_FAILMICROZUVB = 155,
  PT_X_STOPORFAIL = 156,
  PT_ZH_STOPORFAIL = 157,
  PT_Y_STOPORFAIL = 158,
  PT_ZUV_STOPORFAIL = 159,
  PT_OPENCASELEFT = 160,
  PT_OPENCASERIGHT = 161,
  PT_ENABLECHECKDOOR = 162,
};

constexpr int32_t PARAMTYPECOUNT = 163;

// "PT_DELAY" for PT_DELAY; the number as text for a value outside the list.
std::string ParamTypeName(TParamType type);

// Fire pulse width of the print head: 1.5 us to 2.7 us in steps of 0.1 us, then 4.0 us.
enum THFirePulse : int32_t {
  _1_5uS = 0,
  _1_6uS = 1,
  _1_7uS = 2,
  _1_8uS = 3,
  _1_9uS = 4,
  _2_0uS = 5,
  _2_1uS = 6,
  _2_2uS = 7,
  _2_3uS = 8,
  _2_4uS = 9,
  _2_5uS = 10,
  _2_6uS = 11,
  _2_7uS = 12,
  _4_0uS = 13,
};

enum TCompareFlag : int32_t {
  c_GreaterEq = 0,
  c_LessEq = 1,
};

// Member names in value order, as the property editor lists them.
const std::vector<std::string>& HFirePulseNames();
const std::vector<std::string>& CompareFlagNames();

// ---------------------------------------------------------------------------------------------
// Program-wide hooks

// Called with the parameter and its FParamType.
using TOnParamExternal = std::function<void(TBaseModPar* parameter, TParamType type)>;

// Empty until the main form installs them at start-up.
extern TOnParamExternal OnParamUseExternalValue;
extern TOnParamExternal OnParamSendToExternal;

// The user's confirmation: the machine family's confirmation command clears it when it starts
// and ends once it is true again.
extern bool OkFromUser;

// Installs both hooks for its lifetime and puts back the ones it found when it dies, so a
// test (or a window that lives shorter than the program) leaves no hook behind.
class TParamHooksInstaller {
 public:
  TParamHooksInstaller(TOnParamExternal useExternalValue, TOnParamExternal sendToExternal);
  ~TParamHooksInstaller();
  TParamHooksInstaller(const TParamHooksInstaller&) = delete;
  TParamHooksInstaller& operator=(const TParamHooksInstaller&) = delete;

 private:
  TOnParamExternal FSavedUseExternalValue;
  TOnParamExternal FSavedSendToExternal;
};

// ---------------------------------------------------------------------------------------------
// Published properties, for the script editor's property grid

enum TPropKind : uint8_t {
  pkString,
  pkInteger,
  pkFloat,
  pkBoolean,
  pkEnumeration,
};

// One published property: its name, its kind and how to read and write it as text.
// Text is locale-free: numbers use ".", booleans read "True"/"False", enumerations their
// member names. Reading "Value" goes through GetValue and writing it through SetValue, so the
// hooks and the command see an edit in the grid like any other change. Set returns false,
// changing nothing, for text that is not a value of the property's kind.
struct TParamProperty {
  const char* Name;
  TPropKind Kind;
  const std::vector<std::string>* EnumNames;  // the members of an enumeration, else nullptr
  std::string (*Get)(TBaseModPar& parameter);
  bool (*Set)(TBaseModPar& parameter, std::string_view text);
};

// ---------------------------------------------------------------------------------------------
// Parameters

// The base: units, tag, type and flags, no value. Streamable on its own (code 14701).
class TBaseModPar : public TStreamableObject {
  LUMET_CLASS(TBaseModPar)
 public:
  // Create(units, command, type). A value class starts at zero, false, its first member or
  // the empty string.
  explicit TBaseModPar(std::string units = {}, TBaseCommand* command = nullptr,
                       TParamType type = PT_NONE);
  TBaseModPar(const TBaseModPar&) = delete;
  TBaseModPar& operator=(const TBaseModPar&) = delete;

  // Record: version (0), FUnits, FTag, FParamType, FUseExternalValue, FSendValueToExternal,
  // FDispatchValues. Loading leaves FCommand nil; the reading command sets it.
  void Load(TObjectStream& stream) override;
  void Store(TObjectStream& stream) const override;

  // Published properties in grid order: Units, UseExternalValue, SendValueToExternal,
  // DispatchValues and, on the value classes, Value.
  virtual const std::vector<TParamProperty>& GetProperties() const;
  const TParamProperty* FindProperty(std::string_view name) const;
  // False for an unknown property (and, for Set, for text the property refuses).
  bool GetPropertyText(std::string_view name, std::string& text);
  bool SetPropertyText(std::string_view name, std::string_view text);

  // The value as text and back (empty / false on the base, which has none); what the "Value"
  // property uses. GetValueText reads through GetValue, SetValueText writes through SetValue.
  virtual std::string GetValueText() { return {}; }
  virtual bool SetValueText(std::string_view text) { return false; }

  TBaseCommand* FCommand = nullptr;  // not owned; nil for a free-standing parameter
  std::string FUnits;                // the label shown with the value ("mSec", "degrees")
  int32_t FTag = 0;                  // free for the owner's use
  TParamType FParamType = PT_NONE;
  bool FUseExternalValue = false;    // GetValue asks the outside world first
  bool FSendValueToExternal = false; // stored only; SetValue does not consult it
  bool FDispatchValues = true;       // the hooks are used at all

 protected:
  // SetValue's notifications, after the new value is stored.
  void ValueChanged();
  // GetValue's question to the outside world, after the read correction.
  void AskExternalValue();
};

// The value classes share everything but the value's type.
template <class T>
class TModParamValue : public TBaseModPar {
 public:
  using TValue = T;

  T GetValue();
  void SetValue(T value);
  // Raw access to FValue: no correction, no hook, no notification.
  void GetParamValue(T& value) const { value = FValue; }
  T GetParamValue() const { return FValue; }
  void SetParamValue(T value) { FValue = std::move(value); }

  // The base's items, then the value-class version (0) and the value.
  void Load(TObjectStream& stream) override;
  void Store(TObjectStream& stream) const override;

  const std::vector<TParamProperty>& GetProperties() const override;
  std::string GetValueText() override;
  bool SetValueText(std::string_view text) override;

  T FValue{};

 protected:
  using TBaseModPar::TBaseModPar;
  // Step 1 of GetValue: turns a stored value that is no member into the class's fallback.
  // A plain write: no hook, no notification.
  virtual void CorrectValue() {}
};

extern template class TModParamValue<float>;
extern template class TModParamValue<int32_t>;
extern template class TModParamValue<std::string>;
extern template class TModParamValue<bool>;
extern template class TModParamValue<THFirePulse>;
extern template class TModParamValue<TCompareFlag>;

// 32-bit IEEE single (code 14702).
class TModParamFloat : public TModParamValue<float> {
  LUMET_CLASS(TModParamFloat)
 public:
  explicit TModParamFloat(std::string units = {}, TBaseCommand* command = nullptr,
                          TParamType type = PT_NONE)
      : TModParamValue(std::move(units), command, type) {}
};

// 32-bit signed (code 14703).
class TModParamInt : public TModParamValue<int32_t> {
  LUMET_CLASS(TModParamInt)
 public:
  explicit TModParamInt(std::string units = {}, TBaseCommand* command = nullptr,
                        TParamType type = PT_NONE)
      : TModParamValue(std::move(units), command, type) {}
};

// Long string (code 14705).
class TModParamString : public TModParamValue<std::string> {
  LUMET_CLASS(TModParamString)
 public:
  explicit TModParamString(std::string units = {}, TBaseCommand* command = nullptr,
                           TParamType type = PT_NONE)
      : TModParamValue(std::move(units), command, type) {}
};

// One byte (code 14706).
class TModParamBool : public TModParamValue<bool> {
  LUMET_CLASS(TModParamBool)
 public:
  explicit TModParamBool(std::string units = {}, TBaseCommand* command = nullptr,
                         TParamType type = PT_NONE)
      : TModParamValue(std::move(units), command, type) {}
};

// Fire pulse, 32-bit (code 14707). A stored value outside _1_5uS.._4_0uS reads as _1_5uS.
class TModParamHFirePulse : public TModParamValue<THFirePulse> {
  LUMET_CLASS(TModParamHFirePulse)
 public:
  explicit TModParamHFirePulse(std::string units = {}, TBaseCommand* command = nullptr,
                               TParamType type = PT_NONE)
      : TModParamValue(std::move(units), command, type) {}

 protected:
  void CorrectValue() override;
};

// Compare flag, 32-bit (code 14708). A stored value outside the two members reads as c_LessEq.
class TModParamCompareFloat : public TModParamValue<TCompareFlag> {
  LUMET_CLASS(TModParamCompareFloat)
 public:
  explicit TModParamCompareFloat(std::string units = {}, TBaseCommand* command = nullptr,
                                 TParamType type = PT_NONE)
      : TModParamValue(std::move(units), command, type) {}

 protected:
  void CorrectValue() override;
};

// ---------------------------------------------------------------------------------------------
// Parameter slots of a command record

// Writes one slot: 1 and the parameter (type code and record) when the parameter belongs to
// `command`, else 0 (no parameter, or one that another command owns).
void StoreCommandParam(TObjectStream& stream, const TBaseCommand* command,
                       const TBaseModPar* parameter);

// Reads one slot into `parameter`, which holds what the command's constructor made.
// Present: the stored parameter (of class `expected` or a descendant, else EObjectStream)
// replaces it and belongs to `command`; the replaced one is freed when it belonged to
// `command`. Absent: the constructor's parameter stays, so the command never works without one.
// On a failed read `parameter` is unchanged.
void LoadCommandParam(TObjectStream& stream, TBaseCommand* command, TBaseModPar*& parameter,
                      const TClassInfo& expected);
template <class P>
void LoadCommandParam(TObjectStream& stream, TBaseCommand* command, P*& parameter) {
  TBaseModPar* slot = parameter;
  LoadCommandParam(stream, command, slot, P::StaticClass());
  parameter = static_cast<P*>(slot);
}

}  // namespace lumet
