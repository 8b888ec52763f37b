/*
 * Converts scripts between the binary object stream and a text with one line per command. Both
 * directions meet in TFields, a list of keys with canonical texts: ReadRecord fills it from record
 * bytes and WriteRecord turns it back into bytes, both walking the base items and then the class's
 * layout. Export leaves out fields that equal the class's defaults; import starts from those
 * defaults, overlays the given keys and lets the stream construct the command from the rebuilt
 * record. TClassCache keeps the code, layout and defaults of each class for one run. Record faults
 * rise as ETextFault and leave as EScriptText with a location.
 */
#include "engine/script_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <map>
#include <optional>

#include "engine/command.h"
#include "engine/flow_control.h"
#include "engine/mod_param.h"
#include "engine/object_stream.h"
#include "engine/script_file.h"
#include "engine/stream_errors.h"
#include "engine/value_text.h"
#include "platform/text.h"

namespace lumet {

namespace {

// ---------------------------------------------------------------------------------------------
// Fields: one stored item of a command as canonical text.

enum TFieldKind : uint8_t {
  fkString,
  fkByte,
  fkBool,
  fkWord,
  fkLongInt,
  fkDWord,
  fkSingle,
  fkVersion,     // the command's FVersion, stored + 100
  fkParamClass,  // a parameter class by name
  fkParamType,   // TParamType by name or number
  fkParamValue,  // a parameter's value: the parameter's class reads and writes its text
};

// Text is held without quotes or escapes; ValueText adds them when a line is printed and Tokenize
// has removed them on the way in.
struct TField {
  std::string Key;
  TFieldKind Kind;
  std::string Text;
  bool Always = false;  // written even when it equals the default
};

using TFields = std::vector<TField>;

// A fault found while reading one line or record; the caller adds the file and line.
class ETextFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TBaseItem {
  const char* Key;
  TFieldKind Kind;
};

// ReadRecord and WriteRecord walk this table blindly, so its order and kinds must match the
// TBaseCommand record byte for byte. One entry moved or resized shifts the reading of everything
// after it. Its keys are also reserved: DescribeClass refuses a layout that uses one again.
constexpr std::array<TBaseItem, 12> kBaseItems = {{
    {"Version", fkVersion},
    {"Name", fkString},
    {"Busy", fkBool},
    {"CommandID", fkByte},
    {"SubComID", fkByte},
    {"Destination", fkByte},
    {"TimeOutValue", fkDWord},
    {"TimeOutWaitMess", fkDWord},
    {"PackDrvTag", fkLongInt},
    {"DelayMessFail", fkString},
    {"Concurrent", fkBool},
    {"Enabled", fkBool},
}};

// The stored items of a parameter besides its value, after the slot's own key.
constexpr std::array<const char*, 8> kParamSubKeys = {
    "Present", "Class", "Units", "Tag", "Type", "UseExternalValue", "SendValueToExternal",
    "DispatchValues",
};

// For fault messages only. Quotes and backslashes inside stay as they are, so the result cannot be
// parsed back; script lines use ValueText.
std::string Quoted(std::string_view s) {
  std::string r = "\"";
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      static const char* hex = "0123456789ABCDEF";
      r += "\\x";
      r += hex[u >> 4];
      r += hex[u & 15];
    } else {
      r += c;
    }
  }
  return r + "\"";
}

// --- item texts (the canonical texts of values are in engine/value_text.h) ---

// A decimal number within N's range. Read as a 64-bit number and then bounded, so an unsigned
// item takes "-0" like a signed one (ParseDecimal<N> refuses it, and texts that hold it would
// stop importing).
template <class N>
bool ParseRanged(std::string_view t, N& v) {
  // For a uint8_t, "300" is read as 300 and refused, where narrowing first would let it pass as
  // 44. The limits of N must fit int64_t: the upper limit of uint64_t would turn into -1 here and
  // refuse valid numbers.
  const std::optional<int64_t> wide = ParseDecimal<int64_t>(t);
  if (!wide || *wide < static_cast<int64_t>(std::numeric_limits<N>::min()) ||
      *wide > static_cast<int64_t>(std::numeric_limits<N>::max())) {
    return false;
  }
  v = static_cast<N>(*wide);
  return true;
}

// Names are tried first, ignoring case. The number fallback is not checked against PARAMTYPECOUNT,
// so the caller can receive a value that has no name in the table.
bool ParseParamType(std::string_view t, int32_t& v) {
  for (int32_t i = 0; i < PARAMTYPECOUNT; ++i) {
    if (SameText(ParamTypeName(static_cast<TParamType>(i)), t)) {
      v = i;
      return true;
    }
  }
  return ParseLongIntText(t, v);
}

const char* KindName(TFieldKind k) {
  switch (k) {
    case fkString: return TEXTKINDNAME;
    case fkByte: return "number 0 to 255";
    case fkBool: return BOOLKINDNAME;
    case fkWord: return "number 0 to 65535";
    case fkLongInt: return LONGINTKINDNAME;
    case fkDWord: return "number 0 to 4294967295";
    case fkSingle: return SINGLEKINDNAME;
    // The upper end is 2147483647 less the 100 that the stored form adds; WriteItem enforces the
    // same limit.
    case fkVersion: return "number 0 to 2147483547";
    case fkParamClass: return "parameter class";
    case fkParamType: return "parameter type";
    case fkParamValue: break;  // the parameter names its own kind
  }
  return "value";
}

[[noreturn]] void BadValue(const TField& f, const char* kindName) {
  throw ETextFault("bad value " + Quoted(f.Text) + " for " + f.Key + " (" + kindName + ")");
}

[[noreturn]] void BadValue(const TField& f) { BadValue(f, KindName(f.Kind)); }

[[noreturn]] void TooLong(const TField& f) {
  throw ETextFault(f.Key + " is longer than 65535 bytes");
}

// --- registry look-ups ---

const TClassInfo* FindRegisteredClass(const TTypeRegistry& registry, std::string_view name,
                                      const TClassInfo& base) {
  // The first registered match wins. The base test is part of the match, so an entry of the same
  // name outside `base` does not hide a later one that fits.
  for (const TTypeRegistry::TEntry& e : registry.Entries()) {
    if (SameText(e.Class->Name, name) && e.Class->InheritsFrom(base)) return e.Class;
  }
  return nullptr;
}

const TClassInfo* FindParamClass(const TTypeRegistry& registry, std::string_view name) {
  const TClassInfo* c = FindRegisteredClass(registry, name, TBaseModPar::StaticClass());
  // WriteParamSlot calls Factory without a test of its own, so a class that cannot be created has
  // to count as unknown here.
  return c != nullptr && c->Factory != nullptr ? c : nullptr;
}

// --- reading a record into fields ---

void ReadItem(TObjectStream& s, const std::string& key, TFieldKind kind, TFields& out) {
  TField f{key, kind, {}};
  switch (kind) {
    case fkString: f.Text = s.ReadStrLong(); break;
    case fkByte: f.Text = std::to_string(s.ReadByte()); break;
    case fkBool: {
      const uint8_t b = s.ReadByte();
      // Only 0 and 1 come back from text; another byte would not survive it.
      if (b > 1) throw ETextFault(key + " holds the byte " + std::to_string(b));
      f.Text = BoolText(b != 0);
      break;
    }
    case fkWord: f.Text = std::to_string(s.ReadWord()); break;
    case fkLongInt: f.Text = LongIntText(s.ReadLongInt()); break;
    case fkDWord: f.Text = std::to_string(s.ReadDWord()); break;
    case fkSingle: f.Text = FloatText(s.ReadSingle()); break;
    case fkVersion: {
      const int32_t v = s.ReadLongInt();
      // Stored 105 is shown as version 5. Below 100 the record has no enabled flag, and the fixed
      // item table, which ends with Enabled, would read past the base record.
      if (v < 100) throw ETextFault("record without its enabled flag");
      f.Text = std::to_string(v - 100);
      break;
    }
    default: throw ETextFault("internal: item kind " + std::to_string(kind));
  }
  out.push_back(std::move(f));
}

// The slot's bare key stands for the value, the dotted keys for the other items. A parameter class
// without a text value adds no field.
void AddValueField(const TBaseModPar& p, const std::string& key, TFields& out) {
  if (std::optional<std::string> text = p.GetParamValueText()) {
    out.push_back({key, fkParamValue, std::move(*text), true});
  }
}

void ReadParamSlot(TObjectStream& s, const std::string& key, TFields& out) {
  const uint8_t present = s.ReadByte();
  // WriteParamSlot can only give back 0 or 1, so another byte is refused here instead of being
  // changed silently.
  if (present > 1) throw ETextFault(key + " has the presence byte " + std::to_string(present));
  out.push_back({key + ".Present", fkBool, BoolText(present == 1)});
  if (present == 0) return;
  // Get consumes the parameter's own type code and record, and the fields below come from the
  // constructed object, not from the bytes. Stored data that has no field here shows up in
  // ExportScriptText, where the rebuilt record is compared with the original.
  std::unique_ptr<TBaseModPar> p = s.Get<TBaseModPar>();
  AddValueField(*p, key, out);
  out.push_back({key + ".Class", fkParamClass, p->ClassName()});
  out.push_back({key + ".Units", fkString, p->FUnits});
  out.push_back({key + ".Tag", fkLongInt, LongIntText(p->FTag)});
  out.push_back({key + ".Type", fkParamType, ParamTypeName(p->FParamType)});
  out.push_back({key + ".UseExternalValue", fkBool, BoolText(p->FUseExternalValue)});
  out.push_back({key + ".SendValueToExternal", fkBool, BoolText(p->FSendValueToExternal)});
  out.push_back({key + ".DispatchValues", fkBool, BoolText(p->FDispatchValues)});
}

// The fields of one command record (the stream stands after the type code).
TFields ReadRecord(TObjectStream& s, const std::vector<TRecordItem>& layout) {
  TFields out;
  for (const TBaseItem& b : kBaseItems) ReadItem(s, b.Key, b.Kind, out);
  for (const TRecordItem& item : layout) {
    switch (item.Kind) {
      case rkParam: ReadParamSlot(s, item.Name, out); break;
      case rkString: ReadItem(s, item.Name, fkString, out); break;
      case rkByte: ReadItem(s, item.Name, fkByte, out); break;
      case rkBool: ReadItem(s, item.Name, fkBool, out); break;
      case rkWord: ReadItem(s, item.Name, fkWord, out); break;
      case rkLongInt: ReadItem(s, item.Name, fkLongInt, out); break;
      case rkDWord: ReadItem(s, item.Name, fkDWord, out); break;
      case rkSingle: ReadItem(s, item.Name, fkSingle, out); break;
    }
  }
  // This test needs a stream that holds a single command and nothing after it, as StoredFields
  // sets up. A class that stores one 16-bit word more than it describes is reported with 2 bytes,
  // instead of losing them in the text.
  if (s.Remaining() > 0) {
    throw ETextFault("stores " + std::to_string(s.Remaining()) +
                     " bytes more than its record layout describes");
  }
  return out;
}

const TField* FindField(const TFields& fields, std::string_view key) {
  for (const TField& f : fields) {
    if (SameText(f.Key, key)) return &f;
  }
  return nullptr;
}

// Import overwrites the defaults through this overload. The match ignores case, so "name=x" on a
// line reaches the default field "Name" and does not add a second one.
TField* FindField(TFields& fields, std::string_view key) {
  for (TField& f : fields) {
    if (SameText(f.Key, key)) return &f;
  }
  return nullptr;
}

// --- writing fields back into a record ---

void WriteItem(TObjectStream& s, const TField& f) {
  switch (f.Kind) {
    case fkString:
      // WriteStrLong would refuse the length as well, but its stream error would not name the
      // field.
      if (f.Text.size() > MAXSTRLONG) TooLong(f);
      s.WriteStrLong(f.Text);
      return;
    case fkByte: {
      uint8_t v = 0;
      if (!ParseRanged(f.Text, v)) BadValue(f);
      s.WriteByte(v);
      return;
    }
    case fkBool: {
      bool v = false;
      if (!ParseBoolText(f.Text, v)) BadValue(f);
      s.WriteBool(v);
      return;
    }
    case fkWord: {
      uint16_t v = 0;
      if (!ParseRanged(f.Text, v)) BadValue(f);
      s.WriteWord(v);
      return;
    }
    case fkLongInt: {
      int32_t v = 0;
      if (!ParseRanged(f.Text, v)) BadValue(f);
      s.WriteLongInt(v);
      return;
    }
    case fkDWord: {
      uint32_t v = 0;
      if (!ParseRanged(f.Text, v)) BadValue(f);
      s.WriteDWord(v);
      return;
    }
    case fkSingle: {
      float v = 0;
      if (!ParseFloatText(f.Text, v)) BadValue(f);
      s.WriteSingle(v);
      return;
    }
    case fkVersion: {
      // Stored as version + 100; a record below 100 would read as one without the enabled flag.
      int32_t v = 0;
      // The upper limit keeps v + 100 inside int32_t: 2147483547 is stored as 2147483647, and one
      // more would overflow.
      if (!ParseRanged(f.Text, v) || v < 0 || v > std::numeric_limits<int32_t>::max() - 100) {
        BadValue(f);
      }
      s.WriteLongInt(v + 100);
      return;
    }
    default: throw ETextFault("internal: field kind " + std::to_string(f.Kind));
  }
}

// On import the fields start from the defaults, so a missing key points to a slot that is empty in
// the default object. A line that sets Present=True for such a slot has to give Class, Units, Tag,
// Type and the three flags too; the fault names the first one not found.
const TField& Need(const TFields& fields, const std::string& key) {
  const TField* f = FindField(fields, key);
  if (f == nullptr) throw ETextFault(key + " is missing");
  return *f;
}

bool NeedBool(const TFields& fields, const std::string& key) {
  const TField& f = Need(fields, key);
  bool v = false;
  if (!ParseBoolText(f.Text, v)) BadValue(f);
  return v;
}

void SetParamValue(TBaseModPar& p, const TField& f) {
  // BadValue and TooLong do not return, so no case runs into the next. Only ptNoValue leaves the
  // switch and reaches the throw below.
  switch (p.SetParamValueText(f.Text)) {
    case ptAccepted: return;
    case ptNotAValue: BadValue(f, p.ValueKindName());
    case ptTooLong: TooLong(f);
    case ptNoValue: break;
  }
  throw ETextFault(f.Key + " is a " + p.ClassName() + ", which holds no value");
}

void WriteParamSlot(TObjectStream& s, const TFields& fields, const std::string& key,
                    const TTypeRegistry& registry) {
  // An absent slot is the single byte 0. Everything else given for the slot is ignored here, which
  // is why import runs CheckAbsentSlots first.
  if (!NeedBool(fields, key + ".Present")) {
    s.WriteByte(0);
    return;
  }
  const TField& cls = Need(fields, key + ".Class");
  const TClassInfo* info = FindParamClass(registry, cls.Text);
  if (info == nullptr) {
    throw ETextFault("unknown parameter class " + Quoted(cls.Text) + " for " + cls.Key);
  }
  std::unique_ptr<TStreamableObject> made = info->Factory();
  // The cast holds because FindParamClass accepts only TBaseModPar and its descendants.
  auto* p = static_cast<TBaseModPar*>(made.get());
  const TField& units = Need(fields, key + ".Units");
  if (units.Text.size() > MAXSTRLONG) TooLong(units);
  p->FUnits = units.Text;
  const TField& tag = Need(fields, key + ".Tag");
  if (!ParseRanged(tag.Text, p->FTag)) BadValue(tag);
  const TField& type = Need(fields, key + ".Type");
  int32_t t = 0;
  if (!ParseParamType(type.Text, t)) BadValue(type);
  p->FParamType = static_cast<TParamType>(t);
  p->FUseExternalValue = NeedBool(fields, key + ".UseExternalValue");
  p->FSendValueToExternal = NeedBool(fields, key + ".SendValueToExternal");
  p->FDispatchValues = NeedBool(fields, key + ".DispatchValues");
  // Without a value field the object keeps the value its factory gave it.
  if (const TField* value = FindField(fields, key)) SetParamValue(*p, *value);
  // The presence byte goes out only after all items have been accepted. Put then adds the type
  // code and the record, the form ReadParamSlot takes apart.
  s.WriteByte(1);
  s.Put(*p);
}

void WriteRecord(TObjectStream& s, const TFields& fields, const std::vector<TRecordItem>& layout,
                 const TTypeRegistry& registry) {
  // The tables set the order of the bytes, not the order of `fields`, so the keys on an import
  // line may come in any order. The command's type code is not written here: import puts it in
  // front itself, and export compares the record alone.
  for (const TBaseItem& b : kBaseItems) WriteItem(s, Need(fields, b.Key));
  for (const TRecordItem& item : layout) {
    if (item.Kind == rkParam) {
      WriteParamSlot(s, fields, item.Name, registry);
    } else {
      WriteItem(s, Need(fields, item.Name));
    }
  }
}

// --- one command class ---

struct TCommandClass {
  const TClassInfo* Class = nullptr;
  // Import writes this code ahead of the rebuilt record, so that the stream's Get can find the
  // class.
  uint16_t Code = 0;
  std::vector<TRecordItem> Layout;  // what the class's record holds after the base fields
  TFields Defaults;                 // what the class's default object stores
};

// The record of an object that Put wrote: code, then the record read into fields.
TFields StoredFields(const TStreamableObject& object, const std::vector<TRecordItem>& layout,
                     const TTypeRegistry& registry, uint16_t* code = nullptr,
                     std::vector<uint8_t>* record = nullptr) {
  TObjectStream s(registry);
  s.Put(object);
  s.SetPosition(0);
  const uint16_t c = s.ReadWord();
  if (code != nullptr) *code = c;
  // The record starts at offset 2, after the 16-bit type code. ReadRecord also relies on ReadWord
  // having moved the stream past that code.
  if (record != nullptr) record->assign(s.Bytes().begin() + 2, s.Bytes().end());
  return ReadRecord(s, layout);
}

TCommandClass DescribeClass(const TClassInfo& cls, const TTypeRegistry& registry) {
  TCommandClass d;
  d.Class = &cls;
  if (!cls.InheritsFrom(TBaseCommand::StaticClass())) {
    throw ETextFault(std::string(cls.Name) + " is not a command class");
  }
  if (cls.Factory == nullptr) throw ETextFault(std::string(cls.Name) + " cannot be created");
  if (!registry.FindCode(cls, d.Code)) {
    throw ETextFault(std::string(cls.Name) + " is not registered");
  }
  // The layout and the defaults both come from one freshly created object. A field left out of a
  // line therefore means "as the factory makes it", and changing what a new object holds changes
  // the meaning of text files that omit the field.
  const std::unique_ptr<TStreamableObject> prototype = cls.Factory();
  static_cast<const TBaseCommand&>(*prototype).DescribeRecord(d.Layout);
  // A key the command record already uses, or one used twice, would make a line ambiguous.
  for (size_t i = 0; i < d.Layout.size(); ++i) {
    const std::string_view key = d.Layout[i].Name;
    bool clash = false;
    // Compared with SameText because import looks keys up ignoring case: a layout item "name"
    // would collide with the base item "Name". The second loop looks only at earlier items, which
    // tests each pair once.
    for (const TBaseItem& b : kBaseItems) clash = clash || SameText(b.Key, key);
    for (size_t k = 0; k < i; ++k) clash = clash || SameText(d.Layout[k].Name, key);
    if (clash) {
      throw ETextFault(std::string(cls.Name) + " stores two items under the key " +
                       std::string(key));
    }
  }
  try {
    d.Defaults = StoredFields(*prototype, d.Layout, registry);
  } catch (const ETextFault& e) {
    // A fault text such as "stores 2 bytes more than its record layout describes" has no subject;
    // the class name in front supplies it. Stream errors are not caught here and go on to the
    // caller's handlers.
    throw ETextFault(std::string(cls.Name) + " " + e.what());
  }
  return d;
}

// Every class is described once per export or import.
class TClassCache {
 public:
  explicit TClassCache(const TTypeRegistry& registry) : FRegistry(registry) {}
  const TCommandClass& Get(const TClassInfo& cls) {
    auto it = FClasses.find(&cls);
    // Map nodes do not move, so a reference returned earlier stays valid while other classes are
    // added. When DescribeClass throws, nothing is stored and the next call tries again.
    if (it == FClasses.end()) it = FClasses.emplace(&cls, DescribeClass(cls, FRegistry)).first;
    return it->second;
  }

 private:
  // Held by reference, so the registry must outlive the cache.
  const TTypeRegistry& FRegistry;
  std::map<const TClassInfo*, TCommandClass> FClasses;
};

// --- text values ---

bool BareChar(unsigned char c) {
  // Stricter than Tokenize, which also takes '#' and bytes from 0x80 up in a bare value. Whatever
  // is printed bare is thus read back unchanged.
  return c > 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '=' && c != '#';
}

// Length of the valid UTF-8 sequence at s[i], 0 when the bytes there are not one.
size_t Utf8Length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n = 0;
  uint32_t cp = 0;
  // 0xC0 and 0xC1 could only begin overlong two-byte forms, and bytes above 0xF4 only code points
  // past 0x10FFFF, so neither counts as a lead byte. The masks keep the payload bits of the lead
  // byte.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // Has to come before the loop, which reads all n bytes without a bounds check.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past the Unicode range. E2 82 AC adds up to
  // 0x20AC and passes; ED A0 80 gives 0xD800, a surrogate, and is refused.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return n;
}

std::string ValueText(std::string_view v) {
  // An empty text is never bare and prints as a pair of quotes.
  bool bare = !v.empty();
  for (char c : v) bare = bare && BareChar(static_cast<unsigned char>(c));
  if (bare) return std::string(v);
  static const char* hex = "0123456789ABCDEF";
  std::string r = "\"";
  // The loop header has no step: a UTF-8 sequence advances by its whole length and continues, any
  // other byte advances by one at the bottom.
  for (size_t i = 0; i < v.size();) {
    const auto c = static_cast<unsigned char>(v[i]);
    // Valid sequences are copied as they are. A stray byte, such as 0xE9 with no continuation
    // bytes, falls through to \xE9, so the line stays valid UTF-8 and ReadQuoted still restores
    // the byte.
    if (c >= 0x80) {
      const size_t n = Utf8Length(v, i);
      if (n > 0) {
        r.append(v.substr(i, n));
        i += n;
        continue;
      }
    }
    if (c == '\\') {
      r += "\\\\";
    } else if (c == '"') {
      r += "\\\"";
    } else if (c == '\n') {
      r += "\\n";
    } else if (c == '\r') {
      r += "\\r";
    } else if (c == '\t') {
      r += "\\t";
    } else if (c < 0x20 || c >= 0x7F) {
      r += "\\x";
      r += hex[c >> 4];
      r += hex[c & 15];
    } else {
      r += static_cast<char>(c);
    }
    ++i;
  }
  return r + "\"";
}

// One token of a line: `key=value`, or a bare word (Key empty).
struct TToken {
  std::string Key;
  std::string Value;
};

// The dot belongs to keys because the items of a parameter are addressed as "Delay.Tag".
bool KeyChar(unsigned char c) { return std::isalnum(c) != 0 || c == '_' || c == '.'; }
bool Blank(char c) { return c == ' ' || c == '\t'; }

// On entry i stands on the opening quote; on return it stands just past the closing one, where
// Tokenize checks for a blank.
std::string ReadQuoted(std::string_view line, size_t& i) {
  std::string v;
  ++i;  // the opening quote
  while (true) {
    if (i >= line.size()) throw ETextFault("unterminated quoted value");
    const char c = line[i++];
    if (c == '"') return v;
    if (c != '\\') {
      // A raw tab is accepted inside quotes, although ValueText writes it as \t.
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
        throw ETextFault("control character in a quoted value (write it as \\xHH)");
      }
      v += c;
      continue;
    }
    if (i >= line.size()) throw ETextFault("unterminated quoted value");
    const char e = line[i++];
    switch (e) {
      case '\\': v += '\\'; break;
      case '"': v += '"'; break;
      case 'n': v += '\n'; break;
      case 'r': v += '\r'; break;
      case 't': v += '\t'; break;
      case 'x': {
        // Each digit is bounds-checked by itself, so a line that ends after "\x4" gives the fault
        // and no read past the end. "\x41" becomes 4 * 16 + 1 = 65, the letter A.
        const int hi = i < line.size() ? HexDigitValue(line[i]) : -1;
        const int lo = i + 1 < line.size() ? HexDigitValue(line[i + 1]) : -1;
        if (hi < 0 || lo < 0) throw ETextFault("\\x needs two hexadecimal digits");
        v += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default: throw ETextFault(std::string("unknown escape \\") + e);
    }
  }
}

std::vector<TToken> Tokenize(std::string_view line) {
  std::vector<TToken> tokens;
  size_t i = 0;
  while (true) {
    while (i < line.size() && Blank(line[i])) ++i;
    if (i >= line.size()) return tokens;
    TToken t;
    size_t k = i;
    while (k < line.size() && KeyChar(static_cast<unsigned char>(line[k]))) ++k;
    // Only key characters directly followed by '=' form a key: "Delay.Tag=5" gives the key
    // "Delay.Tag" and leaves i on the 5. Otherwise i has not moved and the whole word is read as a
    // value, so "a-b=1" ends in the fault about '='.
    if (k > i && k < line.size() && line[k] == '=') {
      t.Key = std::string(line.substr(i, k - i));
      i = k + 1;
    }
    if (i < line.size() && line[i] == '"') {
      t.Value = ReadQuoted(line, i);
      // Without this, Name="x"Busy=True would pass as two separate fields.
      if (i < line.size() && !Blank(line[i])) throw ETextFault("blank expected after a quote");
    } else {
      const size_t start = i;
      while (i < line.size() && !Blank(line[i])) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c == 0x7F) throw ETextFault("control character in a value");
        if (c == '"' || c == '\\' || c == '=') {
          throw ETextFault(std::string("a value holding ") + static_cast<char>(c) +
                           " must be quoted");
        }
        ++i;
      }
      t.Value = std::string(line.substr(start, i - start));
      if (t.Key.empty() && t.Value.empty()) throw ETextFault("name expected");
    }
    tokens.push_back(std::move(t));
  }
}

// The keys a class's text may carry.
bool KnownKey(const TCommandClass& d, std::string_view key) {
  for (const TBaseItem& b : kBaseItems) {
    if (SameText(b.Key, key)) return true;
  }
  for (const TRecordItem& item : d.Layout) {
    if (SameText(item.Name, key)) return true;
    if (item.Kind != rkParam) continue;
    const std::string_view name(item.Name);
    // The length test comes first, so the index behind the name is valid and something follows the
    // dot. For the slot "Delay" it stops "Delay." (6 characters) and lets "Delay.Tag" go on to the
    // sub key comparison.
    if (key.size() > name.size() + 1 && SameText(key.substr(0, name.size()), name) &&
        key[name.size()] == '.') {
      for (const char* sub : kParamSubKeys) {
        if (SameText(key.substr(name.size() + 1), sub)) return true;
      }
    }
  }
  return false;
}

// The kind of a parameter item by its key ("Delay.Tag"); the value itself gets its kind from
// the parameter's class when it is written.
TFieldKind ParamSubKeyKind(std::string_view key) {
  // The kind chosen here serves the wording of BadValue; WriteParamSlot decides by key how each
  // item is parsed.
  const size_t dot = key.rfind('.');
  if (dot == std::string_view::npos) return fkParamValue;
  const std::string_view sub = key.substr(dot + 1);
  if (SameText(sub, "Class")) return fkParamClass;
  if (SameText(sub, "Units")) return fkString;
  if (SameText(sub, "Tag")) return fkLongInt;
  if (SameText(sub, "Type")) return fkParamType;
  if (SameText(sub, "Present") || SameText(sub, "UseExternalValue") ||
      SameText(sub, "SendValueToExternal") || SameText(sub, "DispatchValues")) {
    return fkBool;
  }
  return fkString;
}

// A slot written as absent stores nothing else; anything given for it would be lost silently.
void CheckAbsentSlots(const TCommandClass& d, const TFields& fields,
                      const std::vector<std::string>& given) {
  for (const TRecordItem& item : d.Layout) {
    if (item.Kind != rkParam) continue;
    const std::string name = item.Name;
    // `fields` holds the Present value in effect, from the defaults or from the line. For a slot
    // that is empty by default, "Delay.Tag=5" without "Delay.Present=True" is therefore a fault.
    if (NeedBool(fields, name + ".Present")) continue;
    // Only keys the line gave are checked. When a line switches off a slot that is filled by
    // default, the default items are still in `fields`, and that is no mistake of the writer.
    for (const std::string& g : given) {
      const bool ofSlot = SameText(g, name) ||
                          (g.size() > name.size() && SameText(g.substr(0, name.size()), name) &&
                           g[name.size()] == '.');
      if (ofSlot && !SameText(g, name + ".Present")) {
        throw ETextFault(g + " given for an absent parameter (" + name + ".Present=False)");
      }
    }
  }
}

const TClassInfo* ResolveCommandClass(const TTypeRegistry& registry, std::string_view ref) {
  // Text that parses as a 16-bit number is taken as a type code and is not tried as a class name
  // afterwards. A code that belongs to something other than a command gives nil, just like an
  // unknown one.
  if (const std::optional<uint16_t> code = ParseDecimal<uint16_t>(ref)) {
    const TClassInfo* c = registry.FindClass(*code);
    return c != nullptr && c->InheritsFrom(TBaseCommand::StaticClass()) ? c : nullptr;
  }
  return FindRegisteredClass(registry, ref, TBaseCommand::StaticClass());
}

// The capacity a new script reaches when `count` commands are appended one by one.
int32_t GrownCapacity(int32_t count) {
  // The capacity is stored in the script's record, so it affects the compiled bytes. Starting from
  // 0, a count of 20 would step through 4, 8, 12 and 28. The sum is kept in 64 bits so that the
  // last step cannot overflow before it is cut to the int32_t range.
  TCommScript probe;
  int64_t capacity = probe.Capacity();
  while (capacity < count) {
    capacity += capacity > 64 ? capacity / 4 : capacity > 8 ? 16 : 4;
  }
  return static_cast<int32_t>(std::min<int64_t>(capacity, std::numeric_limits<int32_t>::max()));
}

std::string Located(const std::string& fileName, int line, const std::string& message) {
  std::string where = fileName;
  if (line > 0) where += (where.empty() ? "line " : ":") + std::to_string(line);
  return where.empty() ? message : where + ": " + message;
}

}  // namespace

EScriptText::EScriptText(std::string fileName, int line, std::string message)
    : std::runtime_error(Located(fileName, line, message)),
      FFileName(std::move(fileName)),
      FLine(line),
      FMessage(std::move(message)) {}

// ---------------------------------------------------------------------------------------------
// Export

std::string ExportScriptText(const TCommScript& script, const TTypeRegistry& registry) {
  int32_t count = 0;
  int32_t capacity = 0;
  std::unique_ptr<TCommScript> copy;
  try {
    TObjectStream whole(registry);
    whole.Put(script);
    // Skips the 16-bit type code. The script's record begins with the command count and the
    // capacity, both 32-bit.
    whole.SetPosition(2);
    count = whole.ReadLongInt();
    capacity = whole.ReadLongInt();
    // The nesting, from the indentation pass over a copy (the script itself is left as it is).
    whole.SetPosition(0);
    copy = whole.Get<TCommScript>();
  } catch (const EStreamError& e) {
    throw EScriptText({}, 0, e.what());
  } catch (const EListError& e) {
    throw EScriptText({}, 0, e.what());
  }
  // The copy serves for indentation only; the fields printed below come from the original
  // commands.
  IndentCommands(*copy);

  std::string text = std::string(SCRIPTTEXTHEADER) + " " + std::to_string(SCRIPTTEXTVERSION) +
                     " Capacity=" + std::to_string(capacity) + "\n";
  TClassCache classes(registry);
  for (int32_t i = 0; i < count; ++i) {
    const TBaseCommand* command = script.Command(i);
    const std::string where = "command " + std::to_string(i + 1) + " (" + command->ClassName() +
                              ")";
    try {
      const TCommandClass& d = classes.Get(command->ClassType());
      std::vector<uint8_t> record;
      const TFields fields = StoredFields(*command, d.Layout, registry, nullptr, &record);
      // The text must give the record back byte for byte, or the export is refused.
      TObjectStream rebuilt(registry);
      WriteRecord(rebuilt, fields, d.Layout, registry);
      if (rebuilt.Bytes() != record) throw ETextFault("does not survive its text form");

      // The copy was read from the bytes of this same script, so index i means the same command in
      // both.
      std::string line = copy->Command(i)->FIndentation + command->ClassName();
      for (const TField& f : fields) {
        // Import restores an omitted field from the same defaults. A slot that is empty in the
        // default object has no default items, so all its items are printed; a slot that is filled
        // by default but absent here shrinks to "Present=False".
        const TField* def = FindField(d.Defaults, f.Key);
        if (!f.Always && def != nullptr && def->Text == f.Text) continue;
        line += " " + f.Key + "=" + ValueText(f.Text);
      }
      text += line + "\n";
    } catch (const ETextFault& e) {
      throw EScriptText({}, 0, where + ": " + e.what());
    } catch (const EStreamError& e) {
      throw EScriptText({}, 0, where + ": " + e.what());
    }
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// Import

std::unique_ptr<TCommScript> ImportScriptText(std::string_view text,
                                              const TTypeRegistry& registry,
                                              const std::string& fileName) {
  TClassCache classes(registry);
  std::vector<std::unique_ptr<TBaseCommand>> commands;
  bool haveHeader = false;
  int headerLine = 0;
  // -1 means not given. The header loop also uses it to refuse a second Capacity field.
  int64_t capacity = -1;
  int lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // After a last line without a newline this goes one past the end, which simply ends the loop.
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t first = 0;
    while (first < line.size() && Blank(line[first])) ++first;
    // Only a whole line can be a comment. A '#' further along is passed to Tokenize as ordinary
    // text.
    if (first == line.size() || line[first] == '#') continue;
    try {
      const std::vector<TToken> tokens = Tokenize(line);
      // tokens[0] exists, because lines holding nothing but blanks were skipped above.
      if (!tokens[0].Key.empty()) throw ETextFault("a line starts with a command class");
      if (!haveHeader) {
        if (tokens[0].Value != SCRIPTTEXTHEADER || tokens.size() < 2 || !tokens[1].Key.empty()) {
          throw ETextFault(std::string("the first line must be \"") + SCRIPTTEXTHEADER + " " +
                           std::to_string(SCRIPTTEXTVERSION) + " ...\"");
        }
        if (tokens[1].Value != std::to_string(SCRIPTTEXTVERSION)) {
          throw ETextFault("unknown text version " + Quoted(tokens[1].Value));
        }
        for (size_t t = 2; t < tokens.size(); ++t) {
          if (!SameText(tokens[t].Key, "Capacity") || capacity >= 0) {
            throw ETextFault("unknown header field " +
                             Quoted(tokens[t].Key.empty() ? tokens[t].Value : tokens[t].Key));
          }
          int32_t c = 0;
          if (!ParseRanged(tokens[t].Value, c) || c < 0) {
            BadValue({"Capacity", fkLongInt, tokens[t].Value});
          }
          capacity = c;
        }
        haveHeader = true;
        headerLine = lineNo;
        continue;
      }

      const TClassInfo* cls = ResolveCommandClass(registry, tokens[0].Value);
      if (cls == nullptr) throw ETextFault("unknown command class " + Quoted(tokens[0].Value));
      const TCommandClass& d = classes.Get(*cls);
      // A copy, since the cached defaults are shared by every line of this class.
      TFields fields = d.Defaults;
      std::vector<std::string> given;
      for (size_t t = 1; t < tokens.size(); ++t) {
        const TToken& tok = tokens[t];
        if (tok.Key.empty()) throw ETextFault("name=value expected, not " + Quoted(tok.Value));
        if (!KnownKey(d, tok.Key)) {
          throw ETextFault("unknown field " + Quoted(tok.Key) + " for " + cls->Name);
        }
        // `given` is kept apart from `fields`, which already holds the defaults and could not show
        // that a key came twice.
        for (const std::string& g : given) {
          if (SameText(g, tok.Key)) throw ETextFault("field " + tok.Key + " given twice");
        }
        given.push_back(tok.Key);
        if (TField* f = FindField(fields, tok.Key)) {
          f->Text = tok.Value;
        } else {
          // A parameter item the default object does not store (its slot is empty there).
          fields.push_back({tok.Key, ParamSubKeyKind(tok.Key), tok.Value});
        }
      }
      CheckAbsentSlots(d, fields, given);
      TObjectStream record(registry);
      record.WriteWord(d.Code);
      WriteRecord(record, fields, d.Layout, registry);
      record.SetPosition(0);
      // The command is constructed by the same Get that loads script files, so it passes the
      // stream's own class check and record reading.
      std::unique_ptr<TBaseCommand> command = record.Get<TBaseCommand>();
      // Bytes left over mean the class reads less than its layout describes.
      if (record.Remaining() != 0) throw ETextFault("record not read to its end");
      commands.push_back(std::move(command));
    } catch (const ETextFault& e) {
      throw EScriptText(fileName, lineNo, e.what());
    } catch (const EStreamError& e) {
      throw EScriptText(fileName, lineNo, e.what());
    } catch (const EListError& e) {
      throw EScriptText(fileName, lineNo, e.what());
    }
  }
  if (!haveHeader) {
    throw EScriptText(fileName, 0, std::string("no \"") + SCRIPTTEXTHEADER + "\" header line");
  }
  const auto count = static_cast<int64_t>(commands.size());
  if (count > std::numeric_limits<int32_t>::max()) {
    throw EScriptText(fileName, 0, "too many commands");
  }
  if (capacity < 0) capacity = GrownCapacity(static_cast<int32_t>(count));
  // Reported at the header line, where the number was given. A capacity from GrownCapacity already
  // covers the count.
  if (capacity < count) {
    throw EScriptText(fileName, headerLine,
                      "Capacity " + std::to_string(capacity) + " is below the " +
                          std::to_string(count) + " commands");
  }
  auto script = std::make_unique<TCommScript>(static_cast<int>(capacity));
  for (std::unique_ptr<TBaseCommand>& c : commands) {
    // The unique_ptr still owns the command while Insert runs and lets go only afterwards, so an
    // exception from Insert does not leak it.
    script->Insert(c.get());
    c.release();
  }
  return script;
}

std::string CompileScriptText(std::string_view text, const TTypeRegistry& registry,
                              const std::string& fileName) {
  const std::unique_ptr<TCommScript> script = ImportScriptText(text, registry, fileName);
  TObjectStream s(registry);
  // The same bytes SaveScriptToFile builds: a single Put with nothing in front of it.
  s.Put(*script);
  return s.Data();
}

std::string DecompileScriptFile(std::string_view bytes, const TTypeRegistry& registry,
                                const std::string& fileName) {
  TObjectStream s(bytes, registry);
  std::string error;
  const std::unique_ptr<TCommScript> script = ReadScript(s, &error);
  if (script == nullptr) throw EScriptText(fileName, 0, "not a script file: " + error);
  // The text has no place for bytes behind the script, so they are refused instead of dropped.
  if (s.Remaining() != 0) {
    throw EScriptText(fileName, 0,
                      "not a script file: " + std::to_string(s.Remaining()) +
                          " bytes after the script");
  }
  try {
    return ExportScriptText(*script, registry);
  } catch (const EScriptText& e) {
    // Export does not know the file name and throws without one; it is added here.
    throw EScriptText(fileName, 0, e.FMessage);
  }
}

std::string CompiledScriptFileName(const std::string& textFileName) {
  const std::string ext = SCRIPTTEXTEXT;
  // "<=" also refuses a name that is nothing but the extension.
  if (textFileName.size() <= ext.size() ||
      !SameText(std::string_view(textFileName).substr(textFileName.size() - ext.size()), ext)) {
    return {};
  }
  const std::string stem = textFileName.substr(0, textFileName.size() - ext.size());
  const size_t dot = stem.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == stem.size()) return {};
  for (size_t i = dot + 1; i < stem.size(); ++i) {
    // This also stops a dot that belongs to a folder: in "dir.1/Park" the last dot is followed by
    // "1/Park", and the slash is no digit.
    if (std::isdigit(static_cast<unsigned char>(stem[i])) == 0) return {};
  }
  return stem + ".scc";
}

}  // namespace lumet
