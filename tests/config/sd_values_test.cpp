/*
 * Checks that a TSDValuesMng keeps its named values, writes and reloads them byte for byte, and
 * refuses data it cannot read or write. Serialise gives the byte form that most of the comparisons
 * rest on, and FillLikeAPrinter gives a manager non-default contents, so that a load which leaves
 * old data behind shows up. The packet tests carry that byte form through a TPackDriver. The
 * SDValuesCex fixture counts prints against a fixed clock and a temporary folder, where the extra
 * values land in a file named after the cartridge serial.
 */
#include "config/sd_values.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "config/config_classes.h"
#include "engine/object_stream.h"
#include "protocol/pack_driver.h"
#include "test_support.h"

namespace lumet::test {
namespace {

// The order of the two saves is part of the format: header and Values list first, then the extra
// version and the extra list. A packet payload has the same layout, so the round-trip test can
// compare this result with the sent bytes.
std::vector<uint8_t> Serialise(const TSDValuesMng& m) {
  TObjectStream s(ConfigTypeRegistry());
  m.SaveToStream(s);
  m.SaveExtraValues(s);
  return s.Bytes();
}

// A failed load empties both lists, so even names that a fresh manager holds give nullptr
// afterwards.
void ExpectEmptyAndInvalid(const TSDValuesMng& m) {
  EXPECT_FALSE(m.Valid);
  EXPECT_FALSE(m.Enabled);
  EXPECT_EQ(m.ValueCount(), 0);
  EXPECT_EQ(m.ExtraValueCount(), 0);
  EXPECT_EQ(m.GetValue("HP_SMART_CARD_INK_PULSE_WIDTH"), nullptr);
  EXPECT_EQ(m.GetExtraValue("NumPrint"), nullptr);
}

// A manager as a printer with a cartridge fills it.
void FillLikeAPrinter(TSDValuesMng& m) {
  // The GetValue and GetExtraValue results below are used unchecked, so the manager passed in must
  // still hold its named values, as a fresh one does.
  m.Valid = true;
  m.SmartCardPresent = true;
  m.Enabled = true;
  // Both 32-bit halves are non-zero and differ, so a lost or swapped half shows up. Likewise
  // DropsDelta is above the signed 64-bit maximum, and the serial 70000 does not fit in 16 bits.
  m.DropsCounter = 0x0000000500000007ull;
  m.DropsDelta = 0xFFFFFFFFFFFFFFFEull;
  m.CartridgeClass = 2;
  m.CartridgeNumber = 45;
  m.CartIJ2LInfo = 0xA1B2C3D4u;
  m.CartSerial = 70000;
  m.InkPerc = -3;
  m.GetValue("HP_SMART_CARD_INK_PULSE_WIDTH")->ValueFloat = 1.9f;
  m.GetValue("HP_SMART_CARD_INK_FIRING_VOLTAGE")->ValueFloat = 9.75f;
  m.GetValue("HP_SMART_CARD_INK_PULSE_WARMING_TEMP")->ValueInt = 35;
  m.GetValue("HP_SMART_CARD_INK_MRU_PLATFORM_ID")->ValueStr = "LUMET-01";
  m.GetValue("?")->ValueInt = -1;
  m.GetExtraValue("NumPrint")->ValueInt = 1234;
  m.GetExtraValue("FirstDate")->ValueInt = 240315;
}

TEST(SDValues, FreshManagerHoldsTheNamedValuesInOrder) {
  TSDValuesMng m;
  ASSERT_EQ(m.ValueCount(), SD_VALUE_COUNT);
  EXPECT_EQ(m.ValueAt(0)->ValueName, "?");
  EXPECT_EQ(m.ValueAt(4)->ValueName, "HP_SMART_CARD_INK_MANUFACTURE_YEAR");
  EXPECT_EQ(m.ValueAt(34)->ValueName, "HP_SMART_CARD_INK_DENSITY");
  EXPECT_EQ(m.ValueAt(65)->ValueName, "HP_SMART_CARD_INK_FIRST_PLATFORM_ID");
  int floats = 0, strings = 0;
  for (int i = 0; i < m.ValueCount(); ++i) {
    const TSDValue* v = m.ValueAt(i);
    // A comparison adds 0 or 1, so the sums count types: 6 floats and 2 strings among the 66
    // values, which leaves 58 of neither kind.
    floats += v->ValueType == sdv_Float;
    strings += v->ValueType == sdv_Str;
    EXPECT_EQ(v->ValueInt, 0);
    EXPECT_EQ(v->ValueFloat, 0.0f);
    EXPECT_EQ(v->ValueStr, "");
    EXPECT_FALSE(v->ToUpdate);
  }
  EXPECT_EQ(floats, 6);
  EXPECT_EQ(strings, 2);
  EXPECT_EQ(m.GetValue("HP_SMART_CARD_INK_FIRING_FREQ")->ValueType, sdv_Float);
  EXPECT_EQ(m.GetValue("HP_SMART_CARD_INK_MRU_PLATFORM_ID")->ValueType, sdv_Str);
  EXPECT_EQ(m.GetValue("HP_SMART_CARD_INK_MAX_TEMP")->ValueType, sdv_Int);
  ASSERT_EQ(m.ExtraValueCount(), 3);
  EXPECT_EQ(m.ExtraValueAt(0)->ValueName, "FirstDate");
  EXPECT_EQ(m.ExtraValueAt(1)->ValueName, "LastDate");
  EXPECT_EQ(m.ExtraValueAt(2)->ValueName, "NumPrint");
  // Names are case-sensitive.
  EXPECT_EQ(m.GetValue("hp_smart_card_ink_density"), nullptr);
  EXPECT_EQ(m.GetExtraValue("numprint"), nullptr);
  EXPECT_FALSE(m.Valid || m.Enabled || m.SmartCardPresent);
}

// The expected bytes are packed by Python rather than by the stream class, so a mistake made alike
// in saving and loading cannot cancel out, as it could in a round trip.
TEST(SDValues, SerialisedFormMatchesAnIndependentWriter) {
  TSDValuesMng m;
  FillLikeAPrinter(m);
  std::vector<std::string> args;
  for (int i = 0; i < m.ValueCount(); ++i) {
    const TSDValue* v = m.ValueAt(i);
    args.push_back(v->ValueName + "\t" + std::to_string(v->ValueType));
  }
  // The "<" formats are little-endian without padding, so the header takes 4+1+1+8+8+16+1+4 = 43
  // bytes. A value takes 18 bytes plus the lengths of its name and its string: 19 for "?" with an
  // empty string.
  const std::string python = R"(
import struct, sys
def lstr(s):
    b = s.encode()
    return struct.pack('<H', len(b)) + b
def value(name, typ, i=0, f=0.0, s=''):
    return struct.pack('<H', 14987) + lstr(name) + struct.pack('<if', i, f) + lstr(s) + struct.pack('<i', typ)
def coll(items, capacity):
    return struct.pack('<Hiih', 150, len(items), capacity, 16) + b''.join(items)
special = {'HP_SMART_CARD_INK_PULSE_WIDTH': dict(f=1.9), 'HP_SMART_CARD_INK_FIRING_VOLTAGE': dict(f=9.75),
           'HP_SMART_CARD_INK_PULSE_WARMING_TEMP': dict(i=35), 'HP_SMART_CARD_INK_MRU_PLATFORM_ID': dict(s='LUMET-01'),
           '?': dict(i=-1)}
vals = []
for a in sys.argv[1:]:
    name, typ = a.split('\t')
    vals.append(value(name, int(typ), **special.get(name, {})))
out = struct.pack('<I??QQIIII?i', 0, True, True, 0x0000000500000007, 0xFFFFFFFFFFFFFFFE, 2, 45, 0xA1B2C3D4, 70000, True, -3)
out += coll(vals, 66)
out += struct.pack('<I', 0)
out += coll([value('FirstDate', 0, i=240315), value('LastDate', 0), value('NumPrint', 0, i=1234)], 3)
print(out.hex(' ').upper())
)";
  EXPECT_EQ(ToHex(Serialise(m)) + "\n", test::RunPython(python, args));
}

TEST(SDValues, FreshManagerRoundTripsThroughAPacket) {
  ManualClock clock;
  TSDValuesMng printerSide(clock);
  TPackDriver out(clock);
  out.FSender = 'M';
  out.FDestination = 'H';
  out.FCommand = 13;
  out.FSubCom = ' ';
  ASSERT_TRUE(printerSide.PutDataInPacket(out));
  // The sum is 43 header bytes, 12 for the list head, 66 values of 18 bytes plus their names, and
  // 95 bytes for the extra part.
  EXPECT_EQ(out.FDataLen, 3469);
  const std::vector<uint8_t> sentBytes = out.GetData();

  TPackDriver in(clock);
  in.FMasterSender = 'H';
  in.FGoodSenders.set('M');
  in.FSendersReceivers.set('M');
  TSDValuesMng hostSide(clock);
  FillLikeAPrinter(hostSide);  // a previous reply, to be replaced
  int received = 0;
  hostSide.OnCartInfoReceived = [&] { ++received; };
  bool loaded = false;
  // The callback runs inside ProcessReceivedChars, so loaded and received are already set when the
  // checks after that call read them.
  in.FOnPacketReceived = [&](TPackDriver* d, const TPacket&) {
    loaded = hostSide.GetDataFromPacket(*d);
  };
  EXPECT_EQ(in.ProcessReceivedChars(out.BuildFrame()), PK_READY);
  EXPECT_TRUE(loaded);
  EXPECT_EQ(received, 1);
  EXPECT_EQ(Serialise(hostSide), sentBytes);
  EXPECT_FALSE(hostSide.Valid);
  EXPECT_EQ(hostSide.CartSerial, 0u);
  EXPECT_EQ(hostSide.ValueCount(), SD_VALUE_COUNT);
  EXPECT_EQ(hostSide.GetValue("HP_SMART_CARD_INK_MRU_PLATFORM_ID")->ValueStr, "");
}

TEST(SDValues, AReplyThatCannotBeWrittenIsRefusedNotSentOrThrown) {
  const struct {
    // A string of 1000 characters fits its own length field, but 3469 + 1000 = 4469 bytes exceed
    // the packet. One of 70000 is past 65535, the largest 16-bit length, so it cannot even be
    // written to the stream.
    size_t idLength;
    const char* what;
  } cases[] = {{1000, "beyond the packet's 4160 bytes"}, {70000, "beyond a long string"}};
  for (const auto& c : cases) {
    TSDValuesMng m;
    m.GetValue("HP_SMART_CARD_INK_FIRST_PLATFORM_ID")->ValueStr.assign(c.idLength, 'x');
    TPackDriver drv;
    int sent = 0;
    drv.FOnTransmitPacket = [&](TPackDriver*, const std::string&) { ++sent; };
    bool ok = true;
    EXPECT_NO_THROW(ok = m.PutDataInPacket(drv)) << c.what;
    EXPECT_FALSE(ok) << c.what;
    // The refusal stays with the driver: a caller that ignores the false result and transmits
    // anyway gets PayloadOverflow, and nothing goes out.
    EXPECT_EQ(drv.TransmitPacket(), TTransmitResult::PayloadOverflow) << c.what;
    EXPECT_EQ(sent, 0);
  }
}

TEST(SDValues, FilledManagerRoundTripsEveryField) {
  TSDValuesMng a;
  FillLikeAPrinter(a);
  a.GetValue("HP_SMART_CARD_INK_DENSITY")->ToUpdate = true;
  a.GetValue("HP_SMART_CARD_INK_DENSITY")->ErrCount = 4;
  const std::vector<uint8_t> bytes = Serialise(a);
  TSDValuesMng b;
  ASSERT_TRUE(b.LoadFromBytes(bytes.data(), bytes.size()));
  EXPECT_TRUE(b.Valid);
  EXPECT_TRUE(b.Enabled);
  EXPECT_TRUE(b.SmartCardPresent);
  EXPECT_EQ(b.DropsCounter, a.DropsCounter);
  EXPECT_EQ(b.DropsDelta, a.DropsDelta);
  EXPECT_EQ(b.CartIJ2LInfo, 0xA1B2C3D4u);
  EXPECT_EQ(b.CartSerial, 70000u);
  EXPECT_EQ(b.GetCartidgeNumber(), 45u);
  EXPECT_EQ(b.InkPerc, -3);
  EXPECT_EQ(b.GetValue("HP_SMART_CARD_INK_PULSE_WIDTH")->ValueFloat, 1.9f);
  EXPECT_EQ(b.GetValue("HP_SMART_CARD_INK_MRU_PLATFORM_ID")->ValueStr, "LUMET-01");
  EXPECT_EQ(b.GetExtraValue("NumPrint")->ValueInt, 1234);
  // Pending-write state belongs to the card writer, not to the data.
  EXPECT_FALSE(b.GetValue("HP_SMART_CARD_INK_DENSITY")->ToUpdate);
  EXPECT_EQ(b.GetValue("HP_SMART_CARD_INK_DENSITY")->ErrCount, 0);
  // Saving the reloaded manager again also covers fields without a check of their own above, such
  // as CartridgeClass.
  EXPECT_EQ(Serialise(b), bytes);
}

TEST(SDValues, EveryTruncatedReplyFailsCleanlyAndLeavesNothingValid) {
  TSDValuesMng source;
  FillLikeAPrinter(source);
  const std::vector<uint8_t> bytes = Serialise(source);
  TPackDriver drv;
  for (size_t len = 0; len < bytes.size(); ++len) {
    TSDValuesMng m;
    FillLikeAPrinter(m);
    int received = 0;
    m.OnCartInfoReceived = [&] { ++received; };
    drv.SetDataStr(std::string(bytes.begin(), bytes.begin() + static_cast<long>(len)));
    EXPECT_FALSE(m.GetDataFromPacket(drv)) << len;
    // The callback fires once for a failed load too, so a listener must look at Valid and not take
    // the call as a sign of success.
    EXPECT_EQ(received, 1) << len;
    if (m.Valid || m.ValueCount() != 0 || m.ExtraValueCount() != 0) {
      ADD_FAILURE() << "prefix of " << len << " bytes left data behind";
      break;
    }
  }
}

// Offsets in the serialised form of a fresh manager.
constexpr size_t kValuesAt = 43;                // the Values collection's type code
constexpr size_t kFirstItemAt = kValuesAt + 12;  // the first value's type code

TEST(SDValues, ForeignCodesAndImpossibleCountsAreRefused) {
  TSDValuesMng fresh;
  const std::vector<uint8_t> good = Serialise(fresh);
  // Counted back from the end: 4 version bytes, a 12-byte list head, three values of 18 fixed
  // bytes and names of 9, 8 and 8 letters make 95, so the offset is 3469 - 95 = 3374.
  const size_t extraAt = good.size() - (4 + 12 + 3 * 18 + 9 + 8 + 8);  // ExtraValuesVersion
  auto patched = [&](size_t at, std::vector<uint8_t> with) {
    std::vector<uint8_t> b = good;
    std::copy(with.begin(), with.end(), b.begin() + static_cast<long>(at));
    return b;
  };
  // Patches are little-endian: FA 00 is 250, and 8C 3A is 14988, one above the value code 14987.
  // The huge count raises the capacity to the same number, so the case is not refused merely for a
  // capacity below the count. The type-3 case steps over the item code (2), the name "?" with its
  // length (3), the two numbers (8) and an empty string (2).
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"sorted collection code 250", patched(kValuesAt, {0xFA, 0x00})},
      {"script code 14704 for the list", patched(kValuesAt, {0x70, 0x39})},
      {"collection inside the list", patched(kFirstItemAt, {0x96, 0x00})},
      {"unknown item code", patched(kFirstItemAt, {0x8C, 0x3A})},
      {"count far beyond the bytes", patched(kValuesAt + 2, {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F})},
      {"negative count", patched(kValuesAt + 2, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"capacity below the count", patched(kValuesAt + 6, {0x01, 0x00, 0x00, 0x00})},
      {"value of type 3", patched(kFirstItemAt + 2 + 3 + 8 + 2, {0x03, 0x00, 0x00, 0x00})},
      {"extra list with a foreign item", patched(extraAt + 4 + 12, {0x6F, 0x39})},
  };
  ASSERT_EQ(good[extraAt + 4], 0x96);  // the offset arithmetic finds the extra list
  for (const auto& c : cases) {
    TSDValuesMng m;
    FillLikeAPrinter(m);
    EXPECT_FALSE(m.LoadFromBytes(c.bytes.data(), c.bytes.size())) << c.what;
    ExpectEmptyAndInvalid(m);
  }
  // The unchanged form still loads, so the cases above fail for their patch alone.
  TSDValuesMng m;
  EXPECT_TRUE(m.LoadFromBytes(good.data(), good.size()));
}

TEST(SDValues, ValidHeaderWithUnreadableListIsNotValid) {
  TSDValuesMng source;
  FillLikeAPrinter(source);
  std::vector<uint8_t> bytes = Serialise(source);
  bytes.resize(kValuesAt + 2);  // header says valid and enabled; the list stops at its code
  TSDValuesMng m;
  EXPECT_FALSE(m.LoadFromBytes(bytes.data(), bytes.size()));
  ExpectEmptyAndInvalid(m);
  // Header fields that were read correctly are dropped as well: the bytes carry serial 70000, yet
  // the manager ends with 0.
  EXPECT_EQ(m.CartSerial, 0u);
}

TEST(SDValues, DropCountersCarryIntoTheHighWord) {
  TSDValuesMng m;
  int updates = 0;
  m.OnDropsCounterUpdated = [&] { ++updates; };
  m.DropsCounter = 0xFFFFFFFFull;
  m.DropsDelta = 0xFFFFFFF0ull;
  m.AddDrops(1);
  EXPECT_EQ(m.DropsCounter, 0x100000000ull);
  EXPECT_EQ(m.DropsDelta, 0xFFFFFFF1ull);
  m.AddDrops(int64_t{3} << 32);
  EXPECT_EQ(m.DropsCounter, 0x400000000ull);
  m.AddDrops(-1);
  EXPECT_EQ(m.DropsCounter, 0x3FFFFFFFFull);
  EXPECT_EQ(updates, 3);
  const std::vector<uint8_t> b = Serialise(m);
  // Bytes 6 to 13 follow the 4-byte version and two flags; 0x3FFFFFFFF is stored there lowest byte
  // first.
  EXPECT_EQ(ToHex(std::vector<uint8_t>(b.begin() + 6, b.begin() + 14)), "FF FF FF FF 03 00 00 00");
  m.DropsCounter = ~0ull;
  m.AddDrops(2);
  EXPECT_EQ(m.DropsCounter, 1u);  // wraps, never undefined
}

class SDValuesCex : public ::testing::Test {
 protected:
  // Members are built in declaration order, so clock has to stay declared ahead of m, whose
  // constructor receives it, and dir ahead of any use in this body.
  SDValuesCex() : m(clock) {
    clock.SetNow(DateTime{2024, 3, 15, 10, 0, 0, 0});
    m.FCexFolder = dir.path() / "user" / "Korvel";
    m.FOnLog = [this](const std::string& line) { log.push_back(line); };
    m.Valid = true;
    m.Enabled = true;
    m.CartSerial = 123456;
  }
  std::filesystem::path Cex() const { return dir.path() / "user" / "Korvel" / "123456.cex"; }

  ManualClock clock;
  test::TempDir dir;
  TSDValuesMng m;
  std::vector<std::string> log;
};

TEST_F(SDValuesCex, ElevenPrintsWriteTheFileOnceOnTheEleventh) {
  for (int i = 1; i <= 10; ++i) {
    m.AddPrinted(1);
    ASSERT_FALSE(std::filesystem::exists(Cex())) << "after " << i;
  }
  // The store comes once more than 10 prints have gathered since PreviousPrinted: 11 - 0 here.
  // PreviousPrinted then moves to 11, so the next store falls on print 22.
  m.AddPrinted(1);
  ASSERT_TRUE(std::filesystem::exists(Cex()));
  EXPECT_EQ(m.PreviousPrinted, 11);
  EXPECT_EQ(m.GetIntDate(), 240315);
  std::filesystem::remove(Cex());
  for (int i = 0; i < 10; ++i) m.AddPrinted(1);
  EXPECT_FALSE(std::filesystem::exists(Cex()));

  // The file holds the extra part: version, then the list with today's LastDate.
  m.AddPrinted(1);
  std::ifstream in(Cex(), std::ios::binary);
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TObjectStream s(content, ConfigTypeRegistry());
  TSDValuesMng back;
  ASSERT_TRUE(back.LoadExtraValues(s));
  EXPECT_EQ(back.GetExtraValue("LastDate")->ValueInt, 240315);
  EXPECT_EQ(back.GetExtraValue("NumPrint")->ValueInt, 22);
  EXPECT_EQ(s.Remaining(), 0);
  EXPECT_TRUE(log.empty());
}

TEST_F(SDValuesCex, NothingIsWrittenUnlessValidAndEnabled) {
  for (const auto& [valid, enabled] : {std::pair{false, true}, std::pair{true, false}, std::pair{false, false}}) {
    m.Valid = valid;
    m.Enabled = enabled;
    // With both flags set, thirty prints would have stored at 11 and 22. The count itself goes on
    // regardless, which gives 3 * 30 = 90 at the end.
    for (int i = 0; i < 30; ++i) m.AddPrinted(1);
    EXPECT_FALSE(std::filesystem::exists(Cex())) << valid << enabled;
    EXPECT_EQ(m.PreviousPrinted, 0);
  }
  EXPECT_EQ(m.GetExtraValue("NumPrint")->ValueInt, 90);
}

TEST_F(SDValuesCex, AFolderThatCannotBeWrittenIsLoggedNotThrown) {
  std::filesystem::create_directories(dir.path() / "user");
  std::ofstream(dir.path() / "user" / "Korvel") << "a file where the folder should be";
  EXPECT_NO_THROW(for (int i = 0; i < 11; ++i) m.AddPrinted(1));
  // PreviousPrinted advances although the store failed, so the next attempt waits for another 11
  // prints instead of logging on every print.
  EXPECT_EQ(m.PreviousPrinted, 11);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("123456.cex"), std::string::npos);

  log.clear();
  m.FCexFolder.clear();
  EXPECT_FALSE(m.StoreExtraValues());
  EXPECT_EQ(log.size(), 1u);
}

}  // namespace
}  // namespace lumet::test
