// Script files: two fixed byte vectors, an independent Python writer, legacy records,
// saving through a temporary file with the twin rule, and files that are not scripts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/collection.h"
#include "engine/script_file.h"
#include "engine/stream_errors.h"
#include "engine/type_registry.h"
#include "engine_fixture.h"
#include "script_vectors.h"
#include "test_support.h"

namespace lumet::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The script layout written by hand with Python's struct module.
const char* const kPythonWriter = R"PY(
import struct, sys
def s(x):
    b = x.encode()
    return struct.pack('<H', len(b)) + b
def cmd(code, name, legacy=False, dest=0x4D, tag=1):
    r = struct.pack('<Hi', code, 0 if legacy else 100) + s(name)
    r += struct.pack('<BBBBIIi', 0, 0x2D, 0x2D, dest, 50, 3000, tag) + s('') + b'\x00'
    return r if legacy else r + b'\x01'
def par_head(code, units, ptype):
    return b'\x01' + struct.pack('<Hi', code, 0) + s(units) + struct.pack('<ii', 0, ptype) + bytes([0, 0, 1]) + struct.pack('<i', 0)
def par_int(units, ptype, v):
    return par_head(14703, units, ptype) + struct.pack('<i', v)
def par_str(units, ptype, v):
    return par_head(14705, units, ptype) + s(v)
def script(cmds):
    return struct.pack('<HiiH', 14704, len(cmds), 100, 16) + b''.join(cmds)
delay = cmd(14943, 'F_Delay') + par_int('mSec', 22, 100)
which = sys.argv[1]
if which == 'empty':
    out = script([])
elif which == 'delay':
    out = script([delay])
elif which == 'legacy':
    out = script([cmd(14945, 'F_Remark', legacy=True, dest=0) + par_str('Remark', 60, 'old'), delay])
elif which == 'modern':
    out = script([cmd(14945, 'F_Remark', dest=0) + par_str('Remark', 60, 'old'), delay])
sys.stdout.write(out.hex())
)PY";

// Runs the embedded writer in Python, which prints the file as hex text, and turns that text into
// raw bytes. It takes `empty`, `delay`, `legacy` or `modern`; another word leaves `out` unset, so
// the Python side fails instead of giving bytes.
std::string PythonScript(const std::string& which) {
  return HexBytes(test::RunPython(kPythonWriter, {which}));
}

// ---------------------------------------------------------------------------------------------
// Golden files

TEST(ScriptFileGolden, EmptyScriptReadsAndWritesBackByteForByte) {
  TempDir dir;
  EngineFixture f;
  const std::string golden = HexBytes(kEmptyScriptHex);
  // Twelve bytes are a 2-byte type code, a 4-byte count, a 4-byte capacity and a final 2-byte
  // number: 2 + 4 + 4 + 2.
  ASSERT_EQ(golden.size(), 12u);
  EXPECT_EQ(PythonScript("empty"), golden);
  WriteFile(dir / "Empty.1.scc", golden);

  auto script = f.module.LoadScriptFromFile((dir / "Empty.1.scc").string());
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->Count(), 0);
  EXPECT_EQ(script->GetName(), "Empty");
  f.module.SaveScriptToFile((dir / "Copy.1.scc").string(), *script);
  EXPECT_EQ(ToHex(ReadFile(dir / "Copy.1.scc")), ToHex(golden));

  // A script created new is the same 12 bytes.
  f.module.NewScript();
  f.module.SaveScriptToFile((dir / "New.1.scc").string(), *f.module.FScript);
  EXPECT_EQ(ToHex(ReadFile(dir / "New.1.scc")), ToHex(golden));
}

// Follows one command through load, binding and save. The stored bytes hold no pointers, so the
// module, the driver and the link from the parameter back to its command have to be rebuilt while
// loading.
TEST(ScriptFileGolden, HostDelayScriptReadsBindsAndWritesBackByteForByte) {
  TempDir dir;
  EngineFixture f;
  const std::string golden = HexBytes(kDelayScriptHex);
  // The header takes 12 bytes, the command 35 and its parameter 32, together 79. The cut points in
  // the corrupt-file test below rest on these offsets: the command starts at 12 and the parameter
  // part at 47.
  ASSERT_EQ(golden.size(), 79u);
  EXPECT_EQ(ToHex(PythonScript("delay")), ToHex(golden));
  WriteFile(dir / "Wait.2.scc", golden);

  auto script = f.module.LoadScriptFromFile((dir / "Wait.2.scc").string());
  ASSERT_NE(script, nullptr);
  ASSERT_EQ(script->Count(), 1);
  auto* delay = dynamic_cast<TCom_Prn_Delay*>(script->Command(0));
  ASSERT_NE(delay, nullptr);
  EXPECT_EQ(delay->FName, "F_Delay");
  EXPECT_EQ(delay->FDestination, 'M');
  EXPECT_EQ(delay->FModule, &f.module);
  EXPECT_EQ(delay->FPackDriver, f.driver) << "bound to the driver with the stored tag";
  ASSERT_NE(delay->FDelay, nullptr);
  EXPECT_EQ(delay->FDelay->FCommand, delay);
  EXPECT_EQ(delay->FDelay->FUnits, "mSec");
  EXPECT_EQ(delay->FDelay->FParamType, PT_DELAY);
  EXPECT_EQ(delay->FDelay->GetValue(), 100);
  EXPECT_EQ(delay->GetDisplayName(), "F_Delay - Delay 100 mSec");
  EXPECT_TRUE(delay->FOnCommandTerminated != nullptr) << "CommInit ran";

  f.module.SaveScriptToFile((dir / "Copy.2.scc").string(), *script);
  EXPECT_EQ(ToHex(ReadFile(dir / "Copy.2.scc")), ToHex(golden));

  // The same script built in code, as the editor builds it from the catalogue's prototype.
  TCommScript built;
  // Equality here pins the constructor's defaults as well as the writer: destination, units,
  // parameter type and the 100 of the delay must come out as the stored file has them.
  built.Insert(new TCom_Prn_Delay("F_Delay", &f.module, f.driver));
  f.module.SaveScriptToFile((dir / "Built.2.scc").string(), built);
  EXPECT_EQ(ToHex(ReadFile(dir / "Built.2.scc")), ToHex(golden));
}

// The version in the record decides whether an enabled byte follows. For version 0 the next byte
// after the command is the 0x01 that opens the parameter part; reading it as the enabled flag
// would shift the rest of the file by one byte. The second command, a delay of 100, shows that the
// reader stayed in step.
TEST(ScriptFileGolden, LegacyRecordWithoutEnabledByteIsFollowedByTheNextCommand) {
  TempDir dir;
  EngineFixture f;
  WriteFile(dir / "Old.1.scc", PythonScript("legacy"));
  auto script = f.module.LoadScriptFromFile((dir / "Old.1.scc").string());
  ASSERT_NE(script, nullptr);
  ASSERT_EQ(script->Count(), 2);
  auto* remark = dynamic_cast<TCom_Prn_Remark*>(script->Command(0));
  ASSERT_NE(remark, nullptr);
  EXPECT_TRUE(remark->FEnabled);
  EXPECT_EQ(remark->FVersion, 0);
  EXPECT_EQ(remark->GetDisplayName(), "old");
  auto* delay = dynamic_cast<TCom_Prn_Delay*>(script->Command(1));
  ASSERT_NE(delay, nullptr);
  EXPECT_EQ(delay->FDelay->GetValue(), 100);

  // Written back, the record carries its enabled byte.
  f.module.SaveScriptToFile((dir / "Old.2.scc").string(), *script);
  // `modern` differs from `legacy` in the remark's version, 100 instead of 0, and in the added
  // enabled byte. Saving therefore writes the current version even though FVersion was loaded as
  // 0.
  EXPECT_EQ(ToHex(ReadFile(dir / "Old.2.scc")), ToHex(PythonScript("modern")));
}

// Writes eleven command types into one stream, reads them back and compares by position.
// Parameters are set by hand, so the checks at the end have known values to look for.
TEST(ScriptFileGolden, EveryFlowCommandRoundTripsWithItsCodeAndParameter) {
  EngineFixture f;
  TCommScript script;
  auto* rep = new TCom_Repeat();
  rep->FRepetitions->SetParamValue(7);
  auto* exec = new TCom_ExecScript();
  exec->FScriptName->SetParamValue("Park");
  auto* remark = new TCom_Remark();
  remark->FRemark->SetParamValue("note");
  auto* delay = new TCom_Delay();
  delay->FDelay->SetParamValue(250);
  auto* call = new TCom_Script("F_Script", nullptr, nullptr, "Clean");
  for (TBaseCommand* c : std::vector<TBaseCommand*>{
           new TCom_Do(), rep, new TCom_RepeatEnd(), new TCom_IF_End(), remark, delay, exec, call,
           new TCom_Prn_Do(), new TCom_Prn_Remark(), new TCom_Prn_Delay()}) {
    script.Insert(c);
  }
  TObjectStream out(test::EngineRegistry());
  out.Put(script);
  out.SetPosition(0);
  auto copy = ReadScript(out);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->Count(), script.Count());
  // The codes are spelled out and follow the insertion order above. They are what a saved file
  // identifies a command by, so a changed code would make existing files unreadable or load them
  // as something else.
  const std::vector<uint16_t> codes = {14841, 14812, 14813, 14976, 14870, 14836,
                                       14917, 14802, 14944, 14945, 14943};
  for (int i = 0; i < copy->Count(); ++i) {
    EXPECT_EQ(copy->Command(i)->GetRegistrationCode(), codes[static_cast<size_t>(i)]);
    EXPECT_EQ(copy->Command(i)->ClassType().Name, script.Command(i)->ClassType().Name);
  }
  // The static casts below rely on the positions in the list above: the repeat is command 1, the
  // remark 4, the delay 5 and the call 7.
  EXPECT_EQ(static_cast<TCom_Repeat*>(copy->Command(1))->FRepetitions->GetValue(), 7);
  EXPECT_EQ(static_cast<TCom_Remark*>(copy->Command(4))->GetDisplayName(), "note");
  EXPECT_EQ(static_cast<TCom_Delay*>(copy->Command(5))->FDelay->GetValue(), 250);
  EXPECT_EQ(copy->Command(6)->GetDisplayName(), "F_Exec Script Park");
  EXPECT_EQ(static_cast<TCom_Script*>(copy->Command(7))->FFileName, "Clean");
  // A second write compares everything that is stored, including fields that have no check of
  // their own.
  TObjectStream again(test::EngineRegistry());
  again.Put(*copy);
  EXPECT_EQ(ToHex(again.Bytes()), ToHex(out.Bytes()));
}

// ---------------------------------------------------------------------------------------------
// Saving

TEST(ScriptFileSave, SavingOneExtensionRemovesTheTwin) {
  struct Case {
    const char* saved;
    const char* twin;
  };
  // The twin is the same name with the `w` at the end of the extension added or dropped, in the
  // case of the saved name: saving B.3.SCC removes B.3.SCCW.
  for (const Case c : {Case{"A.1.scc", "A.1.sccw"}, Case{"A.1.sccw", "A.1.scc"},
                       Case{"B.3.SCC", "B.3.SCCW"}, Case{"B.3.SCCW", "B.3.SCC"}}) {
    SCOPED_TRACE(c.saved);
    TempDir dir;
    EngineFixture f;
    WriteFile(dir / c.twin, "twin");
    WriteFile(dir / "Other.1.scc", "other");
    f.module.SaveScriptToFile((dir / c.saved).string(), *f.module.FScript);
    EXPECT_FALSE(fs::exists(dir / c.twin));
    EXPECT_EQ(ToHex(ReadFile(dir / c.saved)), ToHex(HexBytes(kEmptyScriptHex)));
    EXPECT_EQ(ReadFile(dir / "Other.1.scc"), "other");
  }
  EXPECT_EQ(ScriptTwinFileName("x/Park.2.txt"), "");
}

// The twin may go only after the new file is in place. The two halves fail a save at different
// points, once while turning the script into bytes and once while putting the file under its name,
// and expect the old contents and the twin to be there still.
TEST(ScriptFileSave, FailedSaveLeavesTheOldFileAndItsTwin) {
  TempDir dir;
  EngineFixture f;
  const fs::path target = dir / "Park.2.scc";
  const fs::path twin = dir / "Park.2.sccw";
  WriteFile(target, "old contents");
  WriteFile(twin, "twin contents");
  auto* delay = new TCom_Prn_Delay();
  f.module.FScript->Insert(delay);

  // 1. The script cannot be written: a registry that does not know one of its commands.
  TTypeRegistry partial;
  partial.RegisterNewObject<TCollection>();
  partial.RegisterNewObject<TCommScript>();
  TModule partialModule(partial, f.clock);
  EXPECT_THROW(partialModule.SaveScriptToFile(target.string(), *f.module.FScript),
               EObjectStream);
  EXPECT_EQ(ReadFile(target), "old contents");
  EXPECT_EQ(ReadFile(twin), "twin contents");

  // 2. The file cannot be put in place: the target name is taken by a folder.
  const fs::path blocked = dir / "Blocked.1.scc";
  fs::create_directory(blocked);
  // With a file in it the folder is not empty, so neither a rename nor a plain remove can clear it
  // out of the way.
  WriteFile(blocked / "keep", "x");
  WriteFile(dir / "Blocked.1.sccw", "twin contents");
  EXPECT_THROW(f.module.SaveScriptToFile(blocked.string(), *f.module.FScript), EStreamError);
  EXPECT_EQ(ReadFile(dir / "Blocked.1.sccw"), "twin contents");

  // No temporary file is left behind.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("Blocked.1.scc", "Blocked.1.sccw", "Park.2.scc", "Park.2.sccw"));
}

// ---------------------------------------------------------------------------------------------
// Loading what is not a script

TEST(ScriptFileLoad, MissingFileGivesNothingWithoutAReport) {
  TempDir dir;
  EngineFixture f;
  // The old text shows that the call clears it. A null result with an empty error is how a caller
  // tells a missing file from an unreadable one.
  std::string error = "stale";
  EXPECT_EQ(f.module.LoadScriptFromFile((dir / "None.1.scc").string(), &error), nullptr);
  EXPECT_EQ(error, "");
  EXPECT_THAT(f.module.FLogErrors, IsEmpty());
}

TEST(ScriptFileLoad, CorruptOrWrongTypeFileGivesNothingAndIsReported) {
  const std::string golden = HexBytes(kDelayScriptHex);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The cuts come from the 79-byte layout: 7 falls inside the 12-byte header, 40 inside the
  // command, and 78 drops the last byte of the delay value. Offset 48 skips the 0x01 at 47 and
  // starts at the parameter's own type code. Numbers are little-endian, so 70 39 is 0x3970, the
  // script code 14704.
  const std::vector<Case> cases = {
      {"empty file", ""},
      {"cut inside the header", golden.substr(0, 7)},
      {"cut inside a command", golden.substr(0, 40)},
      {"cut inside the parameter", golden.substr(0, 78)},
      {"a collection, not a script", HexBytes("96 00 00 00 00 00 00 00 00 00 10 00")},
      {"a parameter, not a script", golden.substr(47 + 1)},
      {"a script holding a parameter",
       HexBytes("70 39 01 00 00 00 64 00 00 00 10 00") + golden.substr(48)},
      {"an unknown type code", HexBytes("39 30 00 00")},
      {"a count above the capacity", HexBytes("70 39 05 00 00 00 01 00 00 00 10 00")},
      {"a negative count", HexBytes("70 39 FF FF FF FF 64 00 00 00 10 00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    EngineFixture f;
    const fs::path p = dir / "Bad.1.scc";
    WriteFile(p, c.bytes);
    std::string error;
    EXPECT_EQ(f.module.LoadScriptFromFile(p.string(), &error), nullptr);
    EXPECT_FALSE(error.empty());
    ASSERT_EQ(f.module.FLogErrors.size(), 1u);
    EXPECT_THAT(StripTime(f.module.FLogErrors[0]),
                StartsWith("Script file " + p.string() + " not loaded: "));
    EXPECT_THAT(f.fatals, IsEmpty());
  }

  // A folder where a file is expected.
  TempDir dir;
  EngineFixture f;
  fs::create_directory(dir / "Dir.1.scc");
  // Unlike a missing file, a folder of that name exists and can't be read as a script, so it is
  // reported. The error argument is optional and left out here.
  EXPECT_EQ(f.module.LoadScriptFromFile((dir / "Dir.1.scc").string()), nullptr);
  EXPECT_EQ(f.module.FLogErrors.size(), 1u);
}

// The `w` extension marks a work script. Name, flag and path come from the file name, since the
// stored bytes are those of a plain empty script, and setting them must not count as a
// modification.
TEST(ScriptFileLoad, FileNameSetsNameAndWorkFlag) {
  TempDir dir;
  EngineFixture f;
  WriteFile(dir / "Park.3.sccw", HexBytes(kEmptyScriptHex));
  auto script = f.module.LoadScriptFromFile((dir / "Park.3.sccw").string());
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->GetName(), "Park");
  EXPECT_TRUE(script->FWorkScript);
  EXPECT_EQ(script->FFileName, (dir / "Park.3.sccw").string());
  EXPECT_FALSE(script->FModified);
}

}  // namespace
}  // namespace lumet::test
