/*
 * Exercises command parameters along three paths: the binary record, the live value, and the text
 * forms. Small helpers do the groundwork: one command fixture owns a parameter and counts its
 * notifications, another object installs global hooks and counts their calls, and both can append
 * to one trace so that order can be checked. Record tests compare bytes with a Python writer and
 * with a fixed example script. Value tests contrast raw access, which bypasses correction and
 * notification, with GetValue and SetValue. Hooks and the live-instance counter are global state,
 * so tests restore or reset them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/comm_script.h"
#include "engine/command.h"
#include "engine/mod_param.h"
#include "engine/object_stream.h"
#include "engine/stream_errors.h"
#include "engine/type_registry.h"
#include "platform/text.h"
#include "engine_registry.h"
#include "test_support.h"

namespace lumet::test {
namespace {

// Counts its live instances, so a test can see that a replaced parameter was freed.
class TCountedInt : public TModParamInt {
 public:
  TCountedInt(std::string units, TBaseCommand* command, TParamType type)
      : TModParamInt(std::move(units), command, type) {
    // The count follows this class alone. A parameter read from a stream is built through the
    // registry as a plain TModParamInt and does not raise it, so after a replacement the count
    // drops instead of staying level.
    ++Live;
  }
  ~TCountedInt() override { --Live; }
  static inline int Live = 0;
};

// A command with one parameter made by its constructor, freed like every family frees its own.
// It records every notification it gets, in order, into a shared trace.
class TParamCommand : public TBaseCommand {
 public:
  explicit TParamCommand(std::vector<std::string>* trace = nullptr)
      : TBaseCommand("F_Delay"), trace_(trace) {
    // Made in the constructor so that a command whose record carries no parameter still has a
    // working one. The destructor hands it to RemoveParam, which frees it and clears the pointer.
    FDelay = new TCountedInt("mSec", this, PT_DELAY);
    // The callback captures this, so the fixture has to stay at the address where it was built. It
    // counts once per notification and adds "command" to the trace, which is what order checks
    // compare with the "hook" entries.
    FOnCommandModified = [this](TBaseCommand* c) {
      ++modified;
      if (trace_ != nullptr) trace_->push_back("command");
    };
  }
  ~TParamCommand() override { RemoveParam(FDelay); }

  void ValueModified(TBaseModPar* parameter) override {
    // Noted before the base runs, so last_modified is already set when the FOnCommandModified
    // callback fires. The base call has to stay, because the modified count depends on the
    // notification being passed on.
    last_modified = parameter;
    TBaseCommand::ValueModified(parameter);
  }

  TModParamInt* FDelay = nullptr;
  TBaseModPar* last_modified = nullptr;
  int modified = 0;

 private:
  std::vector<std::string>* trace_;
};

std::vector<uint8_t> Record(const TStreamableObject& object) {
  // Put writes the class code ahead of the fields, so the bytes returned here can be given
  // straight to a new stream and read back with Get. No presence byte is included; tests of
  // command slots add 0x01 themselves.
  TObjectStream s(test::EngineRegistry());
  s.Put(object);
  return s.Bytes();
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Hooks that count their calls; installed for the lifetime of the object.
struct THookCounter {
  int use = 0;
  int send = 0;
  TParamType last_type = PT_NONE;
  TBaseModPar* last_parameter = nullptr;
  // Stands in for the outside world. A test sets it to write a value into the parameter while the
  // use hook is running; left empty, the hook only counts.
  std::function<void(TBaseModPar*)> on_use;
  std::vector<std::string>* trace = nullptr;
  // Declared last on purpose of lifetime: members are destroyed in reverse order, so the hooks are
  // taken down before on_use and the counters they refer to. Both lambdas capture this, so a
  // counter must not be copied or moved while installed.
  TParamHooksInstaller installer{[this](TBaseModPar* p, TParamType t) {
                                   ++use;
                                   last_parameter = p;
                                   last_type = t;
                                   if (on_use) on_use(p);
                                 },
                                 [this](TBaseModPar* p, TParamType t) {
                                   ++send;
                                   last_parameter = p;
                                   last_type = t;
                                   if (trace != nullptr) trace->push_back("hook");
                                 }};
};

// ---------------------------------------------------------------------------------------------
// Records

// The record of a parameter as an independent writer lays it out, from the same field values.
const char* kRecordWriter = R"(
import struct, sys
args = sys.argv[1:]
for i in range(0, len(args), 9):
    code, units, tag, ptype, use, send, disp, kind, value = args[i:i + 9]
    u = units.encode('utf-8')
    b = struct.pack('<Hi', int(code), 0) + struct.pack('<H', len(u)) + u
    b += struct.pack('<iiBBB', int(tag), int(ptype), int(use), int(send), int(disp))
    if kind != 'base':
        b += struct.pack('<i', 0)
        if kind == 'f': b += struct.pack('<f', float(value))
        elif kind in ('i', 'e'): b += struct.pack('<i', int(value))
        elif kind == 's':
            v = value.encode('utf-8'); b += struct.pack('<H', len(v)) + v
        elif kind == 'b': b += struct.pack('<B', int(value))
    print(b.hex())
)";

struct TRecordCase {
  std::string name;
  std::function<std::unique_ptr<TBaseModPar>()> make;
  std::string kind;   // base, f, i, s, b, e
  std::string value;  // as the writer takes it
};

std::vector<TRecordCase> RecordCases() {
  // The factories below capture this lambda by copy, because they are returned and run after
  // RecordCases has ended. A capture by reference would dangle.
  auto flags = [](TBaseModPar& p, int32_t tag, bool use, bool send, bool disp) {
    p.FTag = tag;
    p.FUseExternalValue = use;
    p.FSendValueToExternal = send;
    p.FDispatchValues = disp;
  };
  return {
      {"base",
       [=] {
         auto p = std::make_unique<TBaseModPar>("Remark", nullptr, PT_REMARK);
         flags(*p, 7, true, false, true);
         return std::unique_ptr<TBaseModPar>(std::move(p));
       },
       "base", ""},
      {"float",
       [=] {
         auto p = std::make_unique<TModParamFloat>("degrees", nullptr, PT_HEADTEMP);
         flags(*p, -1, false, true, false);
         // -12.375 is a sum of powers of two (8 + 4 + 0.25 + 0.125), so it is exact in a 32-bit
         // float. The decimal text given to the writer therefore yields the same four bytes.
         p->SetParamValue(-12.375f);
         return std::unique_ptr<TBaseModPar>(std::move(p));
       },
       "f", "-12.375"},
      {"int",
       [=] {
         auto p = std::make_unique<TModParamInt>("mSec", nullptr, PT_ENABLECHECKDOOR);
         flags(*p, std::numeric_limits<int32_t>::max(), true, true, true);
         p->SetParamValue(std::numeric_limits<int32_t>::min());
         return std::unique_ptr<TBaseModPar>(std::move(p));
       },
       "i", "-2147483648"},
      {"string",
       [=] {
         auto p = std::make_unique<TModParamString>("", nullptr, PT_EXECSCRIPT);
         // The length prefix counts encoded bytes, not characters. This text has 14 characters,
         // but ü and ß take two bytes each in UTF-8, so the writer emits a length of 16.
         p->SetParamValue("Grüße transfer");
         return std::unique_ptr<TBaseModPar>(std::move(p));
       },
       "s", "Grüße transfer"},
      {"bool",
       [=] {
         auto p = std::make_unique<TModParamBool>("on/off", nullptr, PT_ZUMOTONOFF);
         flags(*p, 3, false, false, false);
         p->SetParamValue(true);
         return std::unique_ptr<TBaseModPar>(std::move(p));
       },
       "b", "1"},
      {"firepulse",
       [=] {
         auto p = std::make_unique<TModParamHFirePulse>("Impulse", nullptr, PT_HPULSE);
         // An enumeration is stored as its 32-bit number: _4_0uS is 13, which is why the writer
         // gets "13" and treats kind "e" like "i".
         p->SetParamValue(_4_0uS);
         return std::unique_ptr<TBaseModPar>(std::move(p));
       },
       "e", "13"},
      {"compare",
       [=] {
         auto p = std::make_unique<TModParamCompareFloat>("", nullptr, PT_Y_POSCOMPARE);
         p->SetParamValue(c_LessEq);
         return std::unique_ptr<TBaseModPar>(std::move(p));
       },
       "e", "1"},
  };
}

TEST(ParamRecord, EveryClassMatchesAnIndependentWriter) {
  std::vector<std::string> args;
  std::vector<std::string> ours;
  for (const TRecordCase& c : RecordCases()) {
    const std::unique_ptr<TBaseModPar> p = c.make();
    // The writer consumes its arguments in groups of nine, in exactly this order. Adding, dropping
    // or moving one here without changing the script's unpacking would shift every later field and
    // case.
    for (std::string a :
         {std::to_string(p->GetRegistrationCode()), p->FUnits, std::to_string(p->FTag),
          std::to_string(p->FParamType), std::string(p->FUseExternalValue ? "1" : "0"),
          std::string(p->FSendValueToExternal ? "1" : "0"),
          std::string(p->FDispatchValues ? "1" : "0"), c.kind, c.value}) {
      args.push_back(std::move(a));
    }
    ours.push_back(ToHex(Record(*p)));
  }
  // One Python run covers all cases and prints one hex line per record, in the order in which the
  // arguments were collected. That is why the lines can be matched to the cases by index.
  std::istringstream oracle(test::RunPython(kRecordWriter, args));
  const std::vector<TRecordCase> cases = RecordCases();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    std::string line;
    ASSERT_TRUE(std::getline(oracle, line));
    // The writer prints lower-case hex without spaces, while ToHex gives upper-case pairs
    // separated by spaces. Decoding and encoding again brings both sides to one form, so that only
    // the bytes are compared.
    EXPECT_EQ(ours[i], ToHex(FromHex(line)));
  }
}

TEST(ParamRecord, ReadBackKeepsEveryFieldAndLeavesTheCommandUnset) {
  TParamCommand owner;
  for (const TRecordCase& c : RecordCases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TBaseModPar> p = c.make();
    // The link to the command is set before writing to show that it is not part of the record. A
    // parameter read on its own comes back with a null FCommand, and whoever loads it into a
    // command has to set the link, as LoadCommandParam does.
    p->FCommand = &owner;
    const std::vector<uint8_t> bytes = Record(*p);
    TObjectStream in(bytes, test::EngineRegistry());
    // Asking for the base type still yields the exact class, since the code at the head of the
    // record selects the factory. The ClassName check below relies on that.
    std::unique_ptr<TBaseModPar> back = in.Get<TBaseModPar>();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(in.Remaining(), 0);
    EXPECT_STREQ(back->ClassName(), p->ClassName());
    EXPECT_EQ(back->FCommand, nullptr);
    EXPECT_EQ(back->FUnits, p->FUnits);
    EXPECT_EQ(back->FTag, p->FTag);
    EXPECT_EQ(back->FParamType, p->FParamType);
    EXPECT_EQ(back->FUseExternalValue, p->FUseExternalValue);
    EXPECT_EQ(back->FSendValueToExternal, p->FSendValueToExternal);
    EXPECT_EQ(back->FDispatchValues, p->FDispatchValues);
    // The value too: written again, the record is the same.
    EXPECT_EQ(ToHex(Record(*back)), ToHex(bytes));
  }
}

// The parameter of a one-command script, an "F_Delay" of 100 ms, as the script file holds it.
const char* kExampleDelayParam =
    "6F 39 00 00 00 00 04 00 6D 53 65 63 00 00 00 00 16 00 00 00 00 00 01 "
    "00 00 00 00 64 00 00 00";

// The 31 example bytes split into class code (2), version (4), units length and text (2 + 4), tag
// (4), type (4), three flags (3), value-class version (4) and value (4). The type bytes 16 00 00
// 00 are 22, the number of PT_DELAY, and 64 00 00 00 is 100.
TEST(ParamRecord, DelayOfTheExampleScript) {
  TModParamInt p("mSec", nullptr, PT_DELAY);
  p.SetParamValue(100);
  TParamCommand command;
  command.FDelay->SetParamValue(100);

  TObjectStream slot(test::EngineRegistry());
  StoreCommandParam(slot, &command, command.FDelay);
  // A command slot is the same record behind one presence byte. The stand-alone parameter below
  // gives identical bytes without that byte, so belonging to a command leaves no mark inside the
  // record.
  EXPECT_EQ(ToHex(slot.Bytes()), ToHex(Concat({0x01}, FromHex(kExampleDelayParam))));
  EXPECT_EQ(ToHex(Record(p)), ToHex(FromHex(kExampleDelayParam)));

  TObjectStream in(FromHex(kExampleDelayParam), test::EngineRegistry());
  std::unique_ptr<TModParamInt> back = in.Get<TModParamInt>();
  EXPECT_EQ(back->FUnits, "mSec");
  EXPECT_EQ(back->FParamType, PT_DELAY);
  EXPECT_EQ(back->GetValue(), 100);
  EXPECT_TRUE(back->FDispatchValues);
  EXPECT_FALSE(back->FUseExternalValue);
}

TEST(ParamRecord, VersionsAreIgnoredWhenRead) {
  std::vector<uint8_t> bytes = FromHex(kExampleDelayParam);
  // Offsets in the example record: the code takes bytes 0 and 1, so the parameter version starts
  // at 2. Units, tag, type and flags run up to byte 22, which puts the second version at 23.
  bytes[2] = 9;   // parameter version
  bytes[23] = 5;  // value-class version
  TObjectStream in(bytes, test::EngineRegistry());
  std::unique_ptr<TModParamInt> back = in.Get<TModParamInt>();
  EXPECT_EQ(back->GetParamValue(), 100);
  // Writing does not carry over the versions that were read. The 9 and the 5 come out as 0 again,
  // so the result equals the untouched example.
  EXPECT_EQ(ToHex(Record(*back)), kExampleDelayParam);
}

TEST(ParamRecord, ARecordCutShortFailsToLoad) {
  const std::vector<uint8_t> bytes = FromHex(kExampleDelayParam);
  // The cuts fall in different fields: 3 bytes end inside the version, 10 end after two of the
  // four units characters, and the last length lacks just the final byte of the value. Each has to
  // throw instead of returning a half-filled parameter.
  for (size_t n : {size_t{3}, size_t{10}, bytes.size() - 1}) {
    SCOPED_TRACE(n);
    TObjectStream in(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n), test::EngineRegistry());
    EXPECT_THROW(in.Get<TModParamInt>(), EObjectStream);
  }
}

// ---------------------------------------------------------------------------------------------
// Reading and writing values

TEST(ParamValue, NewParametersStartEmpty) {
  TParamCommand owner;
  TModParamFloat f("degrees", &owner, PT_AMBTEMP);
  EXPECT_EQ(f.FCommand, &owner);
  EXPECT_EQ(f.FUnits, "degrees");
  EXPECT_EQ(f.FParamType, PT_AMBTEMP);
  EXPECT_EQ(f.FTag, 0);
  EXPECT_FALSE(f.FUseExternalValue);
  EXPECT_FALSE(f.FSendValueToExternal);
  EXPECT_TRUE(f.FDispatchValues);
  EXPECT_EQ(f.GetValue(), 0.0f);
  EXPECT_EQ(TModParamInt().GetValue(), 0);
  EXPECT_EQ(TModParamString().GetValue(), "");
  EXPECT_FALSE(TModParamBool().GetValue());
  EXPECT_EQ(TModParamHFirePulse().GetValue(), _1_5uS);
  // The starting value differs from the fallback for numbers that are no member: a new flag is
  // c_GreaterEq (0), whereas a stored 7 is read as c_LessEq (1). For the fire pulse both happen to
  // be _1_5uS.
  EXPECT_EQ(TModParamCompareFloat().GetValue(), c_GreaterEq);
  EXPECT_EQ(owner.modified, 0);
}

// A stored value that is no member, read from a file: it reads as the fallback member, stays
// so, and the correction tells neither the hook nor the command.
template <class P>
void CheckReadCorrection(int32_t stored, int32_t expected) {
  SCOPED_TRACE(stored);
  P written("", nullptr, PT_HPULSE);
  // SetParamValue is the raw write and accepts a number outside the enumeration, which is how the
  // damaged value gets into the record. Going through a stream then shows that loading keeps it as
  // well.
  written.SetParamValue(static_cast<typename P::TValue>(stored));
  TObjectStream file(Record(written), test::EngineRegistry());
  std::unique_ptr<P> slot = file.Get<P>();
  // The raw getter must still show the stored number here. Correction happens in GetValue, not
  // during loading, so this check has to come before the first GetValue call.
  ASSERT_EQ(slot->GetParamValue(), stored);
  std::vector<std::string> trace;
  TParamCommand command(&trace);
  slot->FCommand = &command;

  THookCounter hooks;
  hooks.trace = &trace;
  // The first GetValue replaces the stored number as well as returning the fallback: a stored 200
  // reads as 0, and the raw getter afterwards gives 0 too. The second read finds a valid member
  // and changes nothing.
  EXPECT_EQ(slot->GetValue(), expected);
  EXPECT_EQ(slot->GetParamValue(), expected);
  EXPECT_EQ(slot->GetValue(), expected);
  EXPECT_EQ(hooks.send, 0);
  EXPECT_TRUE(trace.empty());
}

TEST(ParamValue, FirePulseOutsideItsMembersReadsAsTheShortestPulse) {
  // The members run from 0 to 13, so 14 is the first number past the end. The valid entries 0, 7
  // and 13 must come through unchanged, which shows that the correction leaves real members alone.
  const std::vector<std::pair<int32_t, int32_t>> cases = {
      {200, _1_5uS}, {50, _1_5uS},  {101, _1_5uS},   {14, _1_5uS},
      {-1, _1_5uS},  {-200, _1_5uS}, {std::numeric_limits<int32_t>::min(), _1_5uS},
      {0, _1_5uS},   {7, _2_2uS},   {13, _4_0uS},
  };
  for (const auto& [stored, expected] : cases) {
    CheckReadCorrection<TModParamHFirePulse>(stored, expected);
  }
}

TEST(ParamValue, CompareFlagOutsideItsMembersReadsAsLessEq) {
  // With the two members 0 and 1, the number 2 is the first one outside. Out-of-range numbers go
  // to c_LessEq, so the stored 0 is the one case here that reads as c_GreaterEq.
  const std::vector<std::pair<int32_t, int32_t>> cases = {
      {7, c_LessEq}, {2, c_LessEq}, {-1, c_LessEq}, {std::numeric_limits<int32_t>::max(), c_LessEq},
      {0, c_GreaterEq}, {1, c_LessEq},
  };
  for (const auto& [stored, expected] : cases) {
    CheckReadCorrection<TModParamCompareFloat>(stored, expected);
  }
}

TEST(ParamValue, SetValueTellsTheHookThenTheCommand) {
  std::vector<std::string> trace;
  TParamCommand command(&trace);
  THookCounter hooks;
  hooks.trace = &trace;
  command.FDelay->FSendValueToExternal = false;  // not consulted
  command.FDelay->SetValue(250);
  EXPECT_EQ(command.FDelay->GetParamValue(), 250);
  // The trace is shared by both listeners, so this compares order as well as number: the outside
  // world hears of the value first, then the command, once each.
  EXPECT_EQ(trace, (std::vector<std::string>{"hook", "command"}));
  EXPECT_EQ(hooks.last_parameter, command.FDelay);
  EXPECT_EQ(hooks.last_type, PT_DELAY);
  EXPECT_EQ(command.last_modified, command.FDelay);
}

TEST(ParamValue, WithDispatchOffTheCommandIsToldButNotTheHook) {
  std::vector<std::string> trace;
  TParamCommand command(&trace);
  THookCounter hooks;
  hooks.trace = &trace;
  command.FDelay->FDispatchValues = false;
  command.FDelay->FUseExternalValue = true;
  // If the outside world were asked in spite of the switched-off dispatch, this would overwrite
  // the value with -5. Reading back 17 proves that GetValue did not consult it, even though
  // FUseExternalValue is set.
  hooks.on_use = [](TBaseModPar* p) { static_cast<TModParamInt*>(p)->SetParamValue(-5); };
  command.FDelay->SetValue(17);
  EXPECT_EQ(trace, (std::vector<std::string>{"command"}));
  EXPECT_EQ(command.FDelay->GetValue(), 17);
  EXPECT_EQ(hooks.use, 0);
  EXPECT_EQ(hooks.send, 0);
}

TEST(ParamValue, AFreeParameterTellsOnlyTheHook) {
  THookCounter hooks;
  // There is no command to notify, so SetValue has to cope with a null FCommand and still reach
  // the send hook.
  TModParamString p("", nullptr, PT_GET_PRINTERID);
  p.SetValue("LM-0042");
  EXPECT_EQ(hooks.send, 1);
  EXPECT_EQ(hooks.last_type, PT_GET_PRINTERID);
}

TEST(ParamValue, TheExternalValueIsAskedOnlyWhenUsedAndDispatched) {
  struct TCase {
    bool dispatch, use_external, asked;
  };
  for (const TCase& c : std::vector<TCase>{
           {true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}}) {
    SCOPED_TRACE(std::to_string(c.dispatch) + std::to_string(c.use_external));
    TParamCommand command;
    THookCounter hooks;
    // GetValue returns what the parameter holds once the hook has run. With both flags set, the 40
    // stored below becomes 900; in the other three combinations the hook is not called and 40
    // comes back.
    hooks.on_use = [](TBaseModPar* p) { static_cast<TModParamInt*>(p)->SetParamValue(900); };
    command.FDelay->SetParamValue(40);
    command.FDelay->FDispatchValues = c.dispatch;
    command.FDelay->FUseExternalValue = c.use_external;
    EXPECT_EQ(command.FDelay->GetValue(), c.asked ? 900 : 40);
    EXPECT_EQ(hooks.use, c.asked ? 1 : 0);
    if (c.asked) {
      EXPECT_EQ(hooks.last_type, PT_DELAY);
    }
    // The hook's raw write is no change the command hears of.
    EXPECT_EQ(command.modified, 0);
    EXPECT_EQ(hooks.send, 0);
  }
}

TEST(ParamValue, TheCorrectionComesBeforeTheExternalValue) {
  THookCounter hooks;
  TModParamHFirePulse p("Impulse", nullptr, PT_HPULSE);
  p.FUseExternalValue = true;
  p.SetParamValue(static_cast<THFirePulse>(200));
  // Starts as a value that differs from the expected one, so the final check fails if the hook
  // never ran.
  THFirePulse seen = _4_0uS;
  // Reads the stored field directly to see what the parameter held when the hook was called. The
  // raw 200 has already turned into _1_5uS by then, so outside code is handed a real member.
  hooks.on_use = [&](TBaseModPar* q) { seen = static_cast<TModParamHFirePulse*>(q)->FValue; };
  EXPECT_EQ(p.GetValue(), _1_5uS);
  EXPECT_EQ(seen, _1_5uS);
}

TEST(ParamHooks, AnInstallerPutsBackWhatItFound) {
  // The hooks are global, so this requires that no earlier test in the process left one behind.
  // Without that starting point the empty check at the end would say nothing about the installer.
  ASSERT_FALSE(OnParamUseExternalValue);
  ASSERT_FALSE(OnParamSendToExternal);
  {
    THookCounter outer;
    {
      // Installing a second pair replaces the first instead of chaining to it, which is why
      // outer.send stays 0 in here. Leaving the block brings the outer pair back, so installers
      // have to end in reverse order of their creation.
      THookCounter inner;
      TModParamBool p;
      p.SetValue(true);
      EXPECT_EQ(inner.send, 1);
      EXPECT_EQ(outer.send, 0);
    }
    TModParamBool p;
    p.SetValue(true);
    EXPECT_EQ(outer.send, 1);
  }
  EXPECT_FALSE(OnParamUseExternalValue);
  EXPECT_FALSE(OnParamSendToExternal);
}

TEST(ParamHooks, TypeNamesKeepTheirPositionsAndSpelling) {
  const std::vector<std::pair<TParamType, const char*>> cases = {
      {PT_NONE, "PT_NONE"},
      {PT_DELAY, "PT_DELAY"},
      {PT_ZUMOTONOFF, "PT_ZUMOTONOFF"},
      {PT_ZUV_LAMP_CURENT, "PT_ZUV_LAMP_CURENT"},
      {PR_WAITCONF_DISPLAYCOM, "PR_WAITCONF_DISPLAYCOM"},
      {PR_WAITCONF_DISPLAYCOMEX, "PR_WAITCONF_DISPLAYCOMEX"},
      {PR_GET_FTDISERNO, "PR_GET_FTDISERNO"},
      {PT_ENABLECHECKDOOR, "PT_ENABLECHECKDOOR"},
  };
  // Matched to the names above by index, so both lists must be edited together. These numbers are
  // what a record stores as the parameter type; inserting a kind in the middle would change the
  // meaning of existing script files.
  const std::vector<int32_t> positions = {0, 22, 76, 94, 140, 141, 145, 162};
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(static_cast<int32_t>(cases[i].first), positions[i]);
    EXPECT_EQ(ParamTypeName(cases[i].first), cases[i].second);
  }
  // Numbers outside the list still get a text, namely their own decimal form. 163 is the first one
  // past the last kind, 162.
  EXPECT_EQ(ParamTypeName(static_cast<TParamType>(163)), "163");
  EXPECT_EQ(ParamTypeName(static_cast<TParamType>(-4)), "-4");
}

// The script text form reads type names without regard to case, so two names may not differ
// in case alone; ParamTypeName must give each kind the name in its row.
TEST(ParamHooks, TheTypeListNumbersEveryKindInOrderUnderItsOwnName) {
  struct TRow {
    std::string name;
    TParamType type;
    int32_t value;
  };
  // LUMET_PARAM_TYPES applies the given macro to each kind in the list, and #name turns the
  // identifier into its text. The rows therefore follow the list itself, and a new kind is covered
  // without editing this table.
  const std::vector<TRow> rows = {
#define LUMET_TEST_TYPE_ROW(name, value) {#name, name, value},
      LUMET_PARAM_TYPES(LUMET_TEST_TYPE_ROW)
#undef LUMET_TEST_TYPE_ROW
  };
  EXPECT_EQ(PARAMTYPECOUNT, 163);
  ASSERT_EQ(rows.size(), static_cast<size_t>(PARAMTYPECOUNT));
  std::set<std::string> folded;
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(rows[i].value, static_cast<int32_t>(i));
    EXPECT_EQ(ParamTypeName(rows[i].type), rows[i].name);
    // insert reports false when the lower-cased name is already in the set, so two kinds that
    // differ in case alone fail here, on the later of the two.
    EXPECT_TRUE(folded.insert(LowerCaseAscii(rows[i].name)).second);
  }
}

// ---------------------------------------------------------------------------------------------
// Parameter slots of a command record

TEST(ParamCommandSlot, OnlyAParameterOfTheCommandIsWritten) {
  TParamCommand command;
  TParamCommand other;
  TObjectStream s(test::EngineRegistry());
  StoreCommandParam(s, &command, command.FDelay);  // own: present
  StoreCommandParam(s, &command, other.FDelay);    // another command's: absent
  StoreCommandParam(s, &command, nullptr);         // none: absent
  // The stream holds 01 and the record for the command's own parameter, followed by a single 00
  // for each of the two others. Ownership is judged by the parameter's FCommand, so a foreign
  // pointer is written just like a null one.
  EXPECT_EQ(ToHex(s.Bytes()), ToHex(Concat(Concat({0x01}, Record(*command.FDelay)), {0, 0})));
}

TEST(ParamCommandSlot, AnAbsentParameterKeepsTheOneTheConstructorMade) {
  // The counter is shared by the whole process, so it is reset before the first fixture exists;
  // otherwise the absolute counts below would depend on earlier tests.
  TCountedInt::Live = 0;
  {
    TParamCommand command;
    TModParamInt* made = command.FDelay;
    // The FF after the presence byte is a sentinel: a 00 must consume exactly one byte, leaving
    // the position at 1 and the next field untouched.
    TObjectStream s(FromHex("00 FF"), test::EngineRegistry());
    LoadCommandParam(s, &command, command.FDelay);
    EXPECT_EQ(s.GetPosition(), 1);
    ASSERT_EQ(command.FDelay, made);
    EXPECT_EQ(command.FDelay->FCommand, &command);
    // And it works: a new value reaches the command.
    command.FDelay->SetValue(300);
    EXPECT_EQ(command.FDelay->GetValue(), 300);
    EXPECT_EQ(command.modified, 1);
  }
  EXPECT_EQ(TCountedInt::Live, 0);
}

TEST(ParamCommandSlot, AStoredParameterReplacesAndFreesTheConstructorsOne) {
  TCountedInt::Live = 0;
  TParamCommand writer;
  writer.FDelay->SetParamValue(100);
  writer.FDelay->FTag = 12;
  TObjectStream s(test::EngineRegistry());
  StoreCommandParam(s, &writer, writer.FDelay);
  // The stream was just written and stands at its end. It has to be rewound before the same bytes
  // can be read.
  s.SetPosition(0);
  {
    TParamCommand reader;
    ASSERT_EQ(TCountedInt::Live, 2);
    LoadCommandParam(s, &reader, reader.FDelay);
    EXPECT_EQ(TCountedInt::Live, 1);  // the reader's own was freed, the writer's lives
    EXPECT_EQ(reader.FDelay->FCommand, &reader);
    EXPECT_EQ(reader.FDelay->GetValue(), 100);
    EXPECT_EQ(reader.FDelay->FTag, 12);
    EXPECT_EQ(reader.FDelay->FUnits, "mSec");
    reader.FDelay->SetValue(5);
    EXPECT_EQ(reader.modified, 1);
    EXPECT_EQ(reader.last_modified, reader.FDelay);
    EXPECT_EQ(writer.modified, 0);
  }
  // The reader's destructor has freed the loaded parameter, but that one is a plain TModParamInt
  // and was not counted. The remaining 1 is the writer's own.
  EXPECT_EQ(TCountedInt::Live, 1);
}

TEST(ParamCommandSlot, AParameterOfAnotherCommandIsReplacedButNotFreed) {
  TParamCommand owner;
  TParamCommand reader;
  TModParamInt* borrowed = owner.FDelay;
  TModParamInt* slot = borrowed;
  TObjectStream s(Concat({0x01}, FromHex(kExampleDelayParam)), test::EngineRegistry());
  // The slot points at a parameter whose FCommand is the owner, not the reader. Freeing it on
  // replacement would leave the owner with a dangling pointer, so the slot is redirected and the
  // borrowed parameter is left alone.
  LoadCommandParam(s, &reader, slot);
  ASSERT_NE(slot, borrowed);
  EXPECT_EQ(slot->FCommand, &reader);
  EXPECT_EQ(borrowed->FCommand, &owner);  // still alive and owned
  // The slot is a local variable, so the reader's destructor, which removes its own FDelay, would
  // not free this one. RemoveParam frees it and sets the pointer to null.
  reader.RemoveParam(slot);
  EXPECT_EQ(slot, nullptr);
}

TEST(ParamCommandSlot, AFailedReadLeavesTheParameterInPlace) {
  const std::vector<uint8_t> example = FromHex(kExampleDelayParam);
  TModParamString text("Remark", nullptr, PT_REMARK);
  const std::vector<std::vector<uint8_t>> damaged = {
      Concat({0x01}, Record(text)),  // a string where an integer belongs
      Concat({0x01}, std::vector<uint8_t>(example.begin(), example.end() - 2)),  // cut short
      {0x01, 0x39, 0x30},  // unregistered code 12345
      {},                  // no presence byte at all
  };
  for (size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(i);
    TParamCommand command;
    TModParamInt* made = command.FDelay;
    TObjectStream s(damaged[i], test::EngineRegistry());
    // The new parameter has to be read completely and its class checked before the old one is
    // given up. If the old one were freed first, a throw would leave FDelay dangling and the
    // destructor would free it a second time.
    EXPECT_THROW(LoadCommandParam(s, &command, command.FDelay), EObjectStream);
    EXPECT_EQ(command.FDelay, made);
  }
}

// A delay family as a script file holds it: the command record, then its one parameter slot.
class TExampleDelay : public TBaseCommand {
  LUMET_CLASS(TExampleDelay)
 public:
  TExampleDelay() : TBaseCommand("F_Delay") {
    FCommandID = '-';
    FSubComID = '-';
    FDestination = 'M';
    FDelay = new TModParamInt("mSec", this, PT_DELAY);
    FOnCommandModified = [this](TBaseCommand*) { ++modified; };
  }
  ~TExampleDelay() override { RemoveParam(FDelay); }
  void Load(TObjectStream& s) override {
    // The order has to mirror Store: the command fields come first, then the parameter slot.
    // FDelay already points to the constructor's parameter at this moment, and LoadCommandParam
    // either keeps it or replaces it.
    TBaseCommand::Load(s);
    LoadCommandParam(s, this, FDelay);
  }
  void Store(TObjectStream& s) const override {
    TBaseCommand::Store(s);
    StoreCommandParam(s, this, FDelay);
  }
  TModParamInt* FDelay = nullptr;
  int modified = 0;
};

const TClassInfo& TExampleDelay::StaticClass() {
  // The code 14943 is 0x3A5F, written low byte first as 5F 3A, which is how the command in the
  // example script starts. The registry uses it to find this factory while loading.
  static const TClassInfo info("TExampleDelay", &TBaseCommand::StaticClass(), 14943,
                               TClassInfo::FactoryFor<TExampleDelay>());
  return info;
}

// Only the classes that script names, with the delay family under its code.
const TTypeRegistry& ExampleRegistry() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for every stream that uses it.
  static const TTypeRegistry registry = [] {
    TTypeRegistry r;
    r.RegisterNewObject<TCollection>();
    r.RegisterNewObject<TCommScript>();
    r.RegisterNewObject<TModParamInt>();
    r.RegisterNewObject<TExampleDelay>();
    return r;
  }();
  return registry;
}

// The one-command host script: an "F_Delay" of 100 ms on driver 1 (79 bytes).
const std::string kExampleScriptHead =
    "70 39 01 00 00 00 64 00 00 00 10 00 "
    "5F 3A 64 00 00 00 07 00 46 5F 44 65 6C 61 79 00 2D 2D 4D 32 00 00 00 B8 0B 00 00 "
    "01 00 00 00 00 00 00 01 ";

TEST(ParamCommandSlot, TheExampleScriptReadsAndWritesItsDelay) {
  // The head takes 47 bytes and ends just before the presence byte; with that byte and the 31-byte
  // parameter record this makes 79. Other tests can complete the same head with a different slot.
  const std::vector<uint8_t> bytes = FromHex(kExampleScriptHead + "01 " + kExampleDelayParam);
  ASSERT_EQ(bytes.size(), 79u);
  TObjectStream in(bytes, ExampleRegistry());
  std::unique_ptr<TCommScript> script = in.Get<TCommScript>();
  ASSERT_EQ(script->Count(), 1);
  auto* delay = dynamic_cast<TExampleDelay*>(script->Command(0));
  ASSERT_NE(delay, nullptr);
  ASSERT_NE(delay->FDelay, nullptr);
  EXPECT_EQ(delay->FDelay->FCommand, delay);
  EXPECT_EQ(delay->FDelay->GetValue(), 100);
  EXPECT_EQ(delay->FDelay->FUnits, "mSec");

  TObjectStream out(ExampleRegistry());
  out.Put(*script);
  EXPECT_EQ(ToHex(out.Bytes()), ToHex(bytes));
}

TEST(ParamCommandSlot, AScriptWithoutTheDelayKeepsAWorkingOne) {
  // The same script with the presence byte 0 and no parameter after it.
  const std::vector<uint8_t> bytes = FromHex(kExampleScriptHead + "00");
  TObjectStream in(bytes, ExampleRegistry());
  std::unique_ptr<TCommScript> script = in.Get<TCommScript>();
  EXPECT_EQ(in.Remaining(), 0);
  auto* delay = dynamic_cast<TExampleDelay*>(script->Command(0));
  ASSERT_NE(delay, nullptr);
  ASSERT_NE(delay->FDelay, nullptr);
  EXPECT_EQ(delay->FDelay->FCommand, delay);
  EXPECT_EQ(delay->FDelay->FUnits, "mSec");
  delay->FDelay->SetValue(250);
  EXPECT_EQ(delay->FDelay->GetValue(), 250);
  EXPECT_EQ(delay->modified, 1);

  // Saved again, the command carries the parameter it kept.
  TObjectStream out(ExampleRegistry());
  // The file had presence byte 0, but the constructor's parameter belongs to the command, so it is
  // now written with presence byte 1. Reading it again therefore gives the edited 250 rather than
  // a newly made default.
  out.Put(*script);
  TObjectStream again(out.Bytes(), ExampleRegistry());
  std::unique_ptr<TCommScript> reread = again.Get<TCommScript>();
  EXPECT_EQ(static_cast<TExampleDelay*>(reread->Command(0))->FDelay->GetValue(), 250);
}

// ---------------------------------------------------------------------------------------------
// Published properties

std::vector<std::string> Names(const TBaseModPar& p) {
  std::vector<std::string> out;
  for (const TParamProperty& prop : p.GetProperties()) out.push_back(prop.Name);
  return out;
}

TEST(ParamProperty, EachClassPublishesItsFlagsAndValue) {
  const std::vector<std::string> base = {"Units", "UseExternalValue", "SendValueToExternal",
                                         "DispatchValues"};
  std::vector<std::string> with_value = base;
  with_value.push_back("Value");
  EXPECT_EQ(Names(TBaseModPar()), base);

  struct TCase {
    std::unique_ptr<TBaseModPar> p;
    TPropKind kind;
    size_t members;
  };
  std::vector<TCase> cases;
  cases.push_back({std::make_unique<TModParamFloat>(), pkFloat, 0});
  cases.push_back({std::make_unique<TModParamInt>(), pkInteger, 0});
  cases.push_back({std::make_unique<TModParamString>(), pkString, 0});
  cases.push_back({std::make_unique<TModParamBool>(), pkBoolean, 0});
  cases.push_back({std::make_unique<TModParamHFirePulse>(), pkEnumeration, 14});
  cases.push_back({std::make_unique<TModParamCompareFloat>(), pkEnumeration, 2});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.p->ClassName());
    EXPECT_EQ(Names(*c.p), with_value);
    // The property is published as "Value" but looked up as "value", so FindProperty has to ignore
    // case.
    const TParamProperty* value = c.p->FindProperty("value");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->Kind, c.kind);
    // Kinds that are not enumerations may have no name list at all, and a null list counts as 0
    // members.
    EXPECT_EQ(value->EnumNames == nullptr ? 0 : value->EnumNames->size(), c.members);
  }
  EXPECT_EQ(HFirePulseNames().front(), "_1_5uS");
  EXPECT_EQ(HFirePulseNames().back(), "_4_0uS");
  EXPECT_EQ(CompareFlagNames(), (std::vector<std::string>{"c_GreaterEq", "c_LessEq"}));
}

struct TTextCase {
  std::function<std::unique_ptr<TBaseModPar>(TBaseCommand*)> make;
  std::string text;
  bool accepted;
  std::string shown;  // the text read back when accepted
};

template <class P>
std::function<std::unique_ptr<TBaseModPar>(TBaseCommand*)> Maker() {
  // The command is passed in at creation, so the text test can attach each parameter to a fresh
  // fixture and count what SetPropertyText reports to it.
  return [](TBaseCommand* c) { return std::make_unique<P>("", c, PT_NONE); };
}

TEST(ParamProperty, ValueTextIsCheckedAndGoesThroughSetValue) {
  // The editor's rules differ by class. Numbers may have blanks around them, while a string keeps
  // its blanks. 2147483647 is the largest integer accepted and one more is refused. Enumerations
  // take member names alone, so "5" is refused here although the stored text form accepts numbers.
  const std::vector<TTextCase> cases = {
      {Maker<TModParamFloat>(), "2.5", true, "2.5"},
      {Maker<TModParamFloat>(), " -0.125 ", true, "-0.125"},
      {Maker<TModParamFloat>(), "1e3", true, "1000"},
      {Maker<TModParamFloat>(), "1,5", false, ""},
      {Maker<TModParamFloat>(), "abc", false, ""},
      {Maker<TModParamFloat>(), "", false, ""},
      {Maker<TModParamInt>(), "-42", true, "-42"},
      {Maker<TModParamInt>(), "2147483647", true, "2147483647"},
      {Maker<TModParamInt>(), "2147483648", false, ""},
      {Maker<TModParamInt>(), "12x", false, ""},
      {Maker<TModParamInt>(), "1.5", false, ""},
      {Maker<TModParamString>(), " two words ", true, " two words "},
      {Maker<TModParamString>(), "", true, ""},
      {Maker<TModParamBool>(), "true", true, "True"},
      {Maker<TModParamBool>(), "False", true, "False"},
      {Maker<TModParamBool>(), "1", true, "True"},
      {Maker<TModParamBool>(), "yes", false, ""},
      {Maker<TModParamHFirePulse>(), "_2_0uS", true, "_2_0uS"},
      {Maker<TModParamHFirePulse>(), "_4_0uS", true, "_4_0uS"},
      {Maker<TModParamHFirePulse>(), "_3_0uS", false, ""},
      {Maker<TModParamHFirePulse>(), "5", false, ""},
      {Maker<TModParamCompareFloat>(), "c_LessEq", true, "c_LessEq"},
      {Maker<TModParamCompareFloat>(), "c_Less", false, ""},
  };
  for (const TTextCase& c : cases) {
    TParamCommand command;
    std::unique_ptr<TBaseModPar> p = c.make(&command);
    SCOPED_TRACE(std::string(p->ClassName()) + " '" + c.text + "'");
    std::string before;
    ASSERT_TRUE(p->GetPropertyText("Value", before));
    EXPECT_EQ(p->SetPropertyText("Value", c.text), c.accepted);
    std::string after;
    ASSERT_TRUE(p->GetPropertyText("Value", after));
    // An accepted text is shown in its canonical form, so "1e3" reads back as "1000" and "1" as
    // "True". A refused one must leave the earlier text and, as the next check shows, send no
    // notification.
    EXPECT_EQ(after, c.accepted ? c.shown : before);
    EXPECT_EQ(command.modified, c.accepted ? 1 : 0);
  }
}

TEST(ParamProperty, FlagsAndUnitsAreEditedWithoutNotification) {
  TParamCommand command;
  THookCounter hooks;
  TModParamInt& p = *command.FDelay;
  EXPECT_TRUE(p.SetPropertyText("Units", "Sec"));
  EXPECT_TRUE(p.SetPropertyText("UseExternalValue", "True"));
  EXPECT_TRUE(p.SetPropertyText("SendValueToExternal", "true"));
  EXPECT_TRUE(p.SetPropertyText("DispatchValues", "False"));
  // Refusals come back as false rather than as exceptions, for a text that is no boolean and for a
  // property name that does not exist. DispatchValues keeps the False set just before.
  EXPECT_FALSE(p.SetPropertyText("DispatchValues", "maybe"));
  EXPECT_FALSE(p.SetPropertyText("Colour", "red"));
  EXPECT_EQ(p.FUnits, "Sec");
  EXPECT_TRUE(p.FUseExternalValue);
  EXPECT_TRUE(p.FSendValueToExternal);
  EXPECT_FALSE(p.FDispatchValues);
  std::string text;
  EXPECT_TRUE(p.GetPropertyText("DispatchValues", text));
  EXPECT_EQ(text, "False");
  EXPECT_FALSE(p.GetPropertyText("Colour", text));
  EXPECT_EQ(command.modified, 0);
  EXPECT_EQ(hooks.send, 0);
}

TEST(ParamProperty, TheShownValueIsTheReadValue) {
  THookCounter hooks;
  TModParamHFirePulse pulse;
  // The stored number has no member name, so showing it depends on the read going through
  // GetValue, which corrects it first. GetParamValueText, by contrast, would give "200".
  pulse.SetParamValue(static_cast<THFirePulse>(200));
  std::string text;
  ASSERT_TRUE(pulse.GetPropertyText("Value", text));
  EXPECT_EQ(text, "_1_5uS");

  TModParamFloat temp("degrees", nullptr, PT_HEADTEMP);
  temp.FUseExternalValue = true;
  hooks.on_use = [](TBaseModPar* p) { static_cast<TModParamFloat*>(p)->SetParamValue(41.5f); };
  ASSERT_TRUE(temp.GetPropertyText("Value", text));
  EXPECT_EQ(text, "41.5");
  // One display asks the outside world exactly once. A second GetValue inside the property read
  // would show up here as 2.
  EXPECT_EQ(hooks.use, 1);
}

// ---------------------------------------------------------------------------------------------
// The stored value's canonical text

template <class P>
std::function<std::unique_ptr<TBaseModPar>()> Holding(typename P::TValue value) {
  return [value] {
    auto p = std::make_unique<P>("", nullptr, PT_NONE);
    // Uses the raw write, so numbers that are no member stay as given and reach the text functions
    // uncorrected.
    p->SetParamValue(value);
    return std::unique_ptr<TBaseModPar>(std::move(p));
  };
}

float FloatOfBits(uint32_t bits) {
  float f = 0;
  // Copies the bit pattern instead of converting the number: 0x00000001 becomes the smallest
  // positive float, not 1.0. This also allows NaNs with a chosen payload, which a plain literal
  // cannot express.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

TEST(ParamStoredText, EveryStoredValueIsWrittenSoThatItReadsBackTheSame) {
  struct TCase {
    std::function<std::unique_ptr<TBaseModPar>()> make;
    std::string text;
    const char* kind;
  };
  // Floats use a short decimal that parses back to the same bits, such as "0.1". A NaN has no
  // decimal form that keeps its payload, so it is written as "bits:" and its eight hex digits;
  // 7FC00123 would otherwise lose the 123.
  const std::vector<TCase> cases = {
      {Holding<TModParamFloat>(0.1f), "0.1", "number"},
      {Holding<TModParamFloat>(-0.0f), "-0", "number"},
      {Holding<TModParamFloat>(FloatOfBits(0x00000001)), "1e-45", "number"},
      {Holding<TModParamFloat>(FloatOfBits(0x7FC00123)), "bits:7FC00123", "number"},
      {Holding<TModParamFloat>(FloatOfBits(0xFF800001)), "bits:FF800001", "number"},
      {Holding<TModParamInt>(std::numeric_limits<int32_t>::min()), "-2147483648",
       "32-bit signed number"},
      {Holding<TModParamString>(" a=\"b\"\n\xFF"), " a=\"b\"\n\xFF", "text"},
      {Holding<TModParamBool>(true), "True", "True or False"},
      {Holding<TModParamBool>(false), "False", "True or False"},
      {Holding<TModParamHFirePulse>(_4_0uS), "_4_0uS", "fire pulse"},
      // Values that are no member keep their number: the text form stores what it reads.
      {Holding<TModParamHFirePulse>(static_cast<THFirePulse>(200)), "200", "fire pulse"},
      {Holding<TModParamCompareFloat>(c_LessEq), "c_LessEq", "compare flag"},
      {Holding<TModParamCompareFloat>(static_cast<TCompareFlag>(-7)), "-7", "compare flag"},
  };
  for (const TCase& c : cases) {
    const std::unique_ptr<TBaseModPar> p = c.make();
    SCOPED_TRACE(std::string(p->ClassName()) + " " + c.text);
    EXPECT_EQ(p->GetParamValueText(), c.text);
    EXPECT_STREQ(p->ValueKindName(), c.kind);
    // Another value first, so that only the text can give the stored one back.
    std::unique_ptr<TBaseModPar> back = CloneObjectAs(*p, test::EngineRegistry());
    // "0" is a text that every kind accepts: a number, a string of one character, False, or the
    // enumeration number 0.
    ASSERT_EQ(back->SetParamValueText("0"), ptAccepted);
    EXPECT_EQ(back->SetParamValueText(c.text), ptAccepted);
    // Compares record bytes rather than values. A NaN is not equal even to itself, and -0 equals
    // 0, so a comparison of floats would fail for the first and miss a lost sign in the second.
    EXPECT_EQ(ToHex(Record(*back)), ToHex(Record(*p)));
  }
}

TEST(ParamStoredText, ATextThatIsNoValueOfTheKindIsRefusedAndChangesNothing) {
  struct TCase {
    std::function<std::unique_ptr<TBaseModPar>()> make;
    std::string text;
    TParamTextFault fault;
    std::string stored;  // the value's text afterwards
  };
  // This form is stricter than the editor for numbers, refusing blanks and "+1", but wider for
  // enumerations, where "-1" is accepted and kept. Names and the "bits:" prefix ignore case;
  // "BITS:3f800000" is the pattern of 1.0. A string may hold exactly MAXSTRLONG characters, and
  // one more gives ptTooLong instead of ptNotAValue.
  const std::vector<TCase> cases = {
      {Holding<TModParamFloat>(3), "2.5", ptAccepted, "2.5"},
      {Holding<TModParamFloat>(3), "BITS:3f800000", ptAccepted, "1"},
      {Holding<TModParamFloat>(3), " 2.5", ptNotAValue, "3"},  // no blanks, unlike the editor
      {Holding<TModParamFloat>(3), "bits:3F80000", ptNotAValue, "3"},
      {Holding<TModParamFloat>(3), "bits:3F80000G", ptNotAValue, "3"},
      {Holding<TModParamFloat>(3), "1,5", ptNotAValue, "3"},
      {Holding<TModParamFloat>(3), "", ptNotAValue, "3"},
      {Holding<TModParamInt>(3), "2147483647", ptAccepted, "2147483647"},
      {Holding<TModParamInt>(3), "2147483648", ptNotAValue, "3"},
      {Holding<TModParamInt>(3), "+1", ptNotAValue, "3"},
      {Holding<TModParamInt>(3), "1.0", ptNotAValue, "3"},
      {Holding<TModParamString>("x"), "", ptAccepted, ""},
      {Holding<TModParamString>("x"), std::string(MAXSTRLONG, 'a'), ptAccepted,
       std::string(MAXSTRLONG, 'a')},
      {Holding<TModParamString>("x"), std::string(MAXSTRLONG + 1, 'a'), ptTooLong, "x"},
      {Holding<TModParamBool>(false), "true", ptAccepted, "True"},
      {Holding<TModParamBool>(true), "0", ptAccepted, "False"},
      {Holding<TModParamBool>(false), "yes", ptNotAValue, "False"},
      {Holding<TModParamBool>(false), "2", ptNotAValue, "False"},
      {Holding<TModParamHFirePulse>(_1_5uS), "_2_0us", ptAccepted, "_2_0uS"},
      {Holding<TModParamHFirePulse>(_1_5uS), "13", ptAccepted, "_4_0uS"},
      {Holding<TModParamHFirePulse>(_1_5uS), "-1", ptAccepted, "-1"},
      {Holding<TModParamHFirePulse>(_1_5uS), "_3_0uS", ptNotAValue, "_1_5uS"},
      {Holding<TModParamCompareFloat>(c_LessEq), "C_GREATEREQ", ptAccepted, "c_GreaterEq"},
      {Holding<TModParamCompareFloat>(c_LessEq), "c_Less", ptNotAValue, "c_LessEq"},
  };
  for (const TCase& c : cases) {
    const std::unique_ptr<TBaseModPar> p = c.make();
    // The trace shows at most 20 characters, since the length-limit cases would otherwise fill the
    // output with MAXSTRLONG letters.
    SCOPED_TRACE(std::string(p->ClassName()) + " '" + c.text.substr(0, 20) + "'");
    EXPECT_EQ(p->SetParamValueText(c.text), c.fault);
    EXPECT_EQ(p->GetParamValueText(), c.stored);
  }
}

TEST(ParamStoredText, TheBaseHoldsNoValue) {
  TBaseModPar p("mSec", nullptr, PT_DELAY);
  // "No value" is nullopt rather than an empty text, because an empty text is a legitimate stored
  // value of TModParamString.
  EXPECT_EQ(p.GetParamValueText(), std::nullopt);
  EXPECT_EQ(p.SetParamValueText("1"), ptNoValue);
  EXPECT_STREQ(p.ValueKindName(), "");
}

// The text form copies stored values: a read neither corrects a value nor asks the outside
// world, and a write tells neither the hook nor the command.
TEST(ParamStoredText, NeitherHooksNorCorrectionNorTheCommandAreInvolved) {
  std::vector<std::string> trace;
  TParamCommand command(&trace);
  THookCounter hooks;
  hooks.trace = &trace;
  // A trap: if reading the text asked the outside world, the stored 200 would turn into _2_7uS and
  // the checks below would fail. FUseExternalValue is set and dispatch is on by default, so
  // GetValue would indeed ask.
  hooks.on_use = [](TBaseModPar* p) { static_cast<TModParamHFirePulse*>(p)->SetParamValue(_2_7uS); };
  TModParamHFirePulse pulse("Impulse", &command, PT_HPULSE);
  pulse.FUseExternalValue = true;
  pulse.SetParamValue(static_cast<THFirePulse>(200));

  EXPECT_EQ(pulse.GetParamValueText(), "200");
  EXPECT_EQ(pulse.GetParamValue(), 200);
  EXPECT_EQ(pulse.SetParamValueText("_2_0uS"), ptAccepted);
  EXPECT_EQ(pulse.GetParamValue(), _2_0uS);
  EXPECT_EQ(hooks.use, 0);
  EXPECT_EQ(hooks.send, 0);
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(command.modified, 0);
}

}  // namespace
}  // namespace lumet::test
