#include <gtest/gtest.h>

#include <string>

#include "config/config_classes.h"
#include "config/prn_conf.h"
#include "engine/object_stream.h"
#include "test_support.h"

namespace lumet::test {
namespace {

// An independent writer of the record, version given as the first argument: type code, then
// the body, as hex. The values are those of FillFixture below.
const char* kPythonWriter = R"PY(
import struct, sys
v = int(sys.argv[1])
def s(t): b = t.encode('utf-8'); return struct.pack('<H', len(b)) + b
def b(*xs): return bytes(xs)
def f(*xs): return b''.join(struct.pack('<f', x) for x in xs)
def i(*xs): return b''.join(struct.pack('<i', x) for x in xs)
out = struct.pack('<H', 14940) + i(v)
out += s('drv\u00e9')
out += b(1, 0, 1, 0, 0, 1)          # UseCamera .. CamAutoHeight
out += f(0.5) + b(0)                # CamHeightOffs, WaitConfirm
out += f(1.25, -3.5, 180.0, 2.5)    # OffsX, OffsY, Rot, ItemHeight
out += b(0) + f(1.1)                # UVLamp_Override, UV_LampCurrent
out += struct.pack('<H', 0x1234)    # UV_LampLeds
out += f(3.75) + b(0) + i(2)        # UV_Tag_Offs, Bidirectional, PrnType
out += b(1) + f(9.5) + i(7)         # CartOverride, CartVolts, CartImpulse
out += f(4.25) + b(1) + f(35.5) + b(1)  # TagHeight, WarmCartridge, CartridgeTemnp, UseUVLamp
out += s('FT9Z') + s('SN-77')
out += b(1, 0) + i(88) + b(1)       # UseNetwork, DontUse, MaxInk, Interlaced
out += i(45, -7, 12, -20, 0)        # Threshold, Brightness, Contrast, Saturation, PrnQuality
out += s('matte.icc') + i(0)        # Profile, PrnRenderMode
out += b(0, 1) + s('job.png')       # ShowPreview, IsDefault, PngFileName
out += i(5, 2) + f(20.5, 65.0)      # NumCopies, Overwrite, TemplateHeight, TowersHeight
out += s('Bench "B"') + b(1)        # PrnName, ResetRetAdj
if v >= 1: out += b(0, 1) + s('keep me')
if v >= 2: out += s('Day')
print(out.hex())
)PY";

void FillFixture(TPrnConf& c) {
  c.FDriverName = "drv\xC3\xA9";
  c.FUseCamera = true;
  c.FUseCamCentXY = false;
  c.FUseCamRot = true;
  c.FUseCamIdent = false;
  c.FCamAddCentering = false;
  c.FCamAutoHeight = true;
  c.FCamHeightOffs = 0.5f;
  c.FWaitConfirm = false;
  c.FOffsX = 1.25f;
  c.FOffsY = -3.5f;
  c.FRot = 180.0f;
  c.FItemHeight = 2.5f;
  c.FUVLamp_Override = false;
  c.FUV_LampCurrent = 1.1f;
  c.FUV_LampLeds = 0x1234;
  c.FUV_Tag_Offs = 3.75f;
  c.FBidirectional = false;
  c.FPrnType = dpi_300;
  c.FCartOverride = true;
  c.FCartVolts = 9.5f;
  c.FCartImpulse = 7;
  c.FTagHeight = 4.25f;
  c.FWarmCartridge = true;
  c.FCartridgeTemnp = 35.5f;
  c.FUseUVLamp = true;
  c.FSerNoComm = "FT9Z";
  c.FSerNoPrn = "SN-77";
  c.FUseNetwork = true;
  c.FDontUse = false;
  c.FMaxInk = 88;
  c.FInterlaced = true;
  c.FThreshold = 45;
  c.FBrightness = -7;
  c.FContrast = 12;
  c.FSaturation = -20;
  c.FPrnQuality = pq_Draft;
  c.FProfile = "matte.icc";
  c.FPrnRenderMode = rm_LineArt;
  c.FShowPreview = false;
  c.FIsDefault = true;
  c.FPngFileName = "job.png";
  c.FNumCopies = 5;
  c.FOverwrite = 2;
  c.FTemplateHeight = 20.5f;
  c.FTowersHeight = 65.0f;
  c.FPrnName = "Bench \"B\"";
  c.FResetRetAdj = true;
  c.FShowStoreDlg = false;
  c.FStorePrint = true;
  c.FStorePrintName = "keep me";
  c.FProfileName = "Day";
}

// Every streamed field, compared one by one so a failure names the field.
void ExpectStreamedEqual(const TPrnConf& a, const TPrnConf& b) {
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

std::string PythonRecord(int version) {
  std::string hex = test::RunPython(kPythonWriter, {std::to_string(version)});
  const auto bytes = test::FromHex(hex);
  return std::string(bytes.begin(), bytes.end());
}

TEST(PrnConfStream, WritesWhatTheIndependentWriterWrites) {
  TPrnConf conf;
  FillFixture(conf);
  conf.FCartSerial = 999;  // not part of the record
  TObjectStream s(ConfigTypeRegistry());
  s.Put(conf);
  const std::string expected = PythonRecord(2);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(test::ToHex(s.Data()), test::ToHex(expected));
}

TEST(PrnConfStream, ReadsVersionsZeroOneAndTwo) {
  TPrnConf all;
  FillFixture(all);
  for (int version : {0, 1, 2}) {
    const std::string record = PythonRecord(version);
    ASSERT_FALSE(record.empty());
    TObjectStream s(record, ConfigTypeRegistry());
    auto conf = s.Get<TPrnConf>();
    ASSERT_TRUE(conf);
    EXPECT_EQ(s.Remaining(), 0) << "version " << version;
    // What an older record lacks keeps the creation default.
    TPrnConf expected;
    FillFixture(expected);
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
  for (size_t cut : {size_t(2), size_t(6), record.size() / 2, record.size() - 1}) {
    TObjectStream s(record.substr(0, cut), ConfigTypeRegistry());
    EXPECT_THROW(s.Get<TPrnConf>(), EStreamError) << "cut at " << cut;
  }
}

TEST(PrnConfStream, CloneIsIndependentAndEqualInEveryStreamedField) {
  TPrnConf conf;
  FillFixture(conf);
  conf.FCartSerial = 4321;
  conf.FOnLog = [](const std::string&) {};
  auto copy = conf.Clone();
  ASSERT_TRUE(copy);
  ASSERT_NE(copy.get(), &conf);
  ExpectStreamedEqual(*copy, conf);
  EXPECT_EQ(copy->FCartSerial, 0);  // not streamed
  copy->FPrnName = "changed";
  copy->FOffsX = 77.0f;
  EXPECT_EQ(conf.FPrnName, "Bench \"B\"");
  EXPECT_EQ(conf.FOffsX, 1.25f);
  EXPECT_EQ(conf.GetRegistrationCode(), 14940);

  // Every flag the other way round too, so each one is seen both ways.
  TPrnConf flipped;
  FillFixture(flipped);
  for (bool* flag : {&flipped.FUseCamera, &flipped.FUseCamCentXY, &flipped.FUseCamRot,
                     &flipped.FUseCamIdent, &flipped.FCamAddCentering, &flipped.FCamAutoHeight,
                     &flipped.FWaitConfirm, &flipped.FUVLamp_Override, &flipped.FBidirectional,
                     &flipped.FCartOverride, &flipped.FWarmCartridge, &flipped.FUseUVLamp,
                     &flipped.FUseNetwork, &flipped.FDontUse, &flipped.FInterlaced,
                     &flipped.FShowPreview, &flipped.FIsDefault, &flipped.FResetRetAdj,
                     &flipped.FShowStoreDlg, &flipped.FStorePrint}) {
    *flag = !*flag;
  }
  ExpectStreamedEqual(*flipped.Clone(), flipped);
}

}  // namespace
}  // namespace lumet::test
