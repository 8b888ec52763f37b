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
#include <optional>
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
//
// The one list of the kinds: X(name, value) for each, in value order. The enumeration, its
// count and ParamTypeName's names all come from it. The numbers are written out because files
// store them; they run without a gap from 0, so a name's number is its place in the list.
#define LUMET_PARAM_TYPES(X)          \
  X(PT_NONE, 0)                       \
  X(PT_ACCELERATION, 1)               \
  X(PT_STARTSPEED, 2)                 \
  X(PT_SPEED, 3)                      \
  X(PT_VOLTAGE, 4)                    \
  X(PT_REPEAT, 5)                     \
  X(PT_HEADID, 6)                     \
  X(PT_AMBTEMP, 7)                    \
  X(PT_HEADTEMP, 8)                   \
  X(PT_UVLAMP, 9)                     \
  X(PT_COLREG, 10)                    \
  X(PT_XMOTONOFF, 11)                 \
  X(PT_XMOTDIR, 12)                   \
  X(PT_XMOTSTEP, 13)                  \
  X(PT_HPULSE, 14)                    \
  X(PT_MICROS, 15)                    \
  X(PT_XLENGTH, 16)                   \
  X(PT_XSTATUS, 17)                   \
  X(PT_XMOVING, 18)                   \
  X(PT_XMOVDELAY, 19)                 \
  X(PT_XMOVTIMEOUT, 20)               \
  X(PT_XMOVTIMEUSED, 21)              \
  X(PT_DELAY, 22)                     \
  X(PT_NUMPURGES, 23)                 \
  X(PT_PURGING, 24)                   \
  X(PT_PURGEDELAY, 25)                \
  X(PT_PURGETIMEOUT, 26)              \
  X(PT_PURGETIMEUSED, 27)             \
  X(PT_PRINTENDPOSITION, 28)          \
  X(PT_PRINTSTARTPOSITION, 29)        \
  X(PT_SOLEADVLEFT, 30)               \
  X(PT_SOLEPUSHLEFT, 31)              \
  X(PT_SOLEADVRIGHT, 32)              \
  X(PT_Y_MICRO_LF, 33)                \
  X(PT_Y_MICRO_LB, 34)                \
  X(PT_Y_MICRO_RF, 35)                \
  X(PT_Y_MICRO_RB, 36)                \
  X(PT_Y_MOTENABLED, 37)              \
  X(PT_Y_STEPDIRLEFT, 38)             \
  X(PT_Y_STEPDIRRIGHT, 39)            \
  X(PT_Y_STEPLEFT, 40)                \
  X(PT_Y_STEPRIGHT, 41)               \
  X(PT_STARTSPEEDY, 42)               \
  X(PT_ACCELERATIONY, 43)             \
  X(PT_SPEEDY, 44)                    \
  X(PT_Y_GOTOL, 45)                   \
  X(PT_Y_GOTOR, 46)                   \
  X(PT_Y_GOTOLMOVE, 47)               \
  X(PT_Y_GOTORMOVE, 48)               \
  X(PT_Y_GETPOS, 49)                  \
  X(PT_X_GETPOS, 50)                  \
  X(PT_Y_LEFTLENGTH, 51)              \
  X(PT_Y_RIGHTLENGTH, 52)             \
  X(PT_Y_GOTO_LEFTOFFS, 53)           \
  X(PT_Y_GOTO_RIGHTOFFS, 54)          \
  X(PT_PURGEWARM, 55)                 \
  X(PT_UNTILHEADTEMP, 56)             \
  X(PT_PENDRIVE, 57)                  \
  X(PT_CALIBAMBTEMP, 58)              \
  X(PT_CALIBADVALUE, 59)              \
  X(PT_REMARK, 60)                    \
  X(PT_Y_FEED, 61)                    \
  X(PT_Y_GOTOUSEASOFFSET, 62)         \
  X(PT_UVBED, 63)                     \
  X(PT_Y_POSCOMPARE, 64)              \
  X(PT_ZHMOTONOFF, 65)                \
  X(PT_ZHMOTDIR, 66)                  \
  X(PT_ZHMOTSTEP, 67)                 \
  X(PT_STARTSPEED_ZH, 68)             \
  X(PT_STARTSPEEDSET_ZH, 69)          \
  X(PT_SPEED_GET_ZH, 70)              \
  X(PT_SPEED_SET_ZH, 71)              \
  X(PT_ACCELERATIONGET_ZH, 72)        \
  X(PT_ACCELERATIONSET_ZH, 73)        \
  X(PT_ZH_GOTO, 74)                   \
  X(PT_ZH_GETPOS, 75)                 \
  X(PT_ZUMOTONOFF, 76)                \
  X(PT_ZUVMOTDIR, 77)                 \
  X(PT_ZUVMOTSTEP, 78)                \
  X(PT_STARTSPEED_ZUV, 79)            \
  X(PT_STARTSPEEDSET_ZUV, 80)         \
  X(PT_SPEED_GET_ZUV, 81)             \
  X(PT_SPEED_SET_ZUV, 82)             \
  X(PT_ACCELERATIONGET_ZUV, 83)       \
  X(PT_ACCELERATIONSET_ZUV, 84)       \
  X(PT_ZUV_GOTO, 85)                  \
  X(PT_ZUV_GETPOS, 86)                \
  X(PT_CAMLEDS, 87)                   \
  X(PT_CAMLEDSPOWER, 88)              \
  X(PT_CAMLASER, 89)                  \
  X(PT_CAMLASERPOWER, 90)             \
  X(PT_ZUV_LAMP, 91)                  \
  X(PT_ZUV_LAMP_POWER, 92)            \
  X(PT_ZUV_LAMP_COLUMNS, 93)          \
  X(PT_ZUV_LAMP_CURENT, 94)           \
  X(PT_DISPLAY, 95)                   \
  X(PT_EXECSCRIPT, 96)                \
  X(PT_COM_Y_GOOFFSET_FAILSCRIPT, 97) \
  X(PT_VS_CALCTOPLINE, 98)            \
  X(PT_Y_GETPOSLEFT, 99)              \
  X(PT_Y_GETPOSRIGHT, 100)            \
  X(PT_VS_MEMTOPX, 101)               \
  X(PT_VS_MEMTOPY, 102)               \
  X(PT_X_GOTO, 103)                   \
  X(PT_X_USEASOFFSET, 104)            \
  X(PT_X_POSCOMPARE, 105)             \
  X(PT_X_GOTOUSEASOFFSET, 106)        \
  X(PT_COM_X_GOOFFSET_FAILSCRIPT, 107)\
  X(PT_IMGPROC_X_OFFS, 108)           \
  X(PT_IMGPROC_Y_OFFS, 109)           \
  X(PT_IMGPROC_X_CAMHEADOFFS, 110)    \
  X(PT_IMGPROC_Y_CAMHEADOFFS, 111)    \
  X(PT_IMGPROC_ANGLEADJ, 112)         \
  X(PT_IMGPROC_X_CAMTAGPOS, 113)      \
  X(PT_IMGPROC_Y_CAMTAGPOS, 114)      \
  X(PT_VISION_TAGANGLE, 115)          \
  X(PT_IMGPROC_CAMTAGANGLE, 116)      \
  X(PT_VISION_NEXTOFFSET, 117)        \
  X(PT_TAGINITX, 118)                 \
  X(PT_TAGINITY, 119)                 \
  X(PT_LAMPTEMP, 120)                 \
  X(PT_GET_PRINTERID, 121)            \
  X(PT_GET_PRINTERVERSION, 122)       \
  X(PT_EXECSCRIPTONPRINTER, 123)      \
  X(PT_DISPLAY_COMMAND, 124)          \
  X(PT_GET_MACHINEID, 125)            \
  X(PT_GET_MACHINECODE, 126)          \
  X(PT_GET_MACHINEVERS, 127)          \
  X(PT_GET_LASTUPDATE, 128)           \
  X(PT_GET_DISPLAYMODEL, 129)         \
  X(PT_GET_PRINTERSTATUS, 130)        \
  X(PT_Y_LEFTRIGHTGAP, 131)           \
  X(PT_Y_LEFTSWFIRST, 132)            \
  X(PT_WATCHDOGA20, 133)              \
  X(PT_ZUV_LAMPGETVOLTS, 134)         \
  X(PT_ZUV_LAMPGETAMPS, 135)          \
  X(PT_BALLOON, 136)                  \
  X(PT_CARTTEMP, 137)                 \
  X(PT_CARTWARM, 138)                 \
  X(PT_AUTOWARM, 139)                 \
  X(PR_WAITCONF_DISPLAYCOM, 140)      \
  X(PR_WAITCONF_DISPLAYCOMEX, 141)    \
  X(PT_GET_DISPLAYSERNO, 142)         \
  X(PT_GET_HASWIFI, 143)              \
  X(PT_IF_UV_LAMP, 144)               \
  X(PR_GET_FTDISERNO, 145)            \
  X(PT_FAILMICROXL, 146)              \
  X(PT_FAILMICROXR, 147)              \
  X(PT_FAILMICROYFR, 148)             \
  X(PT_FAILMICROYFL, 149)             \
  X(PT_FAILMICROYBR, 150)             \
  X(PT_FAILMICROYBL, 151)             \
  X(PT_FAILMICROZHT, 152)             \
  X(PT_FAILMICROZHB, 153)             \
  X(PT_FAILMICROZUVT, 154)            \
  X(PT_FAILMICROZUVB, 155)            \
  X(PT_X_STOPORFAIL, 156)             \
  X(PT_ZH_STOPORFAIL, 157)            \
  X(PT_Y_STOPORFAIL, 158)             \
  X(PT_ZUV_STOPORFAIL, 159)           \
  X(PT_OPENCASELEFT, 160)             \
  X(PT_OPENCASERIGHT, 161)            \
  X(PT_ENABLECHECKDOOR, 162)

enum TParamType : int32_t {
#define LUMET_PARAM_TYPE_MEMBER(name, value) name = value,
  LUMET_PARAM_TYPES(LUMET_PARAM_TYPE_MEMBER)
#undef LUMET_PARAM_TYPE_MEMBER
};

#define LUMET_PARAM_TYPE_ONE(name, value) +1
constexpr int32_t PARAMTYPECOUNT = 0 LUMET_PARAM_TYPES(LUMET_PARAM_TYPE_ONE);
#undef LUMET_PARAM_TYPE_ONE

namespace detail {
// True when the list's numbers are 0, 1, 2, ... in order.
constexpr bool ParamTypesDense() {
#define LUMET_PARAM_TYPE_VALUE(name, value) value,
  constexpr int32_t values[] = {LUMET_PARAM_TYPES(LUMET_PARAM_TYPE_VALUE)};
#undef LUMET_PARAM_TYPE_VALUE
  for (int32_t i = 0; i < PARAMTYPECOUNT; ++i) {
    if (values[i] != i) return false;
  }
  return true;
}
}  // namespace detail
static_assert(detail::ParamTypesDense(), "LUMET_PARAM_TYPES must number its kinds 0, 1, 2, ...");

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

// Why SetParamValueText refused a text.
enum TParamTextFault : uint8_t {
  ptAccepted,
  ptNoValue,    // the class holds no value
  ptNotAValue,  // the text is no value of the class's kind
  ptTooLong,    // longer than a stored string may be (MAXSTRLONG bytes)
};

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

  // The stored value in its canonical text (engine/value_text.h) and back, as the script text
  // form keeps it: read and written like GetParamValue/SetParamValue, so no correction, no hook
  // and no notification, and a value that is no member survives. Nothing / ptNoValue on the
  // base, which holds no value. A refused text changes nothing.
  virtual std::optional<std::string> GetParamValueText() const { return std::nullopt; }
  virtual TParamTextFault SetParamValueText(std::string_view text) { return ptNoValue; }
  // What a value of the class is called in messages ("number", "fire pulse"); empty on the base.
  virtual const char* ValueKindName() const { return ""; }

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
  std::optional<std::string> GetParamValueText() const override;
  TParamTextFault SetParamValueText(std::string_view text) override;
  const char* ValueKindName() const override;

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
