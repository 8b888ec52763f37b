/*
 * Checks the binary record of TPrnConf against a second implementation of the format in Python, so
 * a mistake shared by the C++ writer and reader can't hide. PythonRecord runs the script and
 * decodes its hex. One test compares those bytes with what Put writes, others feed them to Get,
 * whole or cut short. FillDistinctPrnConf supplies the values on the C++ side and must agree with
 * the literals in the script, so the two have to be changed together.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/config_classes.h"
#include "config/prn_conf.h"
#include "engine/object_stream.h"
#include "prn_conf_fixture.h"
#include "test_support.h"

namespace lumet::test {
namespace {

// An independent writer of the record, version given as the first argument: type code, then
// the body, as hex. The values are those of FillDistinctPrnConf.
const char* kPythonWriter = R"PY(
import struct, sys
v = int(sys.argv[1])
def s(t): b = t.encode('utf-8'); return struct.pack('<H', len(b)) + b
def b(*xs): return bytes(xs)
def f(*xs): return b''.join(struct.pack('<f', x) for x in xs)
def i(*xs): return b''.join(struct.pack('<i', x) for x in xs)
out = struct.pack('<H', 14940) + i(v)
out += s('odx_drv\u00e9')
out += b(1, 0, 1, 0, 1, 0)          # UseCamera .. CamAutoHeight
out += f(-0.5) + b(0)               # CamHeightOffs, WaitConfirm
out += f(1.25, -2.75, 3.5, 4.125)   # OffsX, OffsY, Rot, ItemHeight
out += b(0) + f(0.625)              # UVLamp_Override, UV_LampCurrent
out += struct.pack('<H', 300)       # UV_LampLeds
out += f(6.25) + b(0) + i(2)        # UV_Tag_Offs, Bidirectional, PrnType
out += b(1) + f(9.75) + i(7)        # CartOverride, CartVolts, CartImpulse
out += f(2.5) + b(1) + f(33.5) + b(1)  # TagHeight, WarmCartridge, CartridgeTemnp, UseUVLamp
out += s('FT6QX9AB') + s('LM-0042')
out += b(1, 0) + i(85) + b(1)       # UseNetwork, DontUse, MaxInk, Interlaced
out += i(61, -12, 17, -33, 0)       # Threshold, Brightness, Contrast, Saturation, PrnQuality
out += s('glossy.icc') + i(0)       # Profile, PrnRenderMode
out += b(0, 1) + s('/tmp/direct.png')  # ShowPreview, IsDefault, PngFileName
out += i(12, 3) + f(41.5, 72.25)    # NumCopies, Overwrite, TemplateHeight, TowersHeight
out += s('Line 2 "left"') + b(1)    # PrnName, ResetRetAdj
if v >= 1: out += b(0, 1) + s('Tag \u00e9t\u00e9')
if v >= 2: out += s('Night shift')
print(out.hex())
)PY";

// Every streamed field, compared one by one so a failure names the field.
void ExpectStreamedEqual(const TPrnConf& a, const TPrnConf& b) {
// EXPECT rather than ASSERT lets one run report all differing fields. FCartSerial is left out on
// purpose, because the record doesn't carry it.
#define SAME(f) EXPECT_EQ(a.f, b.f) << #f
  SAME(FPrnName); SAME(FSerNoComm); SAME(FSerNoPrn); SAME(FDriverName); SAME(FUseCamera);
  SAME(FUseCamCentXY); SAME(FUseCamRot); SAME(FUseCamIdent); SAME(FCamAddCentering);
  SAME(FCamAutoHeight); SAME(FCamHeightOffs); SAME(FWaitConfirm); SAME(FOffsX); SAME(FOffsY);
  SAME(FRot); SAME(FItemHeight); SAME(FUVLamp_Override); SAME(FUV_LampCurrent);
  SAME(FUV_LampLeds); SAME(FUV_Tag_Offs); SAME(FBidirectional); SAME(FPrnType);
  SAME(FCartOverride); SAME(FCartVolts); SAME(FCartImpulse); SAME(FTagHeight);
  SAME(FWarmCartridge); SAME(FCartridgeTemnp); SAME(FUseUVLamp); SAME(FUseNetwork);
  SAME(FDontUse); SAME(FMaxInk); SAME(FInterlaced); SAME(FThreshold); SAME(FBrightness);
  SAME(FContrast); SAME(FSaturation); SAME(FPrnQuality); SAME(FProfile); SAME(FPrnRenderMode);
  SAME(FShowPreview); SAME(FIsDefault); SAME(FPngFileName); SAME(FNumCopies); SAME(FOverwrite);
  SAME(FTemplateHeight); SAME(FTowersHeight); SAME(FResetRetAdj); SAME(FShowStoreDlg);
  SAME(FStorePrint); SAME(FStorePrintName); SAME(FProfileName);
#undef SAME
}

// The script writes hex because its output is read as text. The callers assert that the result is
// not empty before using it, so a script that yields nothing can't pass for a record.
std::string PythonRecord(int version) {
  std::string hex = test::RunPython(kPythonWriter, {std::to_string(version)});
  const auto bytes = test::FromHex(hex);
  return std::string(bytes.begin(), bytes.end());
}

TEST(PrnConfStream, WritesWhatTheIndependentWriterWrites) {
  TPrnConf conf;
  FillDistinctPrnConf(conf);
  conf.FCartSerial = 999;  // not part of the record
  TObjectStream s(ConfigTypeRegistry());
  s.Put(conf);
  // Put has to write the newest layout, so the expected bytes are those of version 2.
  const std::string expected = PythonRecord(2);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(test::ToHex(s.Data()), test::ToHex(expected));
}

TEST(PrnConfStream, ReadsVersionsZeroOneAndTwo) {
  for (int version : {0, 1, 2}) {
    const std::string record = PythonRecord(version);
    ASSERT_FALSE(record.empty());
    TObjectStream s(record, ConfigTypeRegistry());
    auto conf = s.Get<TPrnConf>();
    ASSERT_TRUE(conf);
    // Nothing may be left over: a reader that ignored the version would run past the end of a
    // version 0 record, which stops after ResetRetAdj, or leave bytes unread in a newer one.
    EXPECT_EQ(s.Remaining(), 0) << "version " << version;
    // What an older record lacks keeps the creation default.
    TPrnConf expected;
    FillDistinctPrnConf(expected);
    // Version 1 added the two store flags and the store name, version 2 the profile name. A
    // version 1 record therefore keeps the first three and loses just FProfileName.
    if (version < 1) {
      expected.FShowStoreDlg = false;
      expected.FStorePrint = false;
      expected.FStorePrintName = "";
    }
    if (version < 2) expected.FProfileName = "";
    SCOPED_TRACE("version " + std::to_string(version));
    ExpectStreamedEqual(*conf, expected);
  }
}

TEST(PrnConfStream, RecordCutShortFailsTheLoad) {
  const std::string record = PythonRecord(2);
  ASSERT_FALSE(record.empty());
  // Two bytes leave the type code alone, six leave the type code and the version, half ends inside
  // the body. The last cut takes one byte from the closing string, whose length prefix still
  // promises 11.
  for (size_t cut : {size_t(2), size_t(6), record.size() / 2, record.size() - 1}) {
    TObjectStream s(record.substr(0, cut), ConfigTypeRegistry());
    EXPECT_THROW(s.Get<TPrnConf>(), EStreamError) << "cut at " << cut;
  }
}

TEST(PrnConfStream, CloneIsIndependentAndEqualInEveryStreamedField) {
  TPrnConf conf;
  FillDistinctPrnConf(conf);
  conf.FCartSerial = 4321;
  conf.FOnLog = [](const std::string&) {};
  auto copy = conf.Clone();
  ASSERT_TRUE(copy);
  ASSERT_NE(copy.get(), &conf);
  ExpectStreamedEqual(*copy, conf);
  // The 4321 set above is gone, which shows that the clone carries what the record carries and not
  // a plain member copy.
  EXPECT_EQ(copy->FCartSerial, 0);  // not streamed
  copy->FPrnName = "changed";
  copy->FOffsX = 77.0f;
  // The original is compared with a freshly filled object, since comparing it with the copy could
  // not tell which of the two had changed.
  TPrnConf untouched;
  FillDistinctPrnConf(untouched);
  EXPECT_EQ(conf.FPrnName, untouched.FPrnName);
  EXPECT_EQ(conf.FOffsX, untouched.FOffsX);
  EXPECT_EQ(conf.GetRegistrationCode(), 14940);

  // Every flag the other way round too, so each one is seen both ways.
  TPrnConf flipped;
  FillDistinctPrnConf(flipped);
  FlipEveryFlag(flipped);
  ExpectStreamedEqual(*flipped.Clone(), flipped);
}

}  // namespace
}  // namespace lumet::test
