// The persisted record of a command and of a script, and copies of commands through it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/comm_script.h"
#include "engine/engine_classes.h"
#include "engine/command.h"
#include "engine/module.h"
#include "engine/object_stream.h"
#include "engine/stream_errors.h"
#include "engine/type_registry.h"
#include "engine_fixture.h"
#include "test_support.h"

namespace lumet::test {
namespace {

// A family that waits on motion: not an immediate command, whatever a file says.
class TSlowCommand : public TBaseCommand {
  LUMET_CLASS(TSlowCommand)
 public:
  TSlowCommand() : TSlowCommand("X_Slow", nullptr, nullptr) {}
  TSlowCommand(std::string name, TModule* module, TPackDriver* driver)
      : TBaseCommand(std::move(name), module, driver) {
    FImmediateCommand = false;
    FDestination = ADDR_BOARDS;
  }
  void Load(TObjectStream& s) override {
    TBaseCommand::Load(s);
    FSteps = s.ReadLongInt();
  }
  void Store(TObjectStream& s) const override {
    TBaseCommand::Store(s);
    s.WriteLongInt(FSteps);
  }
  int32_t FSteps = 0;
};

const TClassInfo& TSlowCommand::StaticClass() {
  static const TClassInfo info("TSlowCommand", &TBaseCommand::StaticClass(), 31001,
                               TClassInfo::FactoryFor<TSlowCommand>());
  return info;
}

std::string Stored(const TStreamableObject& o) {
  TObjectStream s(test::EngineRegistry());
  s.Put(o);
  return s.Data();
}

// An independent writer of the command record. Each argument is one record, its fields
// separated by "|": version name busy cmd sub dest timeout waitmess tag fail concurrent
// [enabled]. One line of hex per record.
const char* kOracle = R"(
import struct, sys
def long_str(s):
    b = s.encode()
    return struct.pack('<H', len(b)) + b
for arg in sys.argv[1:]:
    a = arg.split('|')
    rec = struct.pack('<H', 14800)
    rec += struct.pack('<i', int(a[0])) + long_str(a[1])
    rec += bytes([int(a[2]), int(a[3]), int(a[4]), int(a[5])])
    rec += struct.pack('<IIi', int(a[6]), int(a[7]), int(a[8]))
    rec += long_str(a[9]) + bytes([int(a[10])])
    if len(a) > 11:
        rec += bytes([int(a[11])])
    print(rec.hex())
)";

std::vector<std::vector<uint8_t>> OracleRecords(const std::vector<std::string>& records) {
  std::vector<std::vector<uint8_t>> out;
  std::istringstream lines(RunPython(kOracle, records));
  for (std::string line; std::getline(lines, line);) out.push_back(FromHex(line));
  EXPECT_EQ(out.size(), records.size());
  out.resize(records.size());
  return out;
}

TEST(EngineRecord, StoredRecordMatchesAnIndependentWriter) {
  EngineFixture f;
  f.driver->FTag = -7;
  TBaseCommand c("Printer_Status Get", &f.module, f.driver);
  c.FVersion = 3;
  c.FBusy = true;
  c.FCommandID = 0x81;
  c.FSubComID = 'S';
  c.FDestination = ADDR_PRINTER;
  c.FTimeOutValue = 0xFFFFFFF0u;
  c.FTimeOutWaitMess = 3000;
  c.FDelayMessFail = " not ready";
  c.FConcurrent = true;
  c.FEnabled = false;
  const auto expected =
      OracleRecords({"103|Printer_Status Get|1|129|83|77|4294967280|3000|-7| not ready|1|0"})[0];
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(ToHex(Stored(c)), ToHex(expected));
}

TEST(EngineRecord, TheSystemsOwnDelayRecordReadsAndWritesBack) {
  // A delay command's record as a script file holds it: "F_Delay", "-" "-", "M", 50, 3000,
  // driver tag 1, no fail text, not concurrent, enabled.
  const auto bytes = FromHex(
      "D0 39  64 00 00 00  07 00 46 5F 44 65 6C 61 79  00  2D 2D  4D  32 00 00 00  B8 0B 00 00"
      "  01 00 00 00  00 00  00  01");
  TObjectStream in(bytes.data(), bytes.size(), test::EngineRegistry());
  auto c = in.Get<TBaseCommand>();
  EXPECT_EQ(in.Remaining(), 0);
  EXPECT_EQ(c->FName, "F_Delay");
  EXPECT_EQ(c->FVersion, 0);
  EXPECT_EQ(c->FCommandID, '-');
  EXPECT_EQ(c->FSubComID, '-');
  EXPECT_EQ(c->FDestination, 'M');
  EXPECT_EQ(c->FTimeOutValue, 50u);
  EXPECT_EQ(c->FTimeOutWaitMess, 3000u);
  EXPECT_EQ(c->FPackDrvTag, 1);
  EXPECT_TRUE(c->FEnabled);
  EXPECT_FALSE(c->FConcurrent);
  EXPECT_EQ(c->FPackDriver, nullptr);
  EXPECT_EQ(c->FModule, nullptr);
  // Saved again without a driver, it keeps the tag it was loaded with.
  EXPECT_EQ(ToHex(Stored(*c)), ToHex(std::string(bytes.begin(), bytes.end())));
}

TEST(EngineRecord, LegacyRecordWithoutEnabledFlag) {
  struct {
    const char* version;
    bool has_enabled;
    const char* enabled;
    int32_t want_version;
    bool want_enabled;
  } const cases[] = {
      {"0", false, "", 0, true},      // before the flag: bare version, no twelfth item
      {"7", false, "", 7, true},
      {"100", true, "0", 0, false},   // with the flag
      {"105", true, "1", 5, true},
  };
  std::vector<std::string> records;
  for (const auto& k : cases) {
    records.push_back(std::string(k.version) + "|U_Old|0|1|2|77|50|3000|2||1" +
                      (k.has_enabled ? std::string("|") + k.enabled : ""));
  }
  const auto recs = OracleRecords(records);
  for (size_t i = 0; i < recs.size(); ++i) {
    const auto& k = cases[i];
    auto rec = recs[i];
    rec.push_back(0xEE);  // a byte that follows the record
    TObjectStream in(rec.data(), rec.size(), test::EngineRegistry());
    auto c = in.Get<TBaseCommand>();
    EXPECT_EQ(c->FVersion, k.want_version) << k.version;
    EXPECT_EQ(c->FEnabled, k.want_enabled) << k.version;
    EXPECT_TRUE(c->FConcurrent);
    EXPECT_EQ(in.Remaining(), 1) << "the record ends where its version says: " << k.version;
  }
}

TEST(EngineRecord, RecordCutShortFailsTheLoad) {
  TBaseCommand c("A");
  const std::string whole = Stored(c);
  // Missing the enabled flag that its version announces, or cut anywhere before.
  for (size_t len : {whole.size() - 1, size_t{20}, size_t{3}}) {
    TObjectStream in(whole.substr(0, len), test::EngineRegistry());
    EXPECT_THROW(in.Get<TBaseCommand>(), EStreamError) << len;
  }
}

TEST(EngineRecord, NegativeVersionIsADamagedRecord) {
  const auto rec = OracleRecords({"-1|A|0|1|2|77|50|3000|0||0"})[0];
  TObjectStream in(rec.data(), rec.size(), test::EngineRegistry());
  try {
    in.Get<TBaseCommand>();
    FAIL() << "loaded";
  } catch (const EObjectStream& e) {
    EXPECT_EQ(e.FErrorCode, OSE_BAD_COMMAND_RECORD);
  }
}

TEST(EngineRecord, ScriptRecordHoldsItsCommandsOnly) {
  TCommScript script;
  script.SetFileName("scripts/Park.3.sccw");
  script.Insert(new TBaseCommand("F_Remark"));
  const std::string bytes = Stored(script);
  // Type code 14704, one command, room for 100, 16, then the command with its code 14800.
  EXPECT_EQ(ToHex(bytes.substr(0, 14)), "70 39 01 00 00 00 64 00 00 00 10 00 D0 39");

  TObjectStream in(bytes, test::EngineRegistry());
  auto loaded = in.Get<TCommScript>();
  ASSERT_EQ(loaded->Count(), 1);
  EXPECT_EQ(loaded->Command(0)->FName, "F_Remark");
  EXPECT_EQ(loaded->FFileName, "");
  EXPECT_FALSE(loaded->FWorkScript);

  TCommScript empty;
  EXPECT_EQ(ToHex(Stored(empty)), "70 39 00 00 00 00 64 00 00 00 10 00");
  auto stray = std::make_unique<TCommScript>();
  EXPECT_THROW(empty.Insert(stray.get()), ECollectionError) << "a script holds commands only";
  EXPECT_EQ(empty.Count(), 0);
}

TEST(EngineRecord, CloneIsBoundAndStartsAfresh) {
  TTypeRegistry registry;
  RegisterEngineClasses(registry);
  registry.RegisterNewObject<TSlowCommand>();

  EngineFixture f(registry);
  auto* proto = new TSlowCommand("X_Go", &f.module, f.driver);
  f.module.CommInit(proto);
  f.module.FCommands.Insert(proto);
  proto->FSteps = 1234;
  proto->FTimeOutWaitMess = 9000;
  // A prototype caught mid-run: none of that state is copied.
  f.module.FActiveCom.push_back(proto);
  proto->Execute();
  proto->FExecuted = true;
  proto->FSelected = true;
  proto->FNestingError = true;

  std::unique_ptr<TBaseCommand> clone = f.module.CloneCommand(proto);
  auto* slow = dynamic_cast<TSlowCommand*>(clone.get());
  ASSERT_NE(slow, nullptr);
  EXPECT_EQ(slow->FSteps, 1234);
  EXPECT_EQ(slow->FTimeOutWaitMess, 9000u);
  EXPECT_EQ(slow->FDestination, ADDR_BOARDS);
  EXPECT_FALSE(slow->FImmediateCommand) << "the class's own value, not the loader's";
  EXPECT_EQ(slow->FModule, &f.module);
  EXPECT_EQ(slow->FPackDriver, f.driver);
  EXPECT_EQ(slow->FComStatus, CS_NONE);
  EXPECT_EQ(slow->FRef, 0);
  EXPECT_FALSE(slow->FExecuted || slow->FSelected || slow->FNestingError);
  EXPECT_EQ(f.driver->FEventsOwner, proto) << "copying does not take the driver over";

  // The copy runs in a script like any command.
  f.module.AbortScript();
  f.module.FScript->Insert(clone.release());
  f.module.ExecuteScript();
  EXPECT_EQ(f.driver->FEventsOwner, slow);
  slow->LogCom("X_Go moving");
  EXPECT_THAT(f.com_log.back(), ::testing::EndsWith(" X_Go moving"));

  // A class the module's registry does not know cannot be copied.
  TModule plain(test::EngineRegistry(), f.clock);
  EXPECT_THROW(plain.CloneCommand(proto), EObjectStream);
}

}  // namespace
}  // namespace lumet::test
