// The text form of scripts over every command class the program registers: each goes through
// export and import with awkward values and comes back byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/program_classes.h"
#include "engine/comm_script.h"
#include "engine/command.h"
#include "engine/mod_param.h"
#include "engine/object_stream.h"
#include "engine/script_text.h"
#include "engine/type_registry.h"
#include "test_support.h"

namespace lumet::test {
namespace {

using namespace std::string_literals;

std::string Binary(const TStreamableObject& o) {
  TObjectStream s(ProgramTypeRegistry());
  s.Put(o);
  return s.Data();
}

// Strings that a line-based text form is likely to break: separators, quotes, escapes, line
// breaks, bytes that are not UTF-8 next to ones that are, and the empty string.
const std::vector<std::string>& AwkwardStrings() {
  static const std::vector<std::string> v = {
      "a=b c=\"d\"",
      "line one\nline two\r\n\ttabbed",
      "\xFF\xFE bad \xC3 cut, \xC3\xA9t\xC3\xA9 good, \xED\xA0\x80 surrogate"s,
      "back\\slash \\x41 \\n",
      "nul\0inside"s,
      "",
      "# not a comment",
      "  leading and trailing  ",
  };
  return v;
}

// Gives a parameter awkward stored items of every kind; `n` varies them between slots.
void MakeAwkward(TBaseModPar& p, size_t n) {
  const std::vector<std::string>& s = AwkwardStrings();
  p.FUnits = s[n % s.size()];
  p.FTag = n % 2 == 0 ? std::numeric_limits<int32_t>::min() : -7;
  p.FParamType = static_cast<TParamType>(n % 2 == 0 ? 999 : PT_ENABLECHECKDOOR);
  p.FUseExternalValue = true;
  p.FSendValueToExternal = true;
  p.FDispatchValues = false;
  if (auto* v = dynamic_cast<TModParamFloat*>(&p)) {
    uint32_t nanBits = 0x7FC00123;  // a NaN with a payload
    float nan = 0;
    std::memcpy(&nan, &nanBits, sizeof nan);
    v->FValue = n % 2 == 0 ? nan : -0.0f;
  } else if (auto* v = dynamic_cast<TModParamInt*>(&p)) {
    v->FValue = n % 2 == 0 ? std::numeric_limits<int32_t>::min() : -1;
  } else if (auto* v = dynamic_cast<TModParamString*>(&p)) {
    v->FValue = s[(n + 1) % s.size()];
  } else if (auto* v = dynamic_cast<TModParamBool*>(&p)) {
    v->FValue = n % 2 == 0;
  } else if (auto* v = dynamic_cast<TModParamHFirePulse*>(&p)) {
    v->FValue = static_cast<THFirePulse>(200);  // no member: kept as stored
  } else if (auto* v = dynamic_cast<TModParamCompareFloat*>(&p)) {
    v->FValue = static_cast<TCompareFlag>(7);
  }
}

// A command of `cls` whose every stored item differs from the class's default: base fields set
// on the object, the class's own items patched in its stored record (walked with the record
// layout and the object stream, not with the text code) and read back through the stream.
std::unique_ptr<TBaseCommand> AwkwardCommand(const TClassInfo& cls, size_t n) {
  std::unique_ptr<TStreamableObject> made = cls.Factory();
  auto* c = static_cast<TBaseCommand*>(made.get());
  const std::vector<std::string>& s = AwkwardStrings();
  c->FName = s[n % s.size()] + std::string(cls.Name);
  c->FVersion = static_cast<int32_t>(n * 1000 + 7);
  c->FBusy = true;
  c->FCommandID = 0xFF;
  c->FSubComID = 0;
  c->FDestination = '=';
  c->FTimeOutValue = std::numeric_limits<uint32_t>::max();
  c->FTimeOutWaitMess = 0;
  c->FPackDrvTag = -5;
  c->FDelayMessFail = s[(n + 2) % s.size()];
  c->FConcurrent = true;
  c->FEnabled = false;

  TObjectStream stored(ProgramTypeRegistry());
  stored.Put(*c);
  // The base record: version, name, 3 + 1 bytes, 3 x 4 bytes, fail text, 2 flags.
  stored.SetPosition(2);
  stored.ReadLongInt();
  stored.ReadStrLong();
  stored.ReadBytes(4 + 12);
  stored.ReadStrLong();
  stored.ReadBytes(2);
  const int64_t tailStart = stored.GetPosition();
  TObjectStream patched(ProgramTypeRegistry());
  patched.Write(stored.Bytes().data(), static_cast<size_t>(tailStart));
  size_t slot = n;
  std::vector<TRecordItem> layout;
  c->DescribeRecord(layout);
  for (const TRecordItem& item : layout) {
    ++slot;
    switch (item.Kind) {
      case rkParam: {
        const bool present = stored.ReadBool();
        patched.WriteBool(present);
        if (present) {
          std::unique_ptr<TBaseModPar> p = stored.Get<TBaseModPar>();
          MakeAwkward(*p, slot);
          patched.Put(*p);
        }
        break;
      }
      case rkString:
        stored.ReadStrLong();
        patched.WriteStrLong(s[slot % s.size()]);
        break;
      default:
        ADD_FAILURE() << cls.Name << ": item kind " << int(item.Kind) << " not covered here";
        return nullptr;
    }
  }
  EXPECT_EQ(stored.Remaining(), 0) << cls.Name << " stores more than its layout";
  patched.SetPosition(0);
  return patched.Get<TBaseCommand>();
}

std::vector<const TClassInfo*> CommandClasses() {
  std::vector<const TClassInfo*> classes;
  for (const TTypeRegistry::TEntry& e : ProgramTypeRegistry().Entries()) {
    if (e.Class->InheritsFrom(TBaseCommand::StaticClass()) && e.Class->Factory != nullptr) {
      classes.push_back(e.Class);
    }
  }
  return classes;
}

// ---------------------------------------------------------------------------------------------

TEST(ScriptTextRoundTrip, EveryCommandClassWithAwkwardValuesComesBackByteForByte) {
  const std::vector<const TClassInfo*> classes = CommandClasses();
  // Both families' flow control and the host commands, whatever else is registered.
  std::vector<std::string> names;
  for (const TClassInfo* c : classes) names.push_back(c->Name);
  for (const char* expected :
       {"TCom_Script", "TCom_Delay", "TCom_Prn_Delay", "TCom_IF_End", "TCom_Prn_GetID",
        "TCom_Prn_GetVers", "TCom_Balloon", "TCom_Do_Until_Printer_Ready", "TCom_Prn_TransferChunk",
        "TCom_Exit_If_Not_Ready", "TCom_SendCartInfos"}) {
    EXPECT_THAT(names, ::testing::Contains(expected));
  }
  TCommScript script;
  for (size_t n = 0; n < classes.size(); ++n) {
    std::unique_ptr<TBaseCommand> c = AwkwardCommand(*classes[n], n);
    ASSERT_NE(c, nullptr);
    // The awkward command really differs from what the class stores by default.
    ASSERT_NE(Binary(*c), Binary(*classes[n]->Factory())) << classes[n]->Name;
    script.Insert(c.release());
  }
  const std::string original = Binary(script);
  const std::string text = ExportScriptText(script, ProgramTypeRegistry());
  const std::unique_ptr<TCommScript> back =
      ImportScriptText(text, ProgramTypeRegistry(), "every.1.txt");
  EXPECT_EQ(ToHex(Binary(*back)), ToHex(original)) << text;
  // One line per command after the header: nothing in a value broke a line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(classes.size()) + 1);
  for (size_t n = 0; n < classes.size(); ++n) {
    EXPECT_STREQ(back->Command(static_cast<int>(n))->ClassName(), classes[n]->Name);
  }
}

TEST(ScriptTextLayouts, EveryRegisteredCommandClassHasATextForm) {
  // Compiling a default object of each class describes the class: its record and the keys
  // its text uses, which must be its own.
  for (const TClassInfo* cls : CommandClasses()) {
    SCOPED_TRACE(cls->Name);
    const std::string text = std::string("LumetScript 1\n") + cls->Name + "\n";
    std::unique_ptr<TCommScript> script;
    EXPECT_NO_THROW(script = ImportScriptText(text, ProgramTypeRegistry()));
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(Binary(*script->Command(0)), Binary(*cls->Factory()));
  }
}

}  // namespace
}  // namespace lumet::test
