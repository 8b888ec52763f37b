/*
 * Turns a command parameter's value into text and back in two forms, moves it to and from the
 * object stream, and runs the notifications around a read or a change. Overloaded helpers, picked
 * by the value's C++ type, let one template serve all six value types. The editor's path goes
 * through property tables of plain function pointers into GetValue and SetValue, which may correct
 * the value, call the program-wide hooks and tell the owning command. The stream and the canonical
 * text touch the stored value directly and cause none of that. The slot functions at the end tie a
 * loaded parameter to its command.
 */
#include "engine/mod_param.h"

#include <array>
#include <charconv>
#include <system_error>

#include "engine/command.h"
#include "engine/value_text.h"
#include "platform/text.h"

namespace lumet {

// The number is the class code that goes into a file with a stored parameter, so files already
// written depend on it. The value classes name TBaseModPar as parent although TModParamValue
// stands between them in C++.
LUMET_DEFINE_CLASS(TBaseModPar, TStreamableObject, 14701)
LUMET_DEFINE_CLASS(TModParamFloat, TBaseModPar, 14702)
LUMET_DEFINE_CLASS(TModParamInt, TBaseModPar, 14703)
LUMET_DEFINE_CLASS(TModParamString, TBaseModPar, 14705)
LUMET_DEFINE_CLASS(TModParamBool, TBaseModPar, 14706)
LUMET_DEFINE_CLASS(TModParamHFirePulse, TBaseModPar, 14707)
LUMET_DEFINE_CLASS(TModParamCompareFloat, TBaseModPar, 14708)

TOnParamExternal OnParamUseExternalValue;
TOnParamExternal OnParamSendToExternal;
bool OkFromUser = false;

namespace {

// Indexed directly by the type's number, which works because the header asserts that the list
// counts up from 0 without a gap: PT_DELAY is 22, and entry 22 is "PT_DELAY".
constexpr std::array<const char*, PARAMTYPECOUNT> kParamTypeNames = {
#define LUMET_PARAM_TYPE_NAME(name, value) #name,
    LUMET_PARAM_TYPES(LUMET_PARAM_TYPE_NAME)
#undef LUMET_PARAM_TYPE_NAME
};

// Returns a view into the caller's characters, so it lives no longer than they do. Only spaces and
// tabs go; a line break stays and makes a number unreadable.
std::string_view Trimmed(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

// --- record items of each value type ---

void ReadValue(TObjectStream& s, float& v) { v = s.ReadSingle(); }
void ReadValue(TObjectStream& s, int32_t& v) { v = s.ReadLongInt(); }
void ReadValue(TObjectStream& s, std::string& v) { v = s.ReadStrLong(); }
void ReadValue(TObjectStream& s, bool& v) { v = s.ReadBool(); }
// Kept as stored, member or not: GetValue corrects what is no member.
void ReadValue(TObjectStream& s, THFirePulse& v) { v = static_cast<THFirePulse>(s.ReadLongInt()); }
// Also kept raw: a stored 7 survives Load and Store, and becomes c_LessEq only once GetValue runs.
void ReadValue(TObjectStream& s, TCompareFlag& v) {
  v = static_cast<TCompareFlag>(s.ReadLongInt());
}

// Each overload must write the same item that its ReadValue partner reads, since the value is the
// last item of the record and a different width would shift whatever follows it.
void WriteValue(TObjectStream& s, float v) { s.WriteSingle(v); }
void WriteValue(TObjectStream& s, int32_t v) { s.WriteLongInt(v); }
void WriteValue(TObjectStream& s, const std::string& v) { s.WriteStrLong(v); }
void WriteValue(TObjectStream& s, bool v) { s.WriteBool(v); }
void WriteValue(TObjectStream& s, THFirePulse v) { s.WriteLongInt(v); }
void WriteValue(TObjectStream& s, TCompareFlag v) { s.WriteLongInt(v); }

// --- the editor's text of each value type (locale-free; blanks around a value are ignored) ---

std::string ToText(float v) {
  std::array<char, 64> buf{};
  // Without a precision, to_chars writes the shortest text that reads back as the same float, so
  // 0.1f gives "0.1" and not its longer exact expansion. The buffer has ample room for that form.
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  return std::string(buf.data(), res.ptr);
}
std::string ToText(int32_t v) { return LongIntText(v); }
std::string ToText(const std::string& v) { return v; }
std::string ToText(bool v) { return BoolText(v); }
std::string ToText(THFirePulse v) { return EnumText(HFirePulseNames(), v); }
std::string ToText(TCompareFlag v) { return EnumText(CompareFlagNames(), v); }

bool FromText(std::string_view t, float& v) {
  // Only a decimal number: the editor takes no bits: form.
  t = Trimmed(t);
  if (t.empty()) return false;
  float parsed = 0;
  const auto res = std::from_chars(t.data(), t.data() + t.size(), parsed);
  // The whole text must be used up: "1.5mm" stops at the first m and is refused, as is a number
  // too large for a float. Parsing into a local keeps v unchanged on refusal.
  if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return false;
  v = parsed;
  return true;
}
bool FromText(std::string_view t, int32_t& v) { return ParseLongIntText(Trimmed(t), v); }
// Not trimmed, unlike the other types: blanks are part of a string, and an empty text is a value
// too.
bool FromText(std::string_view t, std::string& v) {
  v = std::string(t);
  return true;
}
bool FromText(std::string_view t, bool& v) { return ParseBoolText(Trimmed(t), v); }
// Members by name only: the editor offers no number outside them.
bool FromText(std::string_view t, THFirePulse& v) {
  int32_t i = 0;
  if (!FindMemberName(HFirePulseNames(), Trimmed(t), i)) return false;
  // The cast relies on the name's place in the list being the member's number; v is written only
  // after a match.
  v = static_cast<THFirePulse>(i);
  return true;
}
bool FromText(std::string_view t, TCompareFlag& v) {
  int32_t i = 0;
  if (!FindMemberName(CompareFlagNames(), Trimmed(t), i)) return false;
  v = static_cast<TCompareFlag>(i);
  return true;
}

// --- the canonical text of each value type (engine/value_text.h) ---

std::string CanonicalText(float v) { return FloatText(v); }
// From here down the canonical texts equal those of ToText; only float has a form of its own.
std::string CanonicalText(int32_t v) { return LongIntText(v); }
std::string CanonicalText(const std::string& v) { return v; }
std::string CanonicalText(bool v) { return BoolText(v); }
std::string CanonicalText(THFirePulse v) { return EnumText(HFirePulseNames(), v); }
std::string CanonicalText(TCompareFlag v) { return EnumText(CompareFlagNames(), v); }

TParamTextFault FromCanonical(std::string_view t, float& v) {
  return ParseFloatText(t, v) ? ptAccepted : ptNotAValue;
}
TParamTextFault FromCanonical(std::string_view t, int32_t& v) {
  return ParseLongIntText(t, v) ? ptAccepted : ptNotAValue;
}
TParamTextFault FromCanonical(std::string_view t, std::string& v) {
  // Any bytes are a string; only the record's length prefix limits it.
  if (t.size() > MAXSTRLONG) return ptTooLong;
  v = std::string(t);
  return ptAccepted;
}
TParamTextFault FromCanonical(std::string_view t, bool& v) {
  return ParseBoolText(t, v) ? ptAccepted : ptNotAValue;
}
TParamTextFault FromCanonical(std::string_view t, THFirePulse& v) {
  int32_t i = 0;
  // Differs from the editor's name-only lookup because the canonical form also has to carry
  // numbers that are no member.
  if (!ParseEnumText(HFirePulseNames(), t, i)) return ptNotAValue;
  v = static_cast<THFirePulse>(i);
  return ptAccepted;
}
TParamTextFault FromCanonical(std::string_view t, TCompareFlag& v) {
  int32_t i = 0;
  if (!ParseEnumText(CompareFlagNames(), t, i)) return ptNotAValue;
  v = static_cast<TCompareFlag>(i);
  return ptAccepted;
}

// A new value type fails to compile here until it gets a name, because the last branch asserts
// that only TCompareFlag reaches it.
template <class T>
constexpr const char* KindNameOf() {
  if constexpr (std::is_same_v<T, float>) {
    return SINGLEKINDNAME;
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return LONGINTKINDNAME;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return TEXTKINDNAME;
  } else if constexpr (std::is_same_v<T, bool>) {
    return BOOLKINDNAME;
  } else if constexpr (std::is_same_v<T, THFirePulse>) {
    return "fire pulse";
  } else {
    static_assert(std::is_same_v<T, TCompareFlag>, "a value class needs its kind's name");
    return "compare flag";
  }
}

// The two enumerations get their kind by falling through, so a new type that is no enumeration
// needs its own line here. EnumNamesOf must agree: it gives a list for exactly those two and
// nullptr otherwise.
template <class T>
constexpr TPropKind KindOf() {
  if constexpr (std::is_same_v<T, float>) return pkFloat;
  if constexpr (std::is_same_v<T, int32_t>) return pkInteger;
  if constexpr (std::is_same_v<T, std::string>) return pkString;
  if constexpr (std::is_same_v<T, bool>) return pkBoolean;
  return pkEnumeration;
}

template <class T>
const std::vector<std::string>* EnumNamesOf() {
  if constexpr (std::is_same_v<T, THFirePulse>) return &HFirePulseNames();
  if constexpr (std::is_same_v<T, TCompareFlag>) return &CompareFlagNames();
  return nullptr;
}

// --- the base's published properties ---

std::string GetUnits(TBaseModPar& p) { return p.FUnits; }
// Accepts any text. It writes the field directly, as SetFlag does, so a changed label or flag
// reaches neither the hook nor the command.
bool SetUnits(TBaseModPar& p, std::string_view t) {
  p.FUnits = std::string(t);
  return true;
}
// The member pointer is a template argument because a property holds plain function pointers,
// which cannot carry along which flag they serve. Each flag thus gets its own function.
template <bool TBaseModPar::*F>
std::string GetFlag(TBaseModPar& p) {
  return ToText(p.*F);
}
template <bool TBaseModPar::*F>
bool SetFlag(TBaseModPar& p, std::string_view t) {
  return FromText(t, p.*F);
}

// Returned by value so that each value class can append its Value entry to its own copy. The order
// here is the order in the grid.
std::vector<TParamProperty> BaseProperties() {
  return {
      {"Units", pkString, nullptr, &GetUnits, &SetUnits},
      {"UseExternalValue", pkBoolean, nullptr, &GetFlag<&TBaseModPar::FUseExternalValue>,
       &SetFlag<&TBaseModPar::FUseExternalValue>},
      {"SendValueToExternal", pkBoolean, nullptr, &GetFlag<&TBaseModPar::FSendValueToExternal>,
       &SetFlag<&TBaseModPar::FSendValueToExternal>},
      {"DispatchValues", pkBoolean, nullptr, &GetFlag<&TBaseModPar::FDispatchValues>,
       &SetFlag<&TBaseModPar::FDispatchValues>},
  };
}

// One pair serves all value classes, since the virtual calls find the right type.
std::string GetValueProperty(TBaseModPar& p) { return p.GetValueText(); }
bool SetValueProperty(TBaseModPar& p, std::string_view t) { return p.SetValueText(t); }

}  // namespace

std::string ParamTypeName(TParamType type) {
  // Both bounds are needed because a type read from a file may be any 32-bit number: with 163
  // kinds, 162 is the last name, while 163 and -1 come back as "163" and "-1".
  if (type >= 0 && type < PARAMTYPECOUNT) return kParamTypeNames[static_cast<size_t>(type)];
  return std::to_string(static_cast<int32_t>(type));
}

// A name's position is its member's value: "_4_0uS" is at index 13. The order must follow the
// enumeration, or names and stored numbers drift apart.
const std::vector<std::string>& HFirePulseNames() {
  static const std::vector<std::string> names = {
      "_1_5uS", "_1_6uS", "_1_7uS", "_1_8uS", "_1_9uS", "_2_0uS", "_2_1uS",
      "_2_2uS", "_2_3uS", "_2_4uS", "_2_5uS", "_2_6uS", "_2_7uS", "_4_0uS",
  };
  return names;
}

const std::vector<std::string>& CompareFlagNames() {
  static const std::vector<std::string> names = {"c_GreaterEq", "c_LessEq"};
  return names;
}

// ---------------------------------------------------------------------------------------------
// Hooks

TParamHooksInstaller::TParamHooksInstaller(TOnParamExternal useExternalValue,
                                           TOnParamExternal sendToExternal)
    : FSavedUseExternalValue(std::move(OnParamUseExternalValue)),
      FSavedSendToExternal(std::move(OnParamSendToExternal)) {
  // The old hooks are already moved out by the initializers at this point; assigning earlier would
  // lose them.
  OnParamUseExternalValue = std::move(useExternalValue);
  OnParamSendToExternal = std::move(sendToExternal);
}

// Nested installers must die in reverse order of creation. If the outer one went first, the inner
// one would later put the outer's hooks back after their owner is gone.
TParamHooksInstaller::~TParamHooksInstaller() {
  OnParamUseExternalValue = std::move(FSavedUseExternalValue);
  OnParamSendToExternal = std::move(FSavedSendToExternal);
}

// ---------------------------------------------------------------------------------------------
// TBaseModPar

TBaseModPar::TBaseModPar(std::string units, TBaseCommand* command, TParamType type)
    : FCommand(command), FUnits(std::move(units)), FParamType(type) {}

// The items carry no names, so this must read in exactly the order Store writes. Fields are set
// directly, and loading therefore notifies nobody.
void TBaseModPar::Load(TObjectStream& s) {
  TStreamableObject::Load(s);
  s.ReadLongInt();  // version: always 0, nothing depends on it
  FUnits = s.ReadStrLong();
  FTag = s.ReadLongInt();
  FParamType = static_cast<TParamType>(s.ReadLongInt());
  FUseExternalValue = s.ReadBool();
  FSendValueToExternal = s.ReadBool();
  FDispatchValues = s.ReadBool();
  FCommand = nullptr;
}

void TBaseModPar::Store(TObjectStream& s) const {
  TStreamableObject::Store(s);
  s.WriteLongInt(0);
  s.WriteStrLong(FUnits);
  s.WriteLongInt(FTag);
  s.WriteLongInt(FParamType);
  s.WriteBool(FUseExternalValue);
  s.WriteBool(FSendValueToExternal);
  s.WriteBool(FDispatchValues);
}

// Built on first use and shared by all instances, so pointers from FindProperty stay valid while
// the program runs.
const std::vector<TParamProperty>& TBaseModPar::GetProperties() const {
  static const std::vector<TParamProperty> props = BaseProperties();
  return props;
}

const TParamProperty* TBaseModPar::FindProperty(std::string_view name) const {
  for (const TParamProperty& p : GetProperties()) {
    if (SameText(p.Name, name)) return &p;
  }
  return nullptr;
}

// Not const, because reading Value goes through GetValue, which may correct the stored value or
// let the hook replace it. An unknown name leaves text as it was.
bool TBaseModPar::GetPropertyText(std::string_view name, std::string& text) {
  const TParamProperty* p = FindProperty(name);
  if (p == nullptr) return false;
  text = p->Get(*this);
  return true;
}

bool TBaseModPar::SetPropertyText(std::string_view name, std::string_view text) {
  const TParamProperty* p = FindProperty(name);
  return p != nullptr && p->Set(*this, text);
}

// The hook runs before the command is told, so the command sees whatever the hook made of the
// value.
void TBaseModPar::ValueChanged() {
  if (FCommand == nullptr) {
    if (FDispatchValues && OnParamSendToExternal) OnParamSendToExternal(this, FParamType);
    return;
  }
  if (FDispatchValues && OnParamSendToExternal) {
    // The hook is outside code: it may free the command, and this parameter with it.
    TCommandGuard guard(FCommand);
    OnParamSendToExternal(this, FParamType);
    // Once the command is gone, this object may be gone too, so no member may be touched, not even
    // FCommand.
    if (!guard.Alive()) return;
  }
  FCommand->ValueModified(this);
}

void TBaseModPar::AskExternalValue() {
  if (FDispatchValues && FUseExternalValue && OnParamUseExternalValue) {
    OnParamUseExternalValue(this, FParamType);
  }
}

// ---------------------------------------------------------------------------------------------
// Value classes

template <class T>
T TModParamValue<T>::GetValue() {
  // Correcting first means the hook finds a member when it looks at the value. What the hook then
  // stores is returned without another correction. The hook must leave the parameter alive, as
  // FValue is read after it.
  CorrectValue();
  AskExternalValue();
  return FValue;
}

template <class T>
void TModParamValue<T>::SetValue(T value) {
  // Stored before notifying, since the hook and the command get only the parameter and read the
  // new value from it. There is no comparison with the old value, so setting an equal one notifies
  // as well.
  FValue = std::move(value);
  ValueChanged();
}

template <class T>
void TModParamValue<T>::Load(TObjectStream& s) {
  TBaseModPar::Load(s);
  s.ReadLongInt();  // value-class version: always 0
  ReadValue(s, FValue);
}

template <class T>
void TModParamValue<T>::Store(TObjectStream& s) const {
  TBaseModPar::Store(s);
  s.WriteLongInt(0);
  WriteValue(s, FValue);
}

template <class T>
const std::vector<TParamProperty>& TModParamValue<T>::GetProperties() const {
  // One table per value type, as each instantiation has its own static; Value comes last.
  static const std::vector<TParamProperty> props = [] {
    std::vector<TParamProperty> v = BaseProperties();
    v.push_back({"Value", KindOf<T>(), EnumNamesOf<T>(), &GetValueProperty, &SetValueProperty});
    return v;
  }();
  return props;
}

template <class T>
std::string TModParamValue<T>::GetValueText() {
  // Reading the text can change the parameter: a stored pulse of 99 shows as "_1_5uS" and FValue
  // is 0 afterwards. GetParamValueText leaves the 99 alone.
  return ToText(GetValue());
}

template <class T>
bool TModParamValue<T>::SetValueText(std::string_view text) {
  // Parsed into a local, so a refused text neither changes FValue nor notifies.
  T v{};
  if (!FromText(text, v)) return false;
  SetValue(std::move(v));
  return true;
}

template <class T>
std::optional<std::string> TModParamValue<T>::GetParamValueText() const {
  return CanonicalText(FValue);
}

template <class T>
TParamTextFault TModParamValue<T>::SetParamValueText(std::string_view text) {
  T v{};
  const TParamTextFault fault = FromCanonical(text, v);
  // Assigned directly instead of through SetValue, so reading a script's text sets off no hook and
  // no command.
  if (fault == ptAccepted) FValue = std::move(v);
  return fault;
}

template <class T>
const char* TModParamValue<T>::ValueKindName() const {
  return KindNameOf<T>();
}

// The template's member bodies exist only here, and the header declares these instantiations
// extern. A new value type needs a line in both places, or it will not link.
template class TModParamValue<float>;
template class TModParamValue<int32_t>;
template class TModParamValue<std::string>;
template class TModParamValue<bool>;
template class TModParamValue<THFirePulse>;
template class TModParamValue<TCompareFlag>;

// A range test is enough because the members run from 0 to 13 without a gap; -1 and 14 both become
// 0.
void TModParamHFirePulse::CorrectValue() {
  // Every width the head does not know falls back to the shortest pulse.
  if (FValue < _1_5uS || FValue > _4_0uS) FValue = _1_5uS;
}

// The fallback differs from the starting value: a new parameter holds 0, c_GreaterEq, while a
// stored 7 turns into c_LessEq.
void TModParamCompareFloat::CorrectValue() {
  if (FValue != c_GreaterEq && FValue != c_LessEq) FValue = c_LessEq;
}

// ---------------------------------------------------------------------------------------------
// Command record slots

void StoreCommandParam(TObjectStream& s, const TBaseCommand* command,
                       const TBaseModPar* parameter) {
  // The test for a null command matters: a free-standing parameter has a null FCommand too, and
  // would otherwise count as owned.
  const bool present =
      command != nullptr && parameter != nullptr && parameter->FCommand == command;
  s.WriteBool(present);
  if (present) s.Put(*parameter);
}

void LoadCommandParam(TObjectStream& s, TBaseCommand* command, TBaseModPar*& parameter,
                      const TClassInfo& expected) {
  if (!s.ReadBool()) return;
  // Get comes before any change, so an exception leaves the slot as it was. The cast holds because
  // Get accepts only the expected class or a descendant, which must itself derive from
  // TBaseModPar. From release on, the raw pointer is the command's to free.
  auto* loaded = static_cast<TBaseModPar*>(s.Get(expected).release());
  loaded->FCommand = command;
  // A parameter that belongs to another command is only dropped from the slot, since its owner
  // will free it.
  if (parameter != nullptr && parameter->FCommand == command) delete parameter;
  parameter = loaded;
}

}  // namespace lumet
