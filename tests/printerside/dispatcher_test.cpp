#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "config/ini_file.h"
#include "dispatcher_fixture.h"
#include "engine_registry.h"
#include "engine/object_stream.h"
#include "engine/script_dir.h"
#include "printerside/files_transfer.h"

namespace lumet::test {
namespace {

using PrinterDispatcher = PrinterSideFixture;

// ---------------------------------------------------------------------------------------------
// Identity and version

TEST_F(PrinterDispatcher, IdentityReplyMatchesAnIndependentWriter) {
  state.FDisplayModel = "NX4832";
  state.FDisplaySerNo = "D-77";
  state.FLastUpdateVersion = 20240517;
  state.FHasWifi = true;
  // Goes out as a sign byte and the magnitude times 10000 in four big-endian bytes, here 1 and
  // 3500. The Python writer below builds the same form on its own, so an encoding mistake cannot
  // hide on both sides.
  state.EGlobRetAdj_ = -0.35;
  state.EGlobTimeToSleep = 14.6;  // sent rounded
  state.CKSleepOnPowerBtn = true;
  state.MaxStoredFiles = 20;
  state.FStoredPrints = 7;
  state.FPrintsCounter = 123456;
  state.FWifiCanBeAP = false;
  state.EGlobZHMax = 71.5;

  auto r = Send(a, HC_GET_ID, ' ', TPayload().Str("FT5XYZ").Data());
  ASSERT_EQ(r.size(), 1u);
  const std::string expected = RunPython(R"(
import struct, sys
def s(t): b = t.encode(); return bytes([len(b)]) + b
def real(x): return struct.pack('>BI', 1 if x < 0 else 0, round(abs(x) * 10000))
out = s('sVirtual') + s('Virtual') + s('NX4832') + s('D-77') + s('FT5XYZ')
out += struct.pack('>HHHIB', 1, 3, 1, 20240517, 1) + real(-0.35)
out += struct.pack('>HBHHIB', 15, 1, 20, 7, 123456, 0) + real(71.5)
sys.stdout.write(out.hex())
)");
  // The script prints its digits without blanks while ToHex puts blanks between bytes, so the
  // expected text is passed through FromHex and ToHex to get one format.
  EXPECT_EQ(ToHex(r[0].Data), ToHex(FromHex(expected)));
  EXPECT_EQ(r[0].Command, HC_GET_ID);
  EXPECT_EQ(r[0].Ref, ref);
  // The serial changed: kept and saved once; the same serial again saves nothing.
  EXPECT_EQ(state.LFTDI_SerNo_, "FT5XYZ");
  EXPECT_EQ(std::count(hooks.FCalls.begin(), hooks.FCalls.end(), "SaveIniFile"), 1);
  Send(a, HC_GET_ID, ' ', TPayload().Str("FT5XYZ").Data());
  // An empty serial neither replaces the kept one nor counts as a change worth saving.
  Send(a, HC_GET_ID, ' ', TPayload().Str("").Data());
  EXPECT_EQ(std::count(hooks.FCalls.begin(), hooks.FCalls.end(), "SaveIniFile"), 1);
  EXPECT_EQ(state.LFTDI_SerNo_, "FT5XYZ");
}

// The sleep time goes out as whole minutes, ties to even like every rounding of the program.
TEST_F(PrinterDispatcher, IdentityReplyRoundsTheSleepTimeHalfToEven) {
  const struct {
    double minutes;
    // The last two cases lie outside the unsigned 16-bit field and are clamped to its ends. Plain
    // truncation would turn 70000 into 4464.
    uint16_t sent;
  } cases[] = {{2.5, 2}, {3.5, 4}, {14.6, 15}, {0.5, 0}, {-3, 0}, {70000, 65535}};
  for (const auto& c : cases) {
    state.EGlobTimeToSleep = c.minutes;
    auto r = Send(a, HC_GET_ID, ' ', TPayload().Str("FT1").Data());
    ASSERT_EQ(r.size(), 1u);
    const TPrinterIdentity id =
        ReadPayload(r[0].Data, [](TPackDriver& d) { return ReadIdentityReply(d); });
    EXPECT_EQ(id.MinutesToSleep, c.sent) << c.minutes;
  }
}

TEST_F(PrinterDispatcher, NoMachineGivesNoIdentityButTheNextRequestIsAnswered) {
  hooks.FNoMachine = true;
  EXPECT_TRUE(Send(a, HC_GET_ID, ' ', TPayload().Str("FT1").Data()).empty());
  // The unanswered request must still release the receiver; if it stayed in another status, the
  // version request below would get no answer.
  EXPECT_EQ(a->FPackDrv.FStatus, PK_IDLE);
  auto r = Send(a, HC_GET_VERSION, ' ');
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(ToHex(r[0].Data), "00 01");
  // And the identity is answered again once a machine is there.
  hooks.FNoMachine = false;
  EXPECT_EQ(Send(a, HC_GET_ID, ' ', TPayload().Str("FT1").Data()).size(), 1u);
}

TEST_F(PrinterDispatcher, UnknownCodesAndBadChecksumsGetNoReplyAndDoNotBlock) {
  for (uint8_t code : {0, 7, 16, 200}) {
    EXPECT_TRUE(Send(a, code, ' ').empty()) << int(code);
  }
  std::string bad = MakeRequest(HC_GET_VERSION, ' ', "");
  // Only the last byte is altered, so the frame keeps its length and header and fails on the
  // checksum alone.
  bad.back() ^= 0x55;
  EXPECT_TRUE(SendRaw(a, bad).empty());
  EXPECT_EQ(Send(a, HC_GET_VERSION, ' ').size(), 1u);
  // Packets from anyone but a host are not ours.
  TPackDriver d(clock);
  // The command is one that a host gets answered, which leaves the sender address as the only
  // reason for the silence.
  d.FSender = ADDR_BOARDS;
  d.FDestination = ADDR_PRINTER;
  d.FCommand = HC_GET_VERSION;
  d.ResetData();
  EXPECT_TRUE(SendRaw(a, d.BuildFrame()).empty());
}

TEST_F(PrinterDispatcher, PartialPacketIsDroppedAfter300ms) {
  const std::string frame = MakeRequest(HC_GET_VERSION, ' ', "");
  // Split with a pause within the limit: answered.
  a->ReceiveBytes(frame.substr(0, 4));
  Tick(200);
  EXPECT_EQ(SendRaw(a, frame.substr(4)).size(), 1u);
  // A pause beyond it: the head is dropped, the tail alone is garbage, and the receiver is
  // ready for the next whole frame.
  a->ReceiveBytes(frame.substr(0, 4));
  bool idle = true;
  a->Process(idle);
  // A half-received packet counts as unfinished work, so Process clears the idle flag while it
  // waits for the rest.
  EXPECT_FALSE(idle);
  // Two steps of 200 ms make the pause 400 ms, which is over the limit of 300 ms; the first half
  // of the test stayed under it with 200 ms.
  Tick(400);
  EXPECT_EQ(a->FPackDrv.FStatus, PK_IDLE);
  EXPECT_TRUE(SendRaw(a, frame.substr(4)).empty());
  EXPECT_EQ(Send(a, HC_GET_VERSION, ' ').size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Status and lock

TEST_F(PrinterDispatcher, StatusPrecedence) {
  // The rows pin the order in which conditions win: CKBusy, then a lock held by the other host,
  // then the installation stage, then a running script, then a busy image processor, and ready
  // when none applies. A running ds_Do_Print or Print_Line_Bidi counts as printing, while Park is
  // merely busy. For example, Park with a busy image processor gives PS_BUSY and not PS_PROCIMAGE.
  const struct {
    TInstallStatus inst;
    bool runs;
    const char* script;
    bool imgBusy;
    bool otherHolds;
    bool ckBusy;
    uint8_t expected;
  } cases[] = {
      {IS_NONE, false, "", false, false, false, PS_READY},
      {IS_START, false, "", false, false, false, PS_BUSY},
      {IS_SCRIPTS, false, "", false, false, false, PS_INSTALLSCRIPT},
      {IS_DISPLAYS, false, "", false, false, false, PS_INSTALLDISPLAY},
      {IS_FIRMWARE, false, "", false, false, false, PS_INSTALLFIRMWARE},
      {IS_PROGRAM, true, "ds_Do_Print", true, false, false, PS_RESTART},
      {IS_NONE, true, "ds_Do_Print", true, false, false, PS_PRINTING},
      {IS_NONE, true, "Print_Line_Bidi", false, false, false, PS_PRINTING},
      {IS_NONE, true, "Park", true, false, false, PS_BUSY},
      {IS_NONE, false, "", true, false, false, PS_PROCIMAGE},
      {IS_NONE, true, "ds_Do_Print", false, true, false, PS_PROCIMAGE},
      {IS_SCRIPTS, false, "", false, true, false, PS_PROCIMAGE},
      {IS_NONE, false, "", false, true, true, PS_BUSY},
      {IS_NONE, true, "ds_Do_Print", false, false, true, PS_BUSY},
  };
  for (const auto& c : cases) {
    state.FInstStat = c.inst;
    state.FMachineRunsScript = c.runs;
    state.FMachineScriptName = c.script;
    proc.FBusy = c.imgBusy;
    state.CKBusy = c.ckBusy;
    // A status request can take the lock, so the row before may have left it with a. Both clients
    // are set afresh to keep the rows independent.
    a->SetLocked(false);
    b->SetLocked(c.otherHolds);
    EXPECT_EQ(Status(a), c.expected) << c.inst << " " << c.script << " " << c.imgBusy << " "
                                     << c.otherHolds << " " << c.ckBusy;
  }
}

TEST_F(PrinterDispatcher, StatusCarriesTheJobListNewestFirst) {
  jobs.Add(0x11223344);
  // Item(0) is still 0x11223344 at this point. The next Add puts its job in front, so marking the
  // job as printed after that would hit the other one.
  jobs.Item(0).FStatus = JS_PRINTED;
  jobs.Add(0x55667788);
  auto r = Send(a, HC_STATUS, '?');
  ASSERT_EQ(r.size(), 1u);
  // The first byte is the status, ready. Job 0x55667788 was added last and comes before
  // 0x11223344, and each identifier is sent with its high byte first.
  EXPECT_EQ(ToHex(r[0].Data), "00 55 66 77 88 00 11 22 33 44 02 00 00 00 02 00");
}

TEST_F(PrinterDispatcher, LockLapsesTwoSecondsAfterTheLastRefresh) {
  EXPECT_EQ(Status(a), PS_READY);  // a takes the lock
  EXPECT_EQ(Status(b), PS_PROCIMAGE);
  // At exactly 2000 ms the lock still holds; the next step brings 2200 ms and ends it.
  Tick(2000);
  EXPECT_TRUE(a->FLocked);
  // The refused question from b does not refresh the lock of a. If it did, a would still hold it
  // after the next 200 ms.
  EXPECT_EQ(Status(b), PS_PROCIMAGE);
  Tick(200);
  // No request came in between, so the lock was given up by Process itself and not by the question
  // of another host.
  EXPECT_FALSE(a->FLocked);
  EXPECT_EQ(Status(b), PS_READY);
  EXPECT_TRUE(b->FLocked);
  EXPECT_EQ(Status(a), PS_PROCIMAGE);
}

TEST_F(PrinterDispatcher, BusyMachineKeepsTheLockOfItsHost) {
  EXPECT_EQ(Status(a), PS_READY);
  state.FMachineRunsScript = true;
  state.FMachineScriptName = "ds_Do_Print";
  // Three times the lock's lifetime passes without a request from a, so only the running script
  // can have kept the lock alive.
  Tick(6000);
  EXPECT_EQ(Status(b), PS_PROCIMAGE);
  EXPECT_EQ(Status(a), PS_PRINTING);
  state.FMachineRunsScript = false;
  // The processor becomes busy before the clock moves again, so there is no idle moment in which
  // the lock could start to run out.
  proc.FBusy = true;
  Tick(6000);
  EXPECT_EQ(Status(b), PS_PROCIMAGE);
  proc.FBusy = false;
  // With script and processor both at rest, 2200 ms is past the two-second limit and b can take
  // over.
  Tick(2200);
  EXPECT_EQ(Status(b), PS_READY);
}

// One well-formed request of every state-changing code, and what it would change.
struct TChangeCase {
  uint8_t code;
  uint8_t sub;
  std::string data;
};

// The values are chosen so that the refusal test can look for their traces: job 99, the file
// 7.bin, the directory /media and the first camera flag. The settings request stops after its six
// camera flags and is still acknowledged, so a short packet of that code is no ground for refusal.
std::vector<TChangeCase> ChangeCases() {
  return {
      {HC_IMAGE, 'I', TPayload().Word(10).Word(2).DWord(4).Word(1).DWord(99).Data()},
      {HC_CONFIG, '!', TPayload().Byte(1).Byte(1).Byte(1).Byte(1).Byte(1).Byte(1).Data()},
      {HC_EXEC_SCRIPT, '!', "Park"},
      {HC_FILE, 'I', TPayload().Byte(1).Str("7.bin").DWord(10).Word(1).Data()},
      {HC_DIR_INIT, 'I', "/media"},
      {HC_START_PRINT, '!', ""},
      {HC_WIFI, ' ', TPayload().Str("net").Str("pw").Data()},
      {HC_EXTRA_PARAMS, '!', TPayload().Real(1.5f).Word(9).Bool(true).Data()},
      {HC_TRANSLATE_DISPLAY, '!', TPayload().Str("Hallo").Data()},
      {HC_SEND_CART_INFOS, '!', TPayload().Str("[45]").Data()},
  };
}

TEST_F(PrinterDispatcher, StateChangingCommandsOfAnotherHostAreRefusedWhileTheLockIsHeld) {
  EXPECT_EQ(Status(a), PS_READY);
  // A copy taken after the lock is held, to compare with once the refused requests are through.
  const TPrinterState before = state;
  // The clock stands still during the loop, so the lock of a cannot lapse halfway and let a later
  // request through.
  for (const auto& c : ChangeCases()) {
    EXPECT_TRUE(Send(b, c.code, c.sub, c.data).empty()) << int(c.code);
  }
  EXPECT_TRUE(hooks.FCalls.empty());
  EXPECT_EQ(state.EGlobTimeToSleep, before.EGlobTimeToSleep);
  EXPECT_TRUE(state.FDisplayStrings.empty());
  EXPECT_EQ(jobs.GetUniqueID(99), nullptr);
  EXPECT_EQ(b->FFilesTransferMng.FDirToRetrieve, "");
  EXPECT_FALSE(std::filesystem::exists(DefaultInstPkgFolder(dir.path()) / "7.bin"));
  EXPECT_FALSE(proc.FCamera.FUseCamera);
  // The refused requests must neither break the lock of a nor leave one with b.
  EXPECT_TRUE(a->FLocked);
  EXPECT_FALSE(b->FLocked);
  // Reading goes on for everybody.
  EXPECT_EQ(Send(b, HC_GET_VERSION, ' ').size(), 1u);
  // The empty serial keeps this a pure read, since a new serial would be stored and saved.
  EXPECT_EQ(Send(b, HC_GET_ID, ' ', TPayload().Str("").Data()).size(), 1u);
  EXPECT_EQ(Send(b, HC_CART_INFO, ' ').size(), 1u);
}

TEST_F(PrinterDispatcher, AStateChangingCommandTakesAFreeLock) {
  for (const auto& c : ChangeCases()) {
    // Each request has to meet a free lock. Without this, b would still hold it from the round
    // before and only the first case would prove anything.
    a->SetLocked(false);
    b->SetLocked(false);
    EXPECT_TRUE(Acked(Send(b, c.code, c.sub, c.data), c.code)) << int(c.code);
    EXPECT_TRUE(b->FLocked) << int(c.code);
    EXPECT_EQ(Status(a), PS_PROCIMAGE) << int(c.code);
  }
}

// ---------------------------------------------------------------------------------------------
// Settings (code 5)

std::string ConfigPacket(bool uvOverride, bool cartOverride, bool withStore = true) {
  // The fields are read in order and carry no names, so this sequence is the layout itself. A Real
  // takes five bytes, a sign and four for the magnitude.
  TPayload p;
  p.Byte(1).Byte(0).Byte(1).Byte(2).Byte(1).Byte(0);  // camera flags; 2 is not "true"
  p.Real(-1.25f).Byte(0);                              // height offset, do not wait
  p.Real(3.5f).Real(-2.0f).Real(1.5f);                 // offsets and rotation
  p.Real(4.0f);                                        // item height
  // The lamp values follow even when their flag is 0, and the same holds for the cartridge values
  // below. Leaving them out would shift every later field.
  p.Byte(uvOverride ? 1 : 0).Real(0.8f).Word(300).Real(6.5f);
  p.Byte(0).Word(2);                                   // monodirectional, 300 dpi
  p.Byte(cartOverride ? 1 : 0).Real(9.0f).Byte(3);
  p.Real(4.5f);                                        // tag height
  p.Byte(1).Real(33.0f).Byte(1);                       // warm, 33 degrees, use the lamp
  p.Word(2).Word(3).Real(120.0f).Real(75.0f).Bool(true);
  if (withStore) p.Bool(true).Str("Label 7");
  return p.Data();
}

TEST_F(PrinterDispatcher, ConfigFieldsArrive) {
  state.FStorePrint = true;
  EXPECT_TRUE(Acked(Send(a, HC_CONFIG, '!', ConfigPacket(true, true)), HC_CONFIG));
  // The sixth argument pair mirrors the packet: the fourth flag was sent as 2 and arrives as
  // false, because only 1 counts as set.
  const TCameraFlags cam{true, false, true, false, true, false, -1.25f, false};
  EXPECT_EQ(proc.FCamera, cam);
  EXPECT_FLOAT_EQ(proc.FOffsetX, 3.5f);
  EXPECT_FLOAT_EQ(proc.FOffsetY, -2.0f);
  EXPECT_FLOAT_EQ(proc.FRotation, 1.5f);
  EXPECT_EQ(proc.FPrintMode, PM_MONODIRECTIONAL);
  EXPECT_EQ(proc.FPrintType, PT_300);
  EXPECT_DOUBLE_EQ(state.EGlobZHTagHeight, 4.5);
  EXPECT_EQ(state.EGlobNumCopies, 2);
  EXPECT_EQ(state.EGlobOverwrite, 3);
  EXPECT_DOUBLE_EQ(state.EGlobHTemplate, 120.0);
  EXPECT_DOUBLE_EQ(state.EGlobZHMax, 75.0);
  EXPECT_TRUE(state.FResetRetAdj);
  EXPECT_TRUE(state.FStorePrint);
  EXPECT_EQ(state.FStorePrintName, "Label 7");

  // Without the two trailing fields the store request is cleared.
  EXPECT_TRUE(Acked(Send(a, HC_CONFIG, '!', ConfigPacket(true, true, false)), HC_CONFIG));
  EXPECT_FALSE(state.FStorePrint);
  EXPECT_EQ(state.FStorePrintName, "");
  // An unknown print type leaves the type alone.
  std::string bad = ConfigPacket(true, true);
  // The word starts at offset 46: six flags, five bytes of height offset and one flag make 12,
  // four Reals make 32, the lamp group of 1, 5, 2 and 5 makes 45, and the direction byte makes 46.
  // Changing the layout in ConfigPacket moves this offset.
  bad[46] = 0;
  bad[47] = 9;  // the print type word
  // The packet as a whole is still accepted, and the type set by the packets before stays in
  // place.
  EXPECT_TRUE(Acked(Send(a, HC_CONFIG, '!', bad), HC_CONFIG));
  EXPECT_EQ(proc.FPrintType, PT_300);
}

TEST_F(PrinterDispatcher, ConfigLampAndCartridgeSources) {
  TIniFile ini;
  // The section name is the cartridge number the record belongs to. Each value differs from those
  // of the host, of the card and of the preset state, so a result shows where it came from.
  ini.LoadFromString(
      "[45]\nvolt=9.5\npulse=1.7\nwarm=0\ntemp=42.5\nuseuv=0\npowuv=1.2\nuvoffs=7.25\n");
  ovr.LoadFromIni(ini);
  sd.SmartCardPresent = true;
  sd.GetValue("HP_SMART_CARD_INK_FIRING_VOLTAGE")->ValueFloat = 10.5f;
  sd.GetValue("HP_SMART_CARD_INK_PULSE_WIDTH")->ValueFloat = 1.9f;  // index 4

  // Lamp and cartridge settings are chosen separately. An override flag in the packet makes the
  // host's values win, even with an invalid card. Otherwise the record for the cartridge number is
  // used if the card values are valid, then the card itself. NONE means that the state keeps what
  // it had.
  enum Src { HOST, RECORD, CARD, NONE };
  const struct {
    bool uvOvr, cartOvr, record, valid;
    int cardTemp;
    Src lamp, cart;
  } cases[] = {
      {true, true, true, true, 25, HOST, HOST},
      {true, false, true, true, 25, HOST, RECORD},
      {false, true, true, true, 25, RECORD, HOST},
      {false, false, true, true, 25, RECORD, RECORD},
      {false, false, false, true, 25, NONE, CARD},
      {false, false, false, true, 20, NONE, CARD},
      {false, false, true, false, 25, NONE, NONE},  // a record is used only with valid values
      {true, true, false, false, 25, HOST, HOST},
      {false, false, false, false, 25, NONE, NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.uvOvr << c.cartOvr << c.record << c.valid << " "
                                    << c.cardTemp);
    // Every row starts from the same presets. The number 7 appears in none of the sources, so
    // finding it afterwards proves that a field was left alone.
    state = TPrinterState{};
    state.CKGlobUseUVLamp = state.FGlobUseUVLamp = true;
    state.EGlobUVCurrent = 7.0;
    state.EGlobUVLeds = 7;
    state.EGlobZUVTagOffs = 7.0;
    state.EGlobVoltage = 7.0;
    state.ECartImpulse = state.FCartImpulse = 7;
    state.CKGlobCartWarm = state.GlobCartWarm = true;
    state.EGlobWarmTemp = state.FGlobWarmTemp = 7.0;
    sd.Valid = c.valid;
    // The overrides hold a record for 45 and none for 46, so the number alone decides whether a
    // record is found.
    sd.CartridgeNumber = c.record ? 45 : 46;
    sd.GetValue("HP_SMART_CARD_INK_PULSE_WARMING_TEMP")->ValueInt = c.cardTemp;
    ASSERT_TRUE(Acked(Send(a, HC_CONFIG, '!', ConfigPacket(c.uvOvr, c.cartOvr)), HC_CONFIG));

    switch (c.lamp) {
      case HOST:
        EXPECT_TRUE(state.CKGlobUseUVLamp && state.FGlobUseUVLamp);
        // 0.8 has no exact float form, so the value widened to double is compared with a
        // tolerance; 6.5 is exact and needs none.
        EXPECT_NEAR(state.EGlobUVCurrent, 0.8, 1e-6);
        EXPECT_EQ(state.EGlobUVLeds, 300);
        EXPECT_DOUBLE_EQ(state.EGlobZUVTagOffs, 6.5);
        break;
      case RECORD:
        EXPECT_FALSE(state.CKGlobUseUVLamp || state.FGlobUseUVLamp);
        EXPECT_DOUBLE_EQ(state.EGlobUVCurrent, 1.2);
        // The record text gives no value for this field, so 511 is supplied on the way and does
        // not come from the ini lines.
        EXPECT_EQ(state.EGlobUVLeds, 511);
        EXPECT_DOUBLE_EQ(state.EGlobZUVTagOffs, 7.25);
        break;
      case CARD:
      case NONE:
        // The card has no lamp settings to offer, so for the lamp this case differs from NONE only
        // in the working flag checked next.
        EXPECT_TRUE(state.CKGlobUseUVLamp);
        EXPECT_EQ(state.FGlobUseUVLamp, c.cart != CARD);  // the card path switches it off
        EXPECT_EQ(state.EGlobUVCurrent, 7.0);
        EXPECT_EQ(state.EGlobUVLeds, 7);
        break;
    }
    switch (c.cart) {
      case HOST:
        EXPECT_DOUBLE_EQ(state.EGlobVoltage, 9.0);
        EXPECT_EQ(state.ECartImpulse, 3);
        EXPECT_EQ(state.FCartImpulse, 3);
        EXPECT_TRUE(state.CKGlobCartWarm && state.GlobCartWarm);
        EXPECT_DOUBLE_EQ(state.FGlobWarmTemp, 33.0);
        break;
      case RECORD:
        EXPECT_DOUBLE_EQ(state.EGlobVoltage, 9.5);
        // The pulse of 1.7 in the record becomes index 2, just as the 1.9 on the card becomes
        // index 4.
        EXPECT_EQ(state.FCartImpulse, 2);
        EXPECT_FALSE(state.CKGlobCartWarm || state.GlobCartWarm);
        EXPECT_DOUBLE_EQ(state.EGlobWarmTemp, 42.5);
        break;
      case CARD:
        EXPECT_NEAR(state.EGlobVoltage, 10.5, 1e-6);
        EXPECT_EQ(state.ECartImpulse, 4);
        EXPECT_EQ(state.FCartImpulse, 4);
        // Warming depends on the card's temperature, with 21 as the lowest value that turns it on:
        // the row with 25 warms and the row with 20 does not.
        EXPECT_EQ(state.GlobCartWarm, c.cardTemp >= 21);
        EXPECT_EQ(state.CKGlobCartWarm, c.cardTemp >= 21);
        // The temperature is taken over even where it leaves warming off.
        EXPECT_DOUBLE_EQ(state.FGlobWarmTemp, c.cardTemp);
        break;
      case NONE:
        EXPECT_EQ(state.EGlobVoltage, 7.0);
        EXPECT_EQ(state.FCartImpulse, 7);
        EXPECT_TRUE(state.GlobCartWarm);
        break;
    }
  }
}

TEST_F(PrinterDispatcher, ConfigCardPulseIsClamped) {
  sd.Valid = true;
  sd.CartridgeNumber = 46;
  // The widths in these tests fit steps of 0.1 counted from 1.5, so 2.2 gives 7. By that rule 4.0
  // would give 25 and 0.5 would give -10, and they are held at the ends 12 and 0.
  for (auto [us, idx] : {std::pair{4.0f, 12}, {0.5f, 0}, {2.2f, 7}}) {
    sd.GetValue("HP_SMART_CARD_INK_PULSE_WIDTH")->ValueFloat = us;
    ASSERT_TRUE(Acked(Send(a, HC_CONFIG, '!', ConfigPacket(false, false)), HC_CONFIG));
    EXPECT_EQ(state.FCartImpulse, idx) << us;
  }
}

// ---------------------------------------------------------------------------------------------
// Image transfer (code 3)

class PrinterDispatcherImage : public PrinterSideFixture {
 protected:
  // A source image through the host's encoder.
  void MakeSource(int w, int h) {
    // The later comparison covers the whole plate, so the area outside w and h has to be blank as
    // well.
    host.FBitmapBytes.Clear();
    host.FImgWidth = w;
    host.FImgHeight = h;
    // A fixed seed gives the same picture on each run, so a failure can be repeated.
    uint32_t x = 12345;
    for (int y = 0; y < h; ++y) {
      for (int i = 0; i < w; ++i) {
        x = x * 1103515245u + 12345u;
        // Squares of 40 dots give long runs, and scattered dots, about one in five, break up the
        // others, so the encoder meets both kinds of data. The upper half of x is used because the
        // low bits of such a generator repeat after a short period.
        host.FBitmapBytes.At(i, y) = ((x >> 16) % 5 == 0 || (i / 40 + y / 40) % 2) ? 1 : 0;
      }
    }
    // Must come after the bitmap is filled, because the size, chunk count and length for the
    // announcement are taken from it here.
    host.GetTransferData(width, height, chunks, length);
  }
  bool PlateEqualsSource() const {
    const TFastBitmap& plate = proc.FImgConv.FBitmapBytes;
    // One row at a time and only PLATE_WIDTH bytes of it, so nothing is assumed about how rows lie
    // next to each other in memory.
    for (int y = 0; y < PLATE_HEIGHT; ++y) {
      if (std::memcmp(plate.Row(y), host.FBitmapBytes.Row(y), PLATE_WIDTH) != 0) return false;
    }
    return true;
  }
  std::string Chunk(int num, const std::vector<uint8_t>& data) {
    return TPayload().DWord(static_cast<uint32_t>(num))
        .Raw(std::string(data.begin(), data.end()))
        .Data();
  }

  TImageConverter host;
  int width = 0, height = 0, chunks = 0, length = 0;
};

TEST_F(PrinterDispatcherImage, TransferDecodesTheSourceAndRegistersTheJob) {
  MakeSource(700, 260);
  // The loop below repeats chunk 1 and should have more to send after it; a picture that fits in
  // fewer chunks would pass without testing that.
  ASSERT_GT(chunks, 2);
  proc.FImageLoaded = true;  // left from the previous page
  const std::string init =
      TPayload().Word(width).Word(height).DWord(length).Word(chunks).DWord(4242).Data();
  EXPECT_TRUE(Acked(Send(a, HC_IMAGE, 'I', init), HC_IMAGE));
  // The announcement alone withdraws the old page, so it cannot be taken for the new one while
  // chunks are still arriving.
  EXPECT_FALSE(proc.FImageLoaded);
  ASSERT_NE(jobs.GetUniqueID(4242), nullptr);
  EXPECT_EQ(jobs.Item(0).FUniqueID, 4242u);

  std::vector<uint8_t> data;
  bool done = false;
  int num = 0;
  // GetTransferChunk moves num on by itself, so the loop has no increment. The call that sets done
  // ends the loop before anything more is sent.
  for (host.GetTransferChunk(num, data, done); !done; host.GetTransferChunk(num, data, done)) {
    EXPECT_TRUE(Acked(Send(a, HC_IMAGE, 'C', Chunk(num, data)), HC_IMAGE));
    if (num == 1) {  // a retransmission (lost acknowledge) is harmless
      EXPECT_TRUE(Acked(Send(a, HC_IMAGE, 'C', Chunk(num, data)), HC_IMAGE));
    }
  }
  // Checked ahead of the end request: the chunks are decoded as they arrive, and the end only
  // marks the image as loaded and starts the placement.
  EXPECT_TRUE(PlateEqualsSource());
  EXPECT_TRUE(Acked(Send(a, HC_IMAGE, 'E'), HC_IMAGE));
  EXPECT_TRUE(proc.FImageLoaded);
  EXPECT_EQ(proc.FPlacements, 1);

  // Without a job identifier nothing is registered; a busy processor is not restarted.
  EXPECT_TRUE(Acked(Send(a, HC_IMAGE, 'I', TPayload().Word(1).Word(1).DWord(1).Word(1).Data()),
                    HC_IMAGE));
  EXPECT_EQ(jobs.Item(0).FUniqueID, 4242u);
  proc.FBusy = true;
  // The request is acknowledged all the same; only the placement is left out, so the count stays
  // at 1.
  EXPECT_TRUE(Acked(Send(a, HC_IMAGE, 'E'), HC_IMAGE));
  EXPECT_EQ(proc.FPlacements, 1);
}

TEST_F(PrinterDispatcherImage, OversizedImageAndShortChunksChangeNothing) {
  MakeSource(300, 40);
  ASSERT_TRUE(Acked(Send(a, HC_IMAGE, 'I',
                         TPayload().Word(width).Word(height).DWord(length).Word(chunks).Data()),
                    HC_IMAGE));
  std::vector<uint8_t> data;
  bool done = false;
  int num = 0;
  for (host.GetTransferChunk(num, data, done); !done; host.GetTransferChunk(num, data, done)) {
    Send(a, HC_IMAGE, 'C', Chunk(num, data));
  }
  // A known picture on the plate is the reference for the rest of the test, so any later write to
  // it would show.
  ASSERT_TRUE(PlateEqualsSource());

  // The plate is 3544 by 4252 dots. The first two sizes exceed it by one dot in one direction
  // each, and the third is the largest that two words can hold.
  for (auto [w, h] : {std::pair{3545, 10}, {10, 4253}, {65535, 65535}}) {
    EXPECT_TRUE(Send(a, HC_IMAGE, 'I', TPayload().Word(w).Word(h).DWord(9).Word(1).DWord(77)
                                           .Data())
                    .empty())
        << w << "x" << h;
  }
  // Size is checked before the job is registered, otherwise a refused image would leave identifier
  // 77 in the list.
  EXPECT_EQ(jobs.GetUniqueID(77), nullptr);
  EXPECT_EQ(proc.FImgConv.FImgWidth, 300);
  // A chunk begins with a number of four bytes, and these have none, one and three. Unlike an
  // oversized announcement they are acknowledged, but nothing is decoded. The explicit lengths are
  // needed because a C string would end at its first zero byte.
  for (const std::string& shortChunk : std::vector<std::string>{
           std::string(), std::string("\x00", 1), std::string("\x00\x00\xFF", 3)}) {
    EXPECT_TRUE(Acked(Send(a, HC_IMAGE, 'C', shortChunk), HC_IMAGE));
  }
  EXPECT_TRUE(PlateEqualsSource());
  // The plate itself is not too large.
  EXPECT_TRUE(Acked(Send(a, HC_IMAGE, 'I',
                         TPayload().Word(3544).Word(4252).DWord(0).Word(0).Data()),
                    HC_IMAGE));
}

// ---------------------------------------------------------------------------------------------
// Update file (code 8)

class PrinterDispatcherFile : public PrinterSideFixture {
 protected:
  std::string Init(const std::string& name, uint32_t size, uint16_t count) {
    return TPayload().Byte(TT_UPDFILE).Str(name).DWord(size).Word(count).Data();
  }
  std::string Chunk(uint32_t num, const std::string& bytes) {
    return TPayload().DWord(num).Raw(bytes).Data();
  }
  std::filesystem::path Folder() const { return DefaultInstPkgFolder(dir.path()); }
  std::string Content(size_t n) {
    std::string s(n, '\0');
    // 4096 times 7 is a multiple of 256, so without the second term each chunk would hold the same
    // bytes and a mix-up would go unnoticed. With it, chunk k is shifted by k.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    return s;
  }
};

TEST_F(PrinterDispatcherFile, ChunksLandAtTheirOffsetsInAnyOrderAndInstall) {
  // 9192 bytes, which makes two full chunks and a last one of 1000 bytes.
  const std::string content = Content(4096 * 2 + 1000);
  EXPECT_TRUE(Acked(Send(a, HC_FILE, 'I', Init("30007.bin", content.size(), 3)), HC_FILE));
  EXPECT_EQ(a->FTypeTransfer, TT_UPDFILE);
  // The last chunk comes first and chunk 1 comes twice. Each has to be placed at its number times
  // 4096, since appending in order of arrival would scramble the file.
  for (uint32_t k : {2u, 0u, 1u, 1u}) {
    EXPECT_TRUE(Acked(Send(a, HC_FILE, 'C', Chunk(k, content.substr(k * 4096, 4096))), HC_FILE))
        << k;
  }
  EXPECT_TRUE(Acked(Send(a, HC_FILE, 'E'), HC_FILE));
  EXPECT_EQ(ReadFile(Folder() / "30007.bin"), content);
  // The end of the transfer only closes the file; loading and installing wait for the 'R' request.
  EXPECT_FALSE(hooks.Called("LoadPkg"));
  EXPECT_TRUE(Acked(Send(a, HC_FILE, 'R'), HC_FILE));
  // The package must be loaded before it is installed, so the order of the last two calls is
  // compared and not just their presence.
  const std::vector<std::string> tail(hooks.FCalls.end() - 2, hooks.FCalls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"LoadPkg " + (Folder() / "30007.bin").string(),
                                            "InstallPackage"}));
  // A repeated request (lost acknowledge) is answered without installing twice.
  EXPECT_TRUE(Acked(Send(a, HC_FILE, 'R'), HC_FILE));
  EXPECT_EQ(std::count(hooks.FCalls.begin(), hooks.FCalls.end(), "InstallPackage"), 1);
}

TEST_F(PrinterDispatcherFile, RefusedAnnouncementsCreateNothing) {
  // The accepted form is an optional minus sign, digits and a lower-case ".bin". These names break
  // it through path parts, letters, missing digits, a second sign, too many digits, a further
  // extension or a zero byte inside.
  for (const std::string& name : std::vector<std::string>{
           "../x.bin", "x.bin", "/tmp/1.bin", "..\\1.bin", "1.bin/..", "12345678901.bin", "-.bin",
        "1.BIN", "1.bin.sh", "--1.bin", ".bin", std::string("1\0.bin", 6)}) {
    EXPECT_TRUE(Send(a, HC_FILE, 'I', Init(name, 10, 1)).empty()) << name;
  }
  // Cut short inside the name or the numbers.
  EXPECT_TRUE(Send(a, HC_FILE, 'I', Init("1.bin", 10, 1).substr(0, 9)).empty());
  EXPECT_TRUE(Send(a, HC_FILE, 'I', std::string("\x01", 1)).empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.bin"));
  // This is where "../x.bin" would land if it were joined to the package folder.
  EXPECT_FALSE(std::filesystem::exists(Folder().parent_path() / "x.bin"));
  // The existence test comes first because is_empty throws for a path that is not there.
  EXPECT_TRUE(!std::filesystem::exists(Folder()) || std::filesystem::is_empty(Folder()));
  EXPECT_FALSE(a->FFileTransOpen);
  // The names hosts send are taken.
  for (const std::string& name : std::vector<std::string>{"1.bin", "-42.bin", "4294967295.bin"}) {
    EXPECT_TRUE(Acked(Send(a, HC_FILE, 'I', Init(name, 10, 1)), HC_FILE)) << name;
  }
}

TEST_F(PrinterDispatcherFile, ChunksOutsideTheAnnouncedFileAreRefused) {
  EXPECT_TRUE(Send(a, HC_FILE, 'C', Chunk(0, "abc")).empty());  // no transfer open
  // 5000 bytes in two chunks leave 904 for chunk 1, which starts at 4096. That is why 905 bytes
  // are refused below and 904 are taken.
  ASSERT_TRUE(Acked(Send(a, HC_FILE, 'I', Init("5.bin", 5000, 2)), HC_FILE));
  EXPECT_TRUE(Send(a, HC_FILE, 'C', Chunk(2, "x")).empty());             // beyond the count
  // The largest number a chunk can carry. Its offset would not fit in 32 bits, and it is refused
  // like any other number beyond the count.
  EXPECT_TRUE(Send(a, HC_FILE, 'C', Chunk(0xFFFFFFFF, "x")).empty());
  EXPECT_TRUE(Send(a, HC_FILE, 'C', Chunk(1, std::string(905, 'y'))).empty());  // past the end
  EXPECT_TRUE(Send(a, HC_FILE, 'C', std::string("\x00\x00", 2)).empty());       // no number
  EXPECT_TRUE(Acked(Send(a, HC_FILE, 'C', Chunk(1, std::string(904, 'y'))), HC_FILE));
  // Only a complete file takes the package's name.
  EXPECT_TRUE(Acked(Send(a, HC_FILE, 'C', Chunk(0, std::string(4096, 'x'))), HC_FILE));
  EXPECT_TRUE(Acked(Send(a, HC_FILE, 'E'), HC_FILE));
  EXPECT_EQ(std::filesystem::file_size(Folder() / "5.bin"), 5000u);
  // After the end the transfer takes no more chunks.
  EXPECT_TRUE(Send(a, HC_FILE, 'C', Chunk(0, "z")).empty());
}

TEST_F(PrinterDispatcherFile, InstallNeedsAClosedCompleteTransfer) {
  EXPECT_TRUE(Send(a, HC_FILE, 'R').empty());  // nothing received
  const std::string content = Content(5000);
  ASSERT_TRUE(Acked(Send(a, HC_FILE, 'I', Init("9.bin", 5000, 2)), HC_FILE));
  ASSERT_TRUE(Acked(Send(a, HC_FILE, 'C', Chunk(0, content.substr(0, 4096))), HC_FILE));
  EXPECT_TRUE(Send(a, HC_FILE, 'R').empty());  // still open
  // Ending an incomplete transfer is acknowledged, so a host learns of the gap only when its
  // install request stays unanswered.
  ASSERT_TRUE(Acked(Send(a, HC_FILE, 'E'), HC_FILE));
  EXPECT_TRUE(Send(a, HC_FILE, 'R').empty());  // chunk 1 never came
  EXPECT_FALSE(hooks.Called("LoadPkg"));
  EXPECT_FALSE(hooks.Called("InstallPackage"));
  // A new announcement starts over, and a complete one installs.
  ASSERT_TRUE(Acked(Send(a, HC_FILE, 'I', Init("9.bin", 5000, 2)), HC_FILE));
  // The chunks come in reverse order again, so completeness cannot be judged by whether the last
  // one has arrived.
  ASSERT_TRUE(Acked(Send(a, HC_FILE, 'C', Chunk(1, content.substr(4096))), HC_FILE));
  ASSERT_TRUE(Acked(Send(a, HC_FILE, 'C', Chunk(0, content.substr(0, 4096))), HC_FILE));
  ASSERT_TRUE(Acked(Send(a, HC_FILE, 'E'), HC_FILE));
  EXPECT_TRUE(Acked(Send(a, HC_FILE, 'R'), HC_FILE));
  EXPECT_TRUE(hooks.Called("InstallPackage"));
  EXPECT_EQ(ReadFile(Folder() / "9.bin"), content);
  // Other subcommands are not answered.
  EXPECT_TRUE(Send(a, HC_FILE, 'X').empty());
}

// ---------------------------------------------------------------------------------------------
// The other codes

TEST_F(PrinterDispatcher, RemoteDirectoryInit) {
  EXPECT_TRUE(Acked(Send(a, HC_DIR_INIT, 'I', "/media/usb"), HC_DIR_INIT));
  EXPECT_EQ(a->FFilesTransferMng.FDirToRetrieve, "/media/usb");
  // Only 'I' sets the directory. Other subcommands get no reply and leave the earlier value
  // standing, whereas an empty path sent with 'I' is valid and clears it.
  EXPECT_TRUE(Send(a, HC_DIR_INIT, 'C', "/etc").empty());
  EXPECT_TRUE(Send(a, HC_DIR_INIT, ' ', "").empty());
  EXPECT_EQ(a->FFilesTransferMng.FDirToRetrieve, "/media/usb");
  EXPECT_TRUE(Acked(Send(a, HC_DIR_INIT, 'I', ""), HC_DIR_INIT));
  EXPECT_EQ(a->FFilesTransferMng.FDirToRetrieve, "");
  // A refused subcommand does not take a free lock.
  a->SetLocked(false);
  Send(b, HC_DIR_INIT, 'X', "");
  EXPECT_FALSE(b->FLocked);
}

TEST_F(PrinterDispatcher, ScriptPrintWifiSleepDisplayAndCartridgeLines) {
  // Running a script must drop a pending display command and end the sleep, so both are set
  // beforehand.
  state.ENextionCommand = "page 2";
  state.FSleeping = true;
  EXPECT_TRUE(Acked(Send(a, HC_EXEC_SCRIPT, '!', "ds_Do_Print"), HC_EXEC_SCRIPT));
  EXPECT_EQ(state.ENextionCommand, "");
  EXPECT_FALSE(state.FSleeping);
  EXPECT_EQ(hooks.FCalls.back(), "LoadAndRunScript ds_Do_Print");

  state.FSleeping = true;
  EXPECT_TRUE(Acked(Send(a, HC_START_PRINT, '!'), HC_START_PRINT));
  EXPECT_FALSE(state.FSleeping);
  EXPECT_EQ(hooks.FCalls.back(), "StartPrint");

  // The third field is optional: without it the printer joins a network as a station, and true
  // makes it an access point.
  EXPECT_TRUE(Acked(Send(a, HC_WIFI, ' ', TPayload().Str("Shop").Str("s3cret").Data()), HC_WIFI));
  EXPECT_EQ(hooks.FCalls.back(), "ConnectWifi Shop s3cret STA");
  EXPECT_TRUE(Acked(Send(a, HC_WIFI, ' ', TPayload().Str("Ap").Str("pw").Bool(true).Data()),
                    HC_WIFI));
  EXPECT_EQ(hooks.FCalls.back(), "ConnectWifi Ap pw AP");

  state.FSleeping = true;
  EXPECT_TRUE(Acked(Send(a, HC_EXTRA_PARAMS, '!',
                         TPayload().Real(-0.6f).Word(45).Bool(true).Data()),
                    HC_EXTRA_PARAMS));
  EXPECT_NEAR(state.EGlobRetAdj_, -0.6, 1e-6);
  EXPECT_EQ(state.EGlobTimeToSleep, 45);
  // Time and power button each have a second field that must follow the first, so both fields of
  // each pair are checked.
  EXPECT_EQ(state.FTimeToSleep, 45);
  EXPECT_TRUE(state.CKSleepOnPowerBtn && state.FUseSleep);
  EXPECT_FALSE(state.FSleeping);
  EXPECT_EQ(hooks.FCalls.back(), "SaveExtraIni");

  state.FDisplayStrings = {"old"};
  EXPECT_TRUE(Acked(Send(a, HC_TRANSLATE_DISPLAY, '!',
                         TPayload().Str("Start").Str("").Str("Stopp").Data()),
                    HC_TRANSLATE_DISPLAY));
  // The new list replaces the old one, and the empty text keeps its place so that the texts after
  // it stay at their positions.
  EXPECT_EQ(state.FDisplayStrings, (std::vector<std::string>{"Start", "", "Stopp"}));
  EXPECT_TRUE(state.FTimedSendTranslationToDisplay);
  EXPECT_EQ(hooks.FCalls.back(), "SaveLastDisplayLang");

  EXPECT_TRUE(Acked(Send(a, HC_SEND_CART_INFOS, '!', TPayload().Str("[45]").Str("volt=9").Data()),
                    HC_SEND_CART_INFOS));
  // The recording hook adds brackets around each line, so the section line shows up with two
  // pairs.
  EXPECT_EQ(hooks.FCalls.back(), "SaveCartInfos [[45]] [volt=9]");
}

TEST_F(PrinterDispatcher, CartridgeValuesReply) {
  sd.Valid = true;
  sd.CartridgeNumber = 45;
  sd.GetValue("HP_SMART_CARD_INK_FIRING_VOLTAGE")->ValueFloat = 10.5f;
  auto r = Send(a, HC_CART_INFO, ' ');
  ASSERT_EQ(r.size(), 1u);
  // A second, fresh manager reads the reply, so the values found in it can only have come from the
  // bytes.
  TSDValuesMng back(clock);
  ASSERT_TRUE(back.LoadFromBytes(reinterpret_cast<const uint8_t*>(r[0].Data.data()),
                                 r[0].Data.size()));
  EXPECT_TRUE(back.Valid);
  EXPECT_EQ(back.CartridgeNumber, 45u);
  EXPECT_FLOAT_EQ(back.GetValue("HP_SMART_CARD_INK_FIRING_VOLTAGE")->ValueFloat, 10.5f);
}

TEST_F(PrinterDispatcher, KorvelHooksAnswerAVirtualMachine) {
  TKorvelMachineHooks k;
  std::string id;
  int32_t code = 0, vers = 0;
  k.GetMachineData(id, code, vers);
  EXPECT_EQ(id, "Virtual");
  EXPECT_EQ(code, 3);
  EXPECT_EQ(vers, 1);
}

TEST_F(PrinterDispatcher, ScriptNamesRunOnlyWhenTheScriptsFolderListsThem) {
  const auto scripts = dir.path() / "scripts";
  std::filesystem::create_directories(scripts);
  // Two numbered files share the name Park. Number 10 must win over 2, which a comparison as text
  // would get wrong.
  for (const char* f : {"Park.2.scc", "Park.10.scc", "Clean.1.scc"}) {
    std::ofstream(scripts / f) << "x";
  }
  std::ofstream(dir.path() / "Evil.1.scc") << "x";  // beside the folder, not in it
  TScriptDir listing;
  listing.ParseScripts(scripts);
  TListedScriptHooks listed;
  listed.FScripts = &listing;
  std::vector<std::string> ran;
  listed.FOnRunScript = [&](const TScriptFileEntry& e) { ran.push_back(e.FFileName); };
  // The manager's environment is changed while it runs, and the requests below reach the new
  // hooks.
  mng->FEnv.Hooks = &listed;
  for (const char* name : {"Park", "../Evil", "Evil", "Park.2", "/tmp/Park", "", "Clean"}) {
    // Unlisted names are acknowledged too, so the host cannot tell from the reply whether a script
    // ran. That shows only in the list of files below.
    EXPECT_TRUE(Acked(Send(a, HC_EXEC_SCRIPT, '!', name), HC_EXEC_SCRIPT)) << name;
  }
  EXPECT_EQ(ran, (std::vector<std::string>{(scripts / "Park.10.scc").string(),
                                           (scripts / "Clean.1.scc").string()}));
  // The hooks with the listing are local and are gone before the manager, which must not keep a
  // pointer to them.
  mng->FEnv.Hooks = &hooks;
}

// ---------------------------------------------------------------------------------------------
// Remote files manager

TEST(PrinterDispatcherFiles, TransferItemsAndTheHostSideListingStart) {
  TFilesTransferMng m;
  int raised = 0;
  // GetRemoteDirsFiles stores the directory before it raises the event, so the handler can already
  // read it from the sender.
  m.FOnGetRemoteDirsFilesInit = [&](TFilesTransferMng* s) {
    EXPECT_EQ(s->FRemoteDir, "/media");
    ++raised;
  };
  m.GetRemoteDirsFiles("/media");
  EXPECT_EQ(raised, 1);
  m.AddFileToTransfer("a.txt", "/media/a.txt", TM_UPLOAD);
  ASSERT_EQ(m.FFilesToTransfer.Count(), 1);

  const auto* item = m.FFilesToTransfer.GetAs<TFileTransferItem>(0);
  TObjectStream s(EngineRegistry());
  item->Store(s);
  // Each text has a two-byte length with the low byte first, 5 and 12 here, and the mode follows
  // in four bytes. The host packets put the high byte first, so the two formats cannot be
  // exchanged.
  EXPECT_EQ(ToHex(s.Data()), "05 00 61 2E 74 78 74 0C 00 2F 6D 65 64 69 61 2F 61 2E 74 78 74 "
                             "01 00 00 00");
  // Storing left the position at the end, and loading reads from the current position.
  s.SetPosition(0);
  TFileTransferItem back;
  back.Load(s);
  EXPECT_EQ(back.FDest, "/media/a.txt");
  EXPECT_EQ(back.FTransferMode, TM_UPLOAD);
  // Two empty texts followed by mode 3. The texts are valid, so the exception comes from a mode
  // that does not exist.
  TObjectStream bad(FromHex("00 00 00 00 03 00 00 00"), EngineRegistry());
  EXPECT_THROW(back.Load(bad), EObjectStream);

  m.FSL_Dirs_To_Send = {"a"};
  m.FSL_Files_To_Send = {"b"};
  m.ClearLists();
  EXPECT_TRUE(m.FSL_Dirs_To_Send.empty() && m.FSL_Files_To_Send.empty());
}

}  // namespace
}  // namespace lumet::test
