// The text form of scripts over the engine's own classes: the file format's 79-byte example
// both ways, escaping, nesting, the header, and the errors with their file and line. Every
// class of the whole program goes through it in the program's tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/comm_script.h"
#include "engine/declared_param.h"
#include "engine/engine_classes.h"
#include "engine/flow_control.h"
#include "engine/mod_param.h"
#include "engine/object_stream.h"
#include "engine/script_text.h"
#include "engine/sub_script.h"
#include "engine/type_registry.h"
#include "platform/text.h"
#include "engine_registry.h"
#include "script_vectors.h"
#include "test_support.h"

namespace lumet::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::string_literals;

// Tests that add command or parameter classes build a TTypeRegistry of their own; the reference
// here is const, so they cannot register into this one.
const TTypeRegistry& Reg() { return test::EngineRegistry(); }

// Streams the object whole, starting with its two-byte class code, which is what makes the result
// comparable with the output of CompileScriptText. Comparing bytes catches fields that a check of
// a few members would miss.
std::string Binary(const TStreamableObject& o, const TTypeRegistry& r = Reg()) {
  TObjectStream s(r);
  s.Put(o);
  return s.Data();
}

// Values equal to the defaults of the common command fields and of items such as Units or Type
// stay out of the line. A parameter's own value is written even when it is the default, so
// TCom_Delay still shows Delay=100.
TEST(ScriptTextRoundTrip, DefaultObjectsWriteOnlyTheirClassAndParameterValues) {
  // A default command has nothing to say beyond its class and its parameters' values.
  const std::vector<std::pair<std::unique_ptr<TBaseCommand>, std::string>> cases = [] {
    // Filled by emplace_back inside a lambda because an initializer list can only be copied from,
    // and unique_ptr cannot be copied.
    std::vector<std::pair<std::unique_ptr<TBaseCommand>, std::string>> v;
    v.emplace_back(std::make_unique<TCom_Prn_Do>(), "TCom_Prn_Do");
    v.emplace_back(std::make_unique<TCom_Do>(), "TCom_Do");
    v.emplace_back(std::make_unique<TCom_Repeat>(), "TCom_Repeat Repetitions=1");
    v.emplace_back(std::make_unique<TCom_Prn_Delay>(), "TCom_Prn_Delay Delay=100");
    v.emplace_back(std::make_unique<TCom_Delay>(), "TCom_Delay Delay=100");
    v.emplace_back(std::make_unique<TCom_Prn_Remark>(), "TCom_Prn_Remark Remark=\"\"");
    v.emplace_back(std::make_unique<TCom_ExecScript>(), "TCom_ExecScript ScriptName=\"\"");
    v.emplace_back(std::make_unique<TCom_Script>(), "TCom_Script");
    return v;
  }();
  for (const auto& [command, line] : cases) {
    TCommScript script;
    // The cases are const and keep their commands, so each script gets a clone; release() gives up
    // the pointer because Insert takes a raw one.
    script.Insert(CloneObjectAs(*command, Reg()).release());
    EXPECT_EQ(ExportScriptText(script, Reg()), "LumetScript 1 Capacity=100\n" + line + "\n");
  }
}

TEST(ScriptTextRoundTrip, ValuesAreWrittenReadablyAndEscapedWhereNeeded) {
  TCommScript script;
  auto* remark = new TCom_Prn_Remark();
  // One value covers each way a byte can be written: quotes and the newline get short escapes, the
  // spaces and the equals sign force quoting, the two-byte UTF-8 letters C3 A9 stay as they are,
  // and the lone FF, which is not valid UTF-8, becomes \xFF. The s suffix makes the literal a
  // std::string.
  remark->FRemark->FValue = "say \"hi\" = \xC3\xA9t\xC3\xA9\n\xFF"s;
  script.Insert(remark);
  auto* call = new TCom_Script("F_Script", nullptr, nullptr, "Park");
  // A common field set away from its default is written ahead of the fields the class adds, hence
  // PackDrvTag=1 before FileName=Park. Park needs no quotes because it holds no special character.
  call->FPackDrvTag = 1;
  script.Insert(call);
  auto* delay = new TCom_Delay();
  // Units and Type now differ from the constructor's values, so they appear as dotted items after
  // the value. The type is written by its name, PT_NONE, not by number.
  delay->FDelay->FValue = -5;
  delay->FDelay->FUnits = "ms";
  delay->FDelay->FParamType = PT_NONE;
  script.Insert(delay);
  EXPECT_EQ(ExportScriptText(script, Reg()),
            "LumetScript 1 Capacity=100\n"
            "TCom_Prn_Remark Remark=\"say \\\"hi\\\" = \xC3\xA9t\xC3\xA9\\n\\xFF\"\n"
            "TCom_Script PackDrvTag=1 FileName=Park\n"
            "TCom_Delay Delay=-5 Delay.Units=ms Delay.Type=PT_NONE\n");
}

TEST(ScriptTextGolden, DelayExampleDecompilesAndCompilesBackToTheSame79Bytes) {
  const std::string golden = HexBytes(kDelayScriptHex);
  ASSERT_EQ(golden.size(), 79u);
  // The text and the bytes must determine each other: the golden bytes give one exact text, and
  // that text must give the same bytes again.
  const std::string text = DecompileScriptFile(golden, Reg(), "Wait.2.scc");
  EXPECT_EQ(text, "LumetScript 1 Capacity=100\nTCom_Prn_Delay PackDrvTag=1 Delay=100\n");
  // The second text leaves out Capacity and still has to match, so a short script without that
  // header field gets the capacity of 100. The number 14943 is 0x3A5F, the class code of
  // TCom_Prn_Delay, and stands where a class name would.
  EXPECT_EQ(ToHex(CompileScriptText(text, Reg(), "Wait.2.txt")), ToHex(golden));
  // The same command named by its type code.
  EXPECT_EQ(ToHex(CompileScriptText("LumetScript 1\n14943 PackDrvTag=1 Delay=100\n", Reg())),
            ToHex(golden));
}

TEST(ScriptTextGolden, SharedDisplayNamesStayApartByClass) {
  // "F_Delay" of the machine family has its own code; naming the class keeps it.
  const std::unique_ptr<TCommScript> s =
      ImportScriptText("LumetScript 1\nTCom_Delay\n14943\nTCom_Prn_Remark\nTCom_Remark\n", Reg());
  // An ASSERT, because the lines below index the four commands and must not run on a shorter
  // script.
  ASSERT_EQ(s->Count(), 4);
  EXPECT_STREQ(s->Command(0)->ClassName(), "TCom_Delay");
  EXPECT_STREQ(s->Command(1)->ClassName(), "TCom_Prn_Delay");
  EXPECT_STREQ(s->Command(2)->ClassName(), "TCom_Prn_Remark");
  EXPECT_STREQ(s->Command(3)->ClassName(), "TCom_Remark");
  // Both display names are equal, so a lookup by FName could not tell these two commands apart;
  // only the class name or the code can.
  EXPECT_EQ(s->Command(0)->FName, s->Command(1)->FName);
}

// Each open repeat adds two spaces to the lines inside it, and an end command steps back before
// its own line is written, so it lines up with its opener. With two repeats open, the delay gets
// four spaces.
TEST(ScriptTextFormat, NestingIsShownByIndentationAndIgnoredOnImport) {
  TCommScript script;
  script.Insert(new TCom_Repeat());
  script.Insert(new TCom_Repeat());
  script.Insert(new TCom_Delay());
  script.Insert(new TCom_RepeatEnd());
  script.Insert(new TCom_RepeatEnd());
  const std::string text = ExportScriptText(script, Reg());
  EXPECT_EQ(text,
            "LumetScript 1 Capacity=100\n"
            "TCom_Repeat Repetitions=1\n"
            "  TCom_Repeat Repetitions=1\n"
            "    TCom_Delay Delay=100\n"
            "  TCom_RepeatEnd\n"
            "TCom_RepeatEnd\n");
  // The script itself is not re-indented by exporting it.
  EXPECT_EQ(script.Command(2)->FIndentation, "");
  // Everything the importer has to ignore is mixed here: CRLF and LF endings, a comment and a
  // blank line before the header, tabs and misleading indentation, a double space between words,
  // an indented comment and a last line without a newline. TCom_Delay has no value, so it keeps
  // the constructor's 100.
  const std::string flat =
      "# comment\r\n\r\nLumetScript 1\r\n\t\t\tTCom_Repeat Repetitions=1\r\nTCom_Repeat  "
      "Repetitions=1\r\n TCom_Delay\r\n   # indented comment\nTCom_RepeatEnd\nTCom_RepeatEnd";
  // Equal bytes show that neither the layout of the text nor its indentation leaves a trace in the
  // stored script.
  EXPECT_EQ(ToHex(Binary(*ImportScriptText(flat, Reg()))), ToHex(Binary(script)));
}

// Capacity is part of the stored record, so two scripts with the same commands still differ in
// bytes when their capacities differ.
TEST(ScriptTextFormat, CapacityComesFromTheHeaderOrFromGrowingTheScript) {
  TCommScript grown;
  for (int i = 0; i < 150; ++i) grown.Insert(new TCom_Prn_Do());
  // The rest of the test relies on spare room: the 150 commands have outgrown the initial 100, and
  // the capacity must differ from the count, or a reader that confused the two would pass
  // unnoticed.
  ASSERT_GT(grown.Capacity(), 150);
  std::string body;
  for (int i = 0; i < 150; ++i) body += "TCom_Prn_Do\n";
  // Without a Capacity field the importer has to grow the script by the same steps as repeated
  // Insert calls, or the stored capacity would differ.
  EXPECT_EQ(ToHex(CompileScriptText("LumetScript 1\n" + body, Reg())), ToHex(Binary(grown)));
  const std::string text = ExportScriptText(grown, Reg());
  EXPECT_THAT(text, StartsWith("LumetScript 1 Capacity=" + std::to_string(grown.Capacity())));
  EXPECT_EQ(ToHex(CompileScriptText(text, Reg())), ToHex(Binary(grown)));
  // An explicit capacity is kept, an empty script included.
  const std::string empty = CompileScriptText("LumetScript 1 Capacity=7\n", Reg());
  // The first two bytes are the class code, 0x3970 with the low byte first, and 07 00 00 00 is the
  // capacity from the header. It is not raised to the default of 100.
  EXPECT_EQ(ToHex(empty), "70 39 00 00 00 00 07 00 00 00 10 00");
}

TEST(ScriptTextFormat, ParameterItemsAndAbsentSlotsRoundTrip) {
  // Shows the accepted spellings: a quoted unit with spaces, a negative tag, a parameter type
  // given as a bare number, and booleans as a word or as 0.
  const std::string text =
      "LumetScript 1\n"
      "TCom_Prn_Delay Delay=7 Delay.Units=\"s e c\" Delay.Tag=-3 Delay.Type=12345 "
      "Delay.UseExternalValue=True Delay.DispatchValues=0\n"
      "TCom_Prn_Remark Remark.Present=False\n";
  const std::unique_ptr<TCommScript> s = ImportScriptText(text, Reg());
  auto* delay = dynamic_cast<TCom_Prn_Delay*>(s->Command(0));
  ASSERT_NE(delay, nullptr);
  EXPECT_EQ(delay->FDelay->FValue, 7);
  EXPECT_EQ(delay->FDelay->FUnits, "s e c");
  EXPECT_EQ(delay->FDelay->FTag, -3);
  EXPECT_EQ(delay->FDelay->FParamType, 12345);
  EXPECT_TRUE(delay->FDelay->FUseExternalValue);
  // This flag is not named in the text, so it shows that an item left out keeps its default while
  // its neighbours are set.
  EXPECT_FALSE(delay->FDelay->FSendValueToExternal);
  EXPECT_FALSE(delay->FDelay->FDispatchValues);
  // An absent slot leaves the constructor's parameter, which the command then stores.
  EXPECT_NE(dynamic_cast<TCom_Prn_Remark*>(s->Command(1))->FRemark, nullptr);
  // A slot holding a string parameter refuses a float one when the record is read.
  EXPECT_THROW(ImportScriptText("LumetScript 1\nTCom_Prn_Remark Remark.Class=TModParamFloat\n", Reg()),
               EScriptText);
}

// One faulty text with the place and the words its error must carry. Message is only a fragment,
// matched anywhere in the error, so a row pins the part that matters to it.
struct TErrorCase {
  const char* Name;
  // Null stands for the text that is too long to write in the table; the loop builds it.
  const char* Text;
  int Line;
  const char* Message;
};

TEST(ScriptTextErrors, CarryTheFileAndLine) {
  // Number rows sit just outside their range: 2147483648 is one above the 32-bit maximum and 256
  // one above a byte. The row with Delay and delay shows that field names are matched without
  // regard to case. A capacity below the command count is reported on the header's line, not on
  // that of the surplus command.
  const TErrorCase cases[] = {
      {"unknown class", "LumetScript 1\n\nTCom_Nothing\n", 3, "unknown command class \"TCom_Nothing\""},
      {"unknown code", "LumetScript 1\n12345\n", 2, "unknown command class \"12345\""},
      {"not a command class", "LumetScript 1\nTModParamInt\n", 2, "unknown command class"},
      {"unknown field", "LumetScript 1\nTCom_Prn_Do\nTCom_Prn_Delay Delay=5 Speed=3\n", 3,
       "unknown field \"Speed\" for TCom_Prn_Delay"},
      {"unknown parameter item", "LumetScript 1\nTCom_Prn_Delay Delay.Colour=3\n", 2,
       "unknown field \"Delay.Colour\""},
      {"parameter of another class", "LumetScript 1\nTCom_Prn_Do Delay=5\n", 2,
       "unknown field \"Delay\" for TCom_Prn_Do"},
      {"bad integer", "LumetScript 1\nTCom_Prn_Delay Delay=5ms\n", 2,
       "bad value \"5ms\" for Delay (32-bit signed number)"},
      {"integer out of range", "LumetScript 1\nTCom_Prn_Delay Delay=2147483648\n", 2,
       "bad value \"2147483648\" for Delay"},
      {"bad boolean", "LumetScript 1\nTCom_Prn_Do Enabled=maybe\n", 2,
       "bad value \"maybe\" for Enabled (True or False)"},
      {"byte out of range", "LumetScript 1\nTCom_Prn_Do CommandID=256\n", 2,
       "bad value \"256\" for CommandID"},
      {"negative version", "LumetScript 1\nTCom_Prn_Do Version=-1\n", 2,
       "bad value \"-1\" for Version"},
      {"bad parameter type", "LumetScript 1\nTCom_Prn_Delay Delay.Type=PT_NOPE\n", 2,
       "bad value \"PT_NOPE\" for Delay.Type"},
      {"unknown parameter class", "LumetScript 1\nTCom_Prn_Delay Delay.Class=TFoo\n", 2,
       "unknown parameter class \"TFoo\""},
      {"given twice", "LumetScript 1\nTCom_Prn_Delay Delay=1 delay=2\n", 2, "given twice"},
      {"value for an absent slot", "LumetScript 1\nTCom_Prn_Delay Delay.Present=False Delay=3\n",
       2, "absent parameter"},
      {"unquoted equals", "LumetScript 1\nTCom_Prn_Remark Remark=a=b\n", 2, "must be quoted"},
      {"unterminated quote", "LumetScript 1\nTCom_Prn_Remark Remark=\"abc\n", 2,
       "unterminated quoted value"},
      {"bad escape", "LumetScript 1\nTCom_Prn_Remark Remark=\"a\\qb\"\n", 2, "unknown escape \\q"},
      {"short hex escape", "LumetScript 1\nTCom_Prn_Remark Remark=\"\\x4\"\n", 2,
       "two hexadecimal digits"},
      {"word without a value", "LumetScript 1\nTCom_Prn_Do fast\n", 2,
       "name=value expected, not \"fast\""},
      {"no header", "# only a comment\nTCom_Prn_Do\n", 2, "the first line must be"},
      {"wrong version", "LumetScript 2\n", 1, "unknown text version \"2\""},
      {"unknown header field", "LumetScript 1 Size=3\n", 1, "unknown header field \"Size\""},
      {"capacity below count", "\nLumetScript 1 Capacity=1\nTCom_Prn_Do\nTCom_Prn_Do\n", 2,
       "Capacity 1 is below the 2 commands"},
      {"string too long",
       nullptr, 2, "longer than 65535 bytes"},
  };
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The 70000 letters exceed the limit of 65535 bytes and need no quotes or escapes, so the
    // length is the only thing to refuse.
    std::string text = c.Text != nullptr
                           ? c.Text
                           : "LumetScript 1\nTCom_Prn_Remark Remark=" + std::string(70000, 'a');
    // A try block instead of EXPECT_THROW, because the fields of the exception are checked too.
    // ADD_FAILURE does not stop the test, so the remaining rows still run.
    try {
      ImportScriptText(text, Reg(), "data/Park.3.txt");
      ADD_FAILURE() << "no error";
    } catch (const EScriptText& e) {
      EXPECT_EQ(e.FFileName, "data/Park.3.txt");
      EXPECT_EQ(e.FLine, c.Line);
      // what() puts the file and line in front, as in "data/Park.3.txt:3: ", while FMessage holds
      // the words alone.
      EXPECT_THAT(e.what(), StartsWith("data/Park.3.txt:" + std::to_string(c.Line) + ": "));
      EXPECT_THAT(e.FMessage, HasSubstr(c.Message));
    }
  }
  // A text without any header names only the file.
  try {
    ImportScriptText("", Reg(), "empty.1.txt");
    ADD_FAILURE() << "no error";
  } catch (const EScriptText& e) {
    // There is no line to point at, so the line number and its colon are left out of the prefix.
    EXPECT_EQ(std::string(e.what()), "empty.1.txt: no \"LumetScript\" header line");
  }
}

// A command class of a later family whose record holds more than any layout describes.
class TUndescribedCommand : public TBaseCommand {
  LUMET_CLASS(TUndescribedCommand)
 public:
  TUndescribedCommand() : TBaseCommand("X_Undescribed") {}
  // Reads the base part first and then the extra number, in the order Store writes them. The
  // stream carries no field names, so a different order would put bytes into the wrong members.
  void Load(TObjectStream& s) override {
    TBaseCommand::Load(s);
    FExtra = s.ReadLongInt();
  }
  void Store(TObjectStream& s) const override {
    TBaseCommand::Store(s);
    // These four bytes are the ones the export error counts: the class streams them but adds
    // nothing to the layout that DescribeRecord reports.
    s.WriteLongInt(FExtra);
  }
  int32_t FExtra = 0;
};
LUMET_DEFINE_CLASS(TUndescribedCommand, TBaseCommand, 0)

// Declares a parameter under a key the command record already uses.
class TClashingCommand : public TBaseCommand {
  LUMET_CLASS(TClashingCommand)
 public:
  // The second argument is the key used in the text form, and "Name" is already taken there by the
  // command's common fields.
  TParam<TModParamString> FOther{this, "Name", "other name", PT_NONE};
};
LUMET_DEFINE_CLASS(TClashingCommand, TBaseCommand, 0)

// A value class the text form knows nothing of: a 16-bit word after the parameter record. Its
// own canonical text is all the text form needs.
class TWordParam : public TBaseModPar {
  LUMET_CLASS(TWordParam)
 public:
  using TBaseModPar::TBaseModPar;
  void Load(TObjectStream& s) override {
    TBaseModPar::Load(s);
    FWord = s.ReadWord();
  }
  void Store(TObjectStream& s) const override {
    TBaseModPar::Store(s);
    s.WriteWord(FWord);
  }
  // This text is what follows the equals sign on export, so a word of 65535 is written as
  // Steps=65535.
  std::optional<std::string> GetParamValueText() const override { return std::to_string(FWord); }
  // Parses before it assigns: 65536 does not fit uint16_t, so ptNotAValue is returned and FWord
  // keeps its old value. The importer turns that result into its "bad value" error with the line.
  TParamTextFault SetParamValueText(std::string_view text) override {
    const std::optional<uint16_t> v = ParseDecimal<uint16_t>(text);
    if (!v) return ptNotAValue;
    FWord = *v;
    return ptAccepted;
  }
  // Shown in brackets at the end of the error, as in "bad value "65536" for Steps (word)".
  const char* ValueKindName() const override { return "word"; }
  uint16_t FWord = 0;
};
LUMET_DEFINE_CLASS(TWordParam, TBaseModPar, 0)

class TWordCommand : public TBaseCommand {
  LUMET_CLASS(TWordCommand)
 public:
  TParam<TWordParam> FSteps{this, "Steps", "steps", PT_XMOTSTEP};
};
LUMET_DEFINE_CLASS(TWordCommand, TBaseCommand, 0)

TEST(ScriptTextRoundTrip, AValueClassOfALaterFamilyNeedsOnlyItsOwnText) {
  TTypeRegistry r;
  // The engine's classes go in first because the script that holds the command is itself one of
  // the streamed classes.
  RegisterEngineClasses(r);
  r.RegisterObject<TWordParam>(64003);
  r.RegisterObject<TWordCommand>(64004);
  const std::string text = "LumetScript 1 Capacity=100\nTWordCommand Steps=65535\n";
  const std::unique_ptr<TCommScript> s = ImportScriptText(text, r);
  auto* command = dynamic_cast<TWordCommand*>(s->Command(0));
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->FSteps->FWord, 65535);
  // The import text already has the exact form the exporter uses, with the capacity given and no
  // default items, so it can be compared as it is.
  EXPECT_EQ(ExportScriptText(*s, r), text);
  try {
    ImportScriptText("LumetScript 1\nTWordCommand Steps=65536\n", r);
    ADD_FAILURE() << "no error";
  } catch (const EScriptText& e) {
    EXPECT_EQ(e.FMessage, "bad value \"65536\" for Steps (word)");
  }
}

TEST(ScriptTextErrors, ExportRefusesARecordItsLayoutDoesNotDescribe) {
  TTypeRegistry r;
  RegisterEngineClasses(r);
  r.RegisterObject<TUndescribedCommand>(64001);
  TCommScript script;
  script.Insert(new TCom_Prn_Do());
  // Placed second on purpose: the error numbers commands from 1, so it must say command 2 and not
  // blame the one before it.
  script.Insert(new TUndescribedCommand());
  try {
    ExportScriptText(script, r);
    ADD_FAILURE() << "no error";
  } catch (const EScriptText& e) {
    EXPECT_THAT(e.what(), HasSubstr("command 2 (TUndescribedCommand)"));
    EXPECT_THAT(e.what(), HasSubstr("4 bytes more than its record layout describes"));
  }
  // Decompiling names the file.
  TObjectStream s(r);
  // Storing works, since Store knows the extra field; only turning the record into text is
  // refused. The message has a file but no line, because the input is binary.
  s.Put(script);
  try {
    DecompileScriptFile(s.Data(), r, "X.1.scc");
    ADD_FAILURE() << "no error";
  } catch (const EScriptText& e) {
    EXPECT_THAT(e.what(), StartsWith("X.1.scc: command 2"));
  }
}

TEST(ScriptTextErrors, DecompileRefusesBytesThatAreNotOneScript) {
  const std::string golden = HexBytes(kDelayScriptHex);
  // Three faults: a script cut off after 40 of its 79 bytes, a whole script with one byte left
  // over, and a bare class code with no record behind it. The last needs an explicit length, or
  // its zero byte would end the string.
  for (const std::string& bad : {golden.substr(0, 40), golden + "x", std::string("\x96\x00", 2)}) {
    EXPECT_THROW(DecompileScriptFile(bad, Reg(), "bad.1.scc"), EScriptText);
  }
}

TEST(ScriptTextLayouts, ARecordIsItsDeclaredParametersAndWhatTheClassAdds) {
  struct Case {
    std::unique_ptr<TBaseCommand> command;
    std::vector<std::pair<std::string, TRecordItemKind>> items;
  };
  std::vector<Case> cases;
  // An empty list, although each command has common fields such as PackDrvTag: DescribeRecord
  // reports only what comes on top of those.
  cases.push_back({std::make_unique<TCom_IF_End>(), {}});
  cases.push_back({std::make_unique<TCom_Prn_Delay>(), {{"Delay", rkParam}}});
  cases.push_back({std::make_unique<TCom_Repeat>(), {{"Repetitions", rkParam}}});
  cases.push_back({std::make_unique<TCom_Script>(), {{"FileName", rkString}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command->ClassName());
    std::vector<TRecordItem> items;
    c.command->DescribeRecord(items);
    std::vector<std::pair<std::string, TRecordItemKind>> got;
    for (const TRecordItem& i : items) got.emplace_back(i.Name, i.Kind);
    // Comparing vectors also fixes the order of the items, which matters because the record is
    // read in sequence.
    EXPECT_EQ(got, c.items);
  }
}

TEST(ScriptTextLayouts, AKeyTheCommandRecordUsesOrTwiceIsRefused) {
  TTypeRegistry r;
  RegisterEngineClasses(r);
  r.RegisterObject<TClashingCommand>(64002);
  try {
    // The text sets no field at all and the import still fails, so the clash is found from the
    // declared keys and not from a value given twice.
    ImportScriptText("LumetScript 1\nTClashingCommand\n", r);
    ADD_FAILURE() << "no error";
  } catch (const EScriptText& e) {
    EXPECT_THAT(e.what(), HasSubstr("TClashingCommand"));
    EXPECT_THAT(e.what(), HasSubstr("Name"));
  }
}

TEST(ScriptTextLayouts, CompiledFileNamesNeedARevision) {
  // The part before the extension has to end in a number, and a non-empty name must precede it;
  // dots within the name are fine. The extension is matched without regard to case, and an empty
  // result means the name was refused.
  EXPECT_EQ(CompiledScriptFileName("Park.3.txt"), "Park.3.scc");
  EXPECT_EQ(CompiledScriptFileName("my.park.12.TXT"), "my.park.12.scc");
  EXPECT_EQ(CompiledScriptFileName("Park.txt"), "");
  EXPECT_EQ(CompiledScriptFileName("Park.x.txt"), "");
  EXPECT_EQ(CompiledScriptFileName(".3.txt"), "");
  EXPECT_EQ(CompiledScriptFileName("Park.3.scc"), "");
}

}  // namespace
}  // namespace lumet::test
