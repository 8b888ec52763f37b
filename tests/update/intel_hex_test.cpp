// Intel HEX files into firmware images: the placement of every byte, the records that are
// used, ignored or refused, and images checked against objcopy on files written by others.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "hex_fixture.h"
#include "platform/text.h"
#include "test_support.h"
#include "update/bios.h"

namespace lumet::test {
namespace {

struct Parsed {
  THexParseResult Result;
  std::vector<uint8_t> Image;
  int32_t Length = -1;
};

Parsed Parse(const std::string& text) {
  Parsed p;
  p.Result = TBios::ParseHexText(text, p.Image, p.Length);
  return p;
}

Parsed ParseFile(const std::filesystem::path& path) {
  Parsed p;
  p.Result = TBios::ParseHexFile(path, p.Image, p.Length);
  return p;
}

std::string Lines(const std::vector<std::string>& lines, const std::string& eol = "\n") {
  std::string text;
  for (const auto& l : lines) text += l + eol;
  return text;
}

const std::vector<uint8_t> EIGHT = {0, 1, 2, 3, 4, 5, 6, 7};

// Offsets that hold something other than 0, as "offset=byte" pairs, to compare sparse images.
std::string NonZero(const std::vector<uint8_t>& image) {
  std::string s;
  for (size_t i = 0; i < image.size(); ++i) {
    if (image[i] != 0) s += std::to_string(i) + "=" + std::to_string(image[i]) + " ";
  }
  return s;
}

TEST(IntelHex, WordsDropTheirFourthByteAndFollowTheirAddress) {
  struct Case {
    const char* name;
    std::vector<std::string> records;
    int32_t length;
    std::string nonZero;  // the image's non-zero bytes
  };
  const Case cases[] = {
      {"at 0", {HexRecord(0, 0x0000, EIGHT), HexEnd()}, 6, "1=1 2=2 3=4 4=5 5=6 "},
      {"at 8", {HexRecord(0, 0x0008, EIGHT), HexEnd()}, 12, "7=1 8=2 9=4 10=5 11=6 "},
      // 0001 is 65536 HEX bytes further on: 49152 image bytes.
      {"linear 0001",
       {HexRecord(4, 0, {0x00, 0x01}), HexRecord(0, 0x0000, EIGHT), HexEnd()},
       49158,
       "49153=1 49154=2 49155=4 49156=5 49157=6 "},
      {"segment 1000",
       {HexRecord(2, 0, {0x10, 0x00}), HexRecord(0, 0x0004, {9, 8, 7, 6}), HexEnd()},
       49158,
       "49155=9 49156=8 49157=7 "},
      // A record that starts inside a word keeps every byte where its own address puts it:
      // 0xAA (A=2) at 2, 0xBB (A=3) dropped, 0xCC..0xEE (A=4..6) at 3..5, 0xFF (A=7) dropped.
      {"misaligned",
       {HexRecord(0, 0x0002, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}), HexEnd()},
       6,
       "2=170 3=204 4=221 5=238 "},
      {"odd start",
       {HexRecord(0, 0x0005, {0x11, 0x22, 0x33, 0x44}), HexEnd()},
       7,
       "4=17 5=34 6=68 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = Parse(Lines(c.records));
    ASSERT_TRUE(p.Result) << p.Result.Error;
    EXPECT_EQ(p.Length, c.length);
    EXPECT_EQ(p.Image.size(), static_cast<size_t>(c.length));
    EXPECT_EQ(NonZero(p.Image), c.nonZero);
    EXPECT_EQ(p.Result.Dropped, 0u);
  }
}

TEST(IntelHex, RecordsThatAreUsedIgnoredOrEndTheFile) {
  const std::string data = HexRecord(0, 0, {1, 2, 3});
  struct Case {
    const char* name;
    std::string text;
    int32_t length;
    std::string nonZero;
  };
  const Case cases[] = {
      {"end record first", Lines({HexEnd(), data}), 1, ""},
      {"no data at all", Lines({HexRecord(5, 0, {0, 0, 0, 1}), HexEnd()}), 1, ""},
      {"empty text", "", 1, ""},
      {"types 3 and 5 ignored",
       Lines({HexRecord(3, 0, {0, 0, 0, 9}), data, HexRecord(5, 0, {0, 0, 0, 9}), HexEnd()}),
       3,
       "0=1 1=2 2=3 "},
      {"no end record: ends at the last line", Lines({data}), 3, "0=1 1=2 2=3 "},
      {"last line without its line end", data, 3, "0=1 1=2 2=3 "},
      {"CRLF, trailing blanks and empty lines",
       "\r\n" + data + " \t\r\n\r\n   \n" + HexEnd() + "\r\n",
       3,
       "0=1 1=2 2=3 "},
      {"nothing after the end record is read", Lines({data, HexEnd(), "garbage", ":zz"}), 3,
       "0=1 1=2 2=3 "},
      {"a later record overwrites an earlier one",
       Lines({data, HexRecord(0, 1, {7}), HexEnd()}), 3, "0=1 1=7 2=3 "},
      {"lower-case digits", Lines({LowerCaseAscii(HexRecord(0, 0, {0xAB, 0xCD}))}), 2,
       "0=171 1=205 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = Parse(c.text);
    ASSERT_TRUE(p.Result) << p.Result.Error;
    EXPECT_EQ(p.Length, c.length);
    ASSERT_EQ(p.Image.size(), static_cast<size_t>(c.length));
    EXPECT_EQ(NonZero(p.Image), c.nonZero);
  }
}

TEST(IntelHex, DataPastTheImageIsDroppedAndCounted) {
  // HEX address 0x411A8 is word 66666, image offset 199998: of the eight bytes, two land at
  // 199998 and 199999, two are phantoms and four fall past the image.
  const Parsed edge =
      Parse(Lines({HexRecord(4, 0, {0x00, 0x04}), HexRecord(0, 0x11A8, EIGHT), HexEnd()}));
  ASSERT_TRUE(edge.Result) << edge.Result.Error;
  EXPECT_EQ(edge.Length, MAXBYTES);
  EXPECT_EQ(edge.Image[199998], 0);
  EXPECT_EQ(edge.Image[199999], 1);
  EXPECT_EQ(edge.Result.Dropped, 4u);

  // Upper addresses near the top of the 32-bit range stay far away in 64 bits: nothing is
  // stored (in 32 bits the offset would come out negative and write before the buffer).
  const Parsed top = Parse(Lines({HexRecord(4, 0, {0xFF, 0xFF}), HexRecord(2, 0, {0xFF, 0xFF}),
                                  HexRecord(0, 0xFFF8, EIGHT), HexEnd()}));
  ASSERT_TRUE(top.Result) << top.Result.Error;
  EXPECT_EQ(top.Length, 1);
  EXPECT_EQ(top.Image, std::vector<uint8_t>{0});
  EXPECT_EQ(top.Result.Dropped, 6u);
}

TEST(IntelHex, ParseLineHexGivesTheFieldsOfASoundRecord) {
  uint8_t count = 0, type = 0;
  uint16_t address = 0;
  std::string data;
  EXPECT_EQ(TBios::ParseLineHex(":0300300002337A1E \r", count, address, type, data), "");
  EXPECT_EQ(count, 3);
  EXPECT_EQ(address, 0x0030);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(data, "02337A");
  EXPECT_EQ(TBios::ParseLineHex(":00000001FF", count, address, type, data), "");
  EXPECT_EQ(type, 1);
  EXPECT_EQ(data, "");
}

// Damaged files: each fails on its own line, gives no image, and objcopy refuses it too.
TEST(IntelHexDamaged, EachFaultFailsWithItsLineAndNoImage) {
  const std::string good = HexRecord(0, 0x10, {1, 2, 3, 4});  // :0400100001020304E2
  struct Case {
    const char* name;
    std::string line;
    const char* says;      // a word of the reason
    bool objcopyRefuses;   // objcopy takes trailing blanks; this parser does too
  };
  const Case cases[] = {
      {"wrong checksum", ":0400100001020304E3", "checksum", true},
      {"byte count too high", ":0500100001020304E1", "byte count", true},
      {"byte count too low", ":0300100001020304E3", "byte count", true},
      {"truncated line", ":04001000010203", "byte count", true},
      {"shorter than any record", ":040010", "shorter", true},
      {"stray character", ":04001000010X0304E2", "'X' at column 13", true},
      {"stray control byte", std::string(":0400100001\x01" "20304E2"), "byte 0x01", true},
      {"missing colon", "0400100001020304E2", "colon", true},
      {"odd number of digits", ":0400100001020304E", "odd", true},
      {"segment record of one byte", HexRecord(2, 0, {0x10}), "instead of 2", true},
      {"linear record of three bytes", HexRecord(4, 0, {0, 1, 2}), "instead of 2", true},
      {"line longer than any record", good + std::string(MAXHEXLINE, ' '), "longer", false},
  };
  TempDir dir;
  const bool binutils = HaveBinutils();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The damaged record is the fourth line, after an empty one: lines are counted as they
    // stand in the file.
    const std::string text = Lines({good, "", good, c.line, good, HexEnd()}, "\r\n");
    const Parsed p = Parse(text);
    EXPECT_FALSE(p.Result);
    EXPECT_EQ(p.Result.Line, 4u);
    EXPECT_NE(p.Result.Error.find("line 4: "), std::string::npos) << p.Result.Error;
    EXPECT_NE(p.Result.Error.find(c.says), std::string::npos) << p.Result.Error;
    EXPECT_NE(p.Result.Error.find("sound copy"), std::string::npos) << p.Result.Error;
    EXPECT_TRUE(p.Image.empty());
    EXPECT_EQ(p.Length, 0);

    // The file parse reads the same, block by block.
    const auto path = dir / "damaged.hex";
    WriteFile(path, text);
    const Parsed f = ParseFile(path);
    EXPECT_FALSE(f.Result);
    EXPECT_EQ(f.Result.Error, p.Result.Error);
    EXPECT_TRUE(f.Image.empty());

    if (binutils && c.objcopyRefuses) {
      const auto rc = RunShell("objcopy -I ihex -O binary " + path.string() + " " +
                               (dir / "out.bin").string());
      EXPECT_NE(rc.first, 0) << "objcopy took it:" << rc.second;
    }
  }
}

TEST(IntelHexDamaged, AMissingFileSaysWhichAndWhatToCheck) {
  TempDir dir;
  const Parsed p = ParseFile(dir / "nowhere.hex");
  EXPECT_FALSE(p.Result);
  EXPECT_EQ(p.Result.Line, 0u);
  EXPECT_NE(p.Result.Error.find("nowhere.hex"), std::string::npos) << p.Result.Error;
  EXPECT_NE(p.Result.Error.find("check that it exists"), std::string::npos) << p.Result.Error;
  EXPECT_EQ(p.Length, 0);

  // A folder opens but cannot be read: it is no empty file (which would give an image).
  const Parsed folder = ParseFile(dir.path());
  EXPECT_FALSE(folder.Result);
  EXPECT_NE(folder.Result.Error.find("reading"), std::string::npos) << folder.Result.Error;
  EXPECT_TRUE(folder.Image.empty());
}

// Random bytes written as HEX by objcopy at chosen addresses, against the reference built from
// the same bytes.
TEST(IntelHexObjcopy, WrittenByObjcopyAtAnyAddress) {
  if (!HaveBinutils()) GTEST_SKIP() << "objcopy/objdump missing: run scripts/setup-deps.sh";
  struct Case {
    uint64_t base;
    const char* records;  // what objcopy writes for it
  };
  const Case cases[] = {
      {2, "misaligned records"},
      {0x12340, "type 02 records"},
      {0xFFFF0000, "type 04 records near the top of the 32-bit range"},
  };
  std::mt19937 rng(20240611);
  std::string bytes(5000, '\0');
  for (char& b : bytes) b = static_cast<char>(rng() & 0xFF);
  TempDir dir;
  const auto bin = dir / "random.bin";
  WriteFile(bin, bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    const auto hex = dir / "random.hex";
    const auto rc = RunShell("objcopy -I binary -O ihex --change-addresses " +
                             std::to_string(c.base) + " " + bin.string() + " " + hex.string());
    ASSERT_EQ(rc.first, 0) << rc.second;
    const HexReference ref = ReferenceFromBytes(bin, c.base, dir.path());
    ASSERT_TRUE(ref.Ok) << ref.Why;
    const Parsed p = ParseFile(hex);
    ASSERT_TRUE(p.Result) << p.Result.Error;
    EXPECT_EQ(p.Image, ref.Image);
    EXPECT_EQ(p.Length, static_cast<int32_t>(ref.Image.size()));
  }
  // The last one stores nothing: the image is the single 0, every word byte counted as dropped.
  const Parsed top = ParseFile(dir / "random.hex");
  EXPECT_EQ(top.Length, 1);
  EXPECT_EQ(top.Result.Dropped, 5000u / 4 * 3);
}

// Files written by others, from four Debian packages that scripts/setup-deps.sh unpacks.
struct RealFile {
  const char* path;  // under build/deps
  const char* name;  // for the test's name
};

const RealFile REAL_FILES[] = {
    {"lib/firmware/opsis-fx2/eeprom.ihx", "fx2_eeprom"},
    {"lib/firmware/opsis-fx2/usb-uart.ihx", "fx2_usb_uart"},
    {"usr/share/arduino/hardware/arduino/avr/bootloaders/atmega/ATmegaBOOT_168_atmega1280.hex",
     "atmega1280"},
    {"usr/share/arduino/hardware/arduino/avr/bootloaders/atmega/ATmegaBOOT_168_atmega328.hex",
     "atmega328"},
    {"usr/share/arduino/hardware/arduino/avr/bootloaders/atmega/"
     "ATmegaBOOT_168_atmega328_notp.hex",
     "atmega328_notp"},
    {"usr/share/arduino/hardware/arduino/avr/bootloaders/atmega/"
     "ATmegaBOOT_168_atmega328_pro_8MHz.hex",
     "atmega328_pro_8MHz"},
    {"usr/share/arduino/hardware/arduino/avr/bootloaders/atmega/ATmegaBOOT_168_diecimila.hex",
     "diecimila"},
    {"usr/share/arduino/hardware/arduino/avr/bootloaders/atmega/ATmegaBOOT_168_lilypad.hex",
     "lilypad"},
    {"usr/share/arduino/hardware/arduino/avr/bootloaders/atmega/"
     "ATmegaBOOT_168_lilypad_resonator.hex",
     "lilypad_resonator"},
    {"usr/share/arduino/hardware/arduino/avr/bootloaders/atmega/ATmegaBOOT_168_ng.hex", "ng"},
    {"usr/share/arduino/hardware/arduino/avr/bootloaders/atmega/ATmegaBOOT_168_pro_16MHz.hex",
     "pro_16MHz"},
    {"usr/share/arduino/hardware/arduino/avr/bootloaders/atmega/ATmegaBOOT_168_pro_20mhz.hex",
     "pro_20mhz"},
    {"usr/share/arduino/hardware/arduino/avr/bootloaders/atmega/ATmegaBOOT_168_pro_8MHz.hex",
     "pro_8MHz"},
    {"usr/share/arduino/hardware/arduino/avr/bootloaders/atmega8/ATmegaBOOT.hex", "atmega8"},
    {"usr/share/arduino/hardware/arduino/avr/bootloaders/bt/ATmegaBOOT_168_atmega328_bt.hex",
     "atmega328_bt"},
    {"usr/share/arduino/hardware/arduino/avr/bootloaders/optiboot/optiboot_atmega168.hex",
     "optiboot_atmega168"},
    {"usr/share/arduino/hardware/arduino/avr/bootloaders/optiboot/optiboot_atmega328.hex",
     "optiboot_atmega328"},
    {"usr/share/arduino/hardware/arduino/avr/bootloaders/optiboot/optiboot_atmega8.hex",
     "optiboot_atmega8"},
    {"usr/share/arduino/hardware/arduino/avr/bootloaders/stk500v2/stk500boot_v2_mega2560.hex",
     "stk500v2_mega2560"},
    {"usr/share/arduino/hardware/mighty-1284p/bootloaders/optiboot/optiboot_atmega1284p.hex",
     "optiboot_atmega1284p"},
    {"usr/share/arduino/hardware/mighty-1284p/bootloaders/standard/ATmegaBOOT_1284P.hex",
     "ATmegaBOOT_1284P"},
    {"usr/share/firmware-microbit-micropython/firmware.hex", "microbit_firmware"},
};

void PrintTo(const RealFile& f, std::ostream* os) { *os << f.path; }

std::filesystem::path DepsPath(const char* rel) {
  return std::filesystem::path(LUMET_DEPS_DIR) / rel;
}

std::string MissingReason(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) {
    return path.string() + " is missing: run scripts/setup-deps.sh to fetch the packages";
  }
  if (!HaveBinutils()) return "objcopy/objdump missing: run scripts/setup-deps.sh";
  return {};
}

class IntelHexRealFiles : public ::testing::TestWithParam<RealFile> {};

TEST_P(IntelHexRealFiles, ImageAndChecksumMatchObjcopy) {
  const auto path = DepsPath(GetParam().path);
  if (const std::string why = MissingReason(path); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const HexReference ref = ReferenceFromHexFile(path, dir.path());
  ASSERT_TRUE(ref.Ok) << ref.Why;

  TBios bios;
  int32_t length = 0;
  const THexParseResult r = TBios::ParseHexFile(path, bios.FBuffer, length);
  ASSERT_TRUE(r) << r.Error;
  EXPECT_EQ(length, static_cast<int32_t>(ref.Image.size()));
  EXPECT_EQ(bios.GetProgLength(), length);
  ASSERT_EQ(bios.FBuffer.size(), ref.Image.size());
  size_t wrong = 0;
  for (size_t i = 0; i < ref.Image.size(); ++i) wrong += bios.FBuffer[i] != ref.Image[i];
  EXPECT_EQ(wrong, 0u) << "bytes differ from the reference";

  uint32_t sum = 0;
  uint16_t key1 = 1, key2 = 1;
  bios.GetChecksum(sum, key1, key2);
  EXPECT_EQ(sum, ref.Sum);
  EXPECT_EQ(key1, 0);
  EXPECT_EQ(key2, 0);
  if (std::string(GetParam().name) == "microbit_firmware") {
    EXPECT_GT(r.Dropped, 0u) << "its data reaches far past the image";
  }
}

INSTANTIATE_TEST_SUITE_P(Debian, IntelHexRealFiles, ::testing::ValuesIn(REAL_FILES),
                         [](const auto& info) { return std::string(info.param.name); });

// The files are the awkward ones they are meant to be: without these, matching objcopy would
// prove less than it seems.
TEST(IntelHexRealFilesSet, HoldsCrlfAddressRecordsAndMisalignedData) {
  bool crlf = false, misaligned = false;
  std::set<std::string> types;
  for (const RealFile& f : REAL_FILES) {
    const auto path = DepsPath(f.path);
    if (const std::string why = MissingReason(path); !why.empty()) GTEST_SKIP() << why;
    const std::string text = ReadFile(path);
    crlf |= text.find("\r\n") != std::string::npos;
    size_t at = 0;
    while ((at = text.find(':', at)) != std::string::npos && at + 9 <= text.size()) {
      const std::string type = text.substr(at + 7, 2);
      types.insert(type);
      if (type == "00") misaligned |= HexDigitValue(text[at + 6]) % 4 != 0;
      ++at;
    }
  }
  EXPECT_TRUE(crlf);
  EXPECT_TRUE(misaligned);
  for (const char* t : {"00", "01", "02", "03", "04", "05"}) EXPECT_EQ(types.count(t), 1u) << t;
}

}  // namespace
}  // namespace lumet::test
