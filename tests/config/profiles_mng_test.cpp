/*
 * Checks the list of saved print profiles: what applying one copies, how the list is kept in
 * profiles.cfg, and who is told of changes. TProfilesMng takes its file name from LoadFromFile,
 * which therefore comes first, and writes the file on each add or delete. TProfilesService wraps
 * the manager and informs its listeners after a change. The field table turns a configuration into
 * named texts, so tests can compare sets of field names. A Python writer supplies files that don't
 * depend on the C++ code.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "config/config_classes.h"
#include "config/profiles.h"
#include "engine/object_stream.h"
#include "file_faults.h"
#include "platform/text.h"
#include "prn_conf_fixture.h"
#include "test_support.h"

namespace lumet::test {
namespace {

// Every field of the configuration as text, by name, so a comparison names what differs.
using FieldText = std::function<std::string(const TPrnConf&)>;
// Having each value as text lets one loop compare fields of different types.
struct Field {
  std::string Name;
  FieldText Text;
};

const std::vector<Field>& AllFields() {
// F(MaxInk) becomes the name "MaxInk" and a lambda that reads c.FMaxInk, so the name in a failure
// can't drift from the field it reads.
#define F(f) Field{#f, [](const TPrnConf& c) { return Show(c.F##f); }}
  // Static, so the lambdas made by F can call it without capturing anything.
  static const auto Show = [](const auto& v) {
    using V = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<V, std::string>) {
      return v;
    } else if constexpr (std::is_floating_point_v<V>) {
      // Four decimals decide what counts as a difference: 1.25 and 1.25001 both give 1.2500. The
      // changes made below are 1.5, far above that.
      return FormatFixed(v, 4);
    } else {
      // The cast brings flags, enums and integers of any width to one type, as std::to_string
      // doesn't accept a scoped enum and has many overloads.
      return std::to_string(static_cast<long long>(v));
    }
  };
  static const std::vector<Field> fields = {
      F(PrnName), F(SerNoComm), F(SerNoPrn), F(DriverName), F(UseCamera), F(UseCamCentXY),
      F(UseCamRot), F(UseCamIdent), F(CamAddCentering), F(CamAutoHeight), F(CamHeightOffs),
      F(WaitConfirm), F(OffsX), F(OffsY), F(Rot), F(ItemHeight), F(UVLamp_Override),
      F(UV_LampCurrent), F(UV_LampLeds), F(UV_Tag_Offs), F(Bidirectional), F(PrnType),
      F(CartOverride), F(CartVolts), F(CartImpulse), F(TagHeight), F(WarmCartridge),
      F(CartridgeTemnp), F(UseUVLamp), F(UseNetwork), F(DontUse), F(MaxInk), F(Interlaced),
      F(Threshold), F(Brightness), F(Contrast), F(Saturation), F(PrnQuality), F(Profile),
      F(PrnRenderMode), F(ShowPreview), F(IsDefault), F(TemplateHeight), F(TowersHeight),
      F(PngFileName), F(NumCopies), F(Overwrite), F(ResetRetAdj), F(ShowStoreDlg),
      F(StorePrint), F(StorePrintName), F(CartSerial), F(ProfileName)};
#undef F
  return fields;
}

// The fixture's configuration with every field changed.
TPrnConf OtherThanDistinct() {
  // Starts from the fixture and alters each kind of field in turn. A field added to the table
  // needs a change here as well, or the first test stops at its count check.
  TPrnConf c;
  FillDistinctPrnConf(c);
  FlipEveryFlag(c);
  for (std::string* s : {&c.FPrnName, &c.FSerNoComm, &c.FSerNoPrn, &c.FDriverName, &c.FProfile,
                         &c.FPngFileName, &c.FStorePrintName, &c.FProfileName}) {
    *s += "-2";
  }
  for (float* f : {&c.FCamHeightOffs, &c.FOffsX, &c.FOffsY, &c.FRot, &c.FItemHeight,
                   &c.FUV_LampCurrent, &c.FUV_Tag_Offs, &c.FCartVolts, &c.FTagHeight,
                   &c.FCartridgeTemnp, &c.FTemplateHeight, &c.FTowersHeight}) {
    *f += 1.5f;
  }
  for (int32_t* i : {&c.FCartImpulse, &c.FMaxInk, &c.FThreshold, &c.FBrightness, &c.FContrast,
                     &c.FSaturation, &c.FNumCopies, &c.FOverwrite}) {
    *i += 3;
  }
  c.FUV_LampLeds += 7;
  c.FCartSerial += 7;
  // Enums get another named value instead of an addition, which might leave their range. Each must
  // differ from what the fixture sets.
  c.FPrnType = dpi_600;
  c.FPrnQuality = pq_Normal;
  c.FPrnRenderMode = rm_Dithering;
  return c;
}

// Gives the names of the unequal fields as a set, so tests can compare it with an expected set
// regardless of the table's order.
std::set<std::string> FieldsThatDiffer(const TPrnConf& a, const TPrnConf& b) {
  std::set<std::string> names;
  for (const Field& f : AllFields()) {
    if (f.Text(a) != f.Text(b)) names.insert(f.Name);
  }
  return names;
}

TEST(ProfilesMng, ApplyingCopiesExactlyThePrintSettings) {
  TPrnConf target;
  FillDistinctPrnConf(target);
  const TPrnConf profile = OtherThanDistinct();
  // Required for the rest of the test: a field that was equal in both objects would look untouched
  // even if it had been copied.
  ASSERT_EQ(FieldsThatDiffer(target, profile).size(), AllFields().size());

  TempDir dir;
  TProfilesMng mng;
  // The folder is new, so no file exists yet. That counts as success with an empty list, and the
  // path is remembered for saving.
  ASSERT_TRUE(mng.LoadFromFile(dir / "profiles.cfg"));
  ASSERT_TRUE(mng.AddProfile(profile, "Glossy").Ok());
  // Filled anew by a lambda called on the spot, which lets the object be const although it takes
  // two steps to build.
  const TPrnConf before = [&] {
    TPrnConf c;
    FillDistinctPrnConf(c);
    return c;
  }();
  ASSERT_TRUE(mng.ApplyProfileIdxTo(0, target));
  const std::set<std::string> expected = {
      "UseCamera", "UseCamCentXY", "UseCamRot", "UseCamIdent", "CamAddCentering",
      "CamAutoHeight", "CamHeightOffs", "OffsX", "OffsY", "Rot", "ItemHeight",
      "UVLamp_Override", "UV_LampCurrent", "UV_LampLeds", "UV_Tag_Offs", "Bidirectional",
      "PrnType", "CartOverride", "CartVolts", "CartImpulse", "TagHeight", "WarmCartridge",
      "CartridgeTemnp", "UseUVLamp", "MaxInk", "Interlaced", "Threshold", "Brightness",
      "Contrast", "Saturation", "PrnQuality", "PrnRenderMode", "Overwrite", "TemplateHeight",
      "TowersHeight"};
  ASSERT_EQ(expected.size(), 35u);
  // The sets must match exactly, so this catches a setting that was not copied as well as one that
  // should have stayed, such as a serial or IsDefault.
  EXPECT_EQ(FieldsThatDiffer(before, target), expected);
  // What was copied now equals the profile; the name, WaitConfirm and NumCopies among the rest
  // stay as they were.
  std::set<std::string> stillDiffering = FieldsThatDiffer(target, profile);
  for (const std::string& name : expected) EXPECT_EQ(stillDiffering.count(name), 0u) << name;
  EXPECT_EQ(target.FPrnName, before.FPrnName);
  EXPECT_EQ(target.FWaitConfirm, before.FWaitConfirm);
  EXPECT_EQ(target.FNumCopies, before.FNumCopies);
}

TEST(ProfilesMng, AProfileIsIndependentOfItsSourceAndOutOfRangeDoesNothing) {
  TempDir dir;
  TProfilesMng mng;
  ASSERT_TRUE(mng.LoadFromFile(dir / "Korvel" / "profiles.cfg"));  // folder made on save
  TPrnConf source;
  FillDistinctPrnConf(source);
  ASSERT_TRUE(mng.AddProfile(source, "First").Ok());
  ASSERT_TRUE(mng.AddProfile(source, "First").Ok());  // same name: another entry
  // Changed after both adds. The stored entries must keep 85 and their own name, so the manager
  // can't be holding on to the caller's object.
  source.FMaxInk = 11;
  source.FProfileName = "changed";
  ASSERT_EQ(mng.Count(), 2);
  EXPECT_EQ(mng.Get(0).FMaxInk, 85);
  EXPECT_EQ(mng.Get(0).FProfileName, "First");
  EXPECT_EQ(mng.Get(1).FProfileName, "First");

  const std::string saved = ReadFile(mng.FileName());
  ASSERT_FALSE(saved.empty());
  TPrnConf target;
  const TPrnConf untouched;
  // One index below the range, one equal to the count and so just past the end, and one far
  // outside.
  for (int index : {-1, 2, 1000}) {
    EXPECT_FALSE(mng.ApplyProfileIdxTo(index, target)) << index;
    EXPECT_TRUE(FieldsThatDiffer(target, untouched).empty()) << index;
    // Deleting outside the range counts as success with nothing to do, whereas applying reports
    // false. The file is compared afterwards.
    EXPECT_TRUE(mng.DeleteProfileIdx(index).Ok()) << index;
    EXPECT_EQ(mng.Count(), 2) << index;
  }
  EXPECT_EQ(ReadFile(mng.FileName()), saved);

  // The delete saves by itself: the second manager reads the file without any call to SaveToFile
  // in between.
  ASSERT_TRUE(mng.DeleteProfileIdx(0).Ok());
  TProfilesMng reread;
  ASSERT_TRUE(reread.LoadFromFile(mng.FileName()));
  EXPECT_EQ(reread.Count(), 1);
}

// An independent writer: a collection (code 150, count, capacity, delta 16) of two version-2
// printer configurations.
const char* kPythonProfiles = R"PY(
import struct
def s(t): b = t.encode('utf-8'); return struct.pack('<H', len(b)) + b
def conf(name, maxink, prnname):
    out = struct.pack('<Hi', 14940, 2) + s('drv')
    out += bytes([1, 0, 1, 0, 1, 0]) + struct.pack('<f', 0.5) + bytes([1])
    out += struct.pack('<ffff', 1.0, 2.0, 3.0, 4.0) + bytes([1]) + struct.pack('<f', 1.25)
    out += struct.pack('<H', 511) + struct.pack('<f', 5.0) + bytes([1]) + struct.pack('<i', 1)
    out += bytes([0]) + struct.pack('<f', 10.0) + struct.pack('<i', 2)
    out += struct.pack('<f', 2.0) + bytes([0]) + struct.pack('<f', 30.0) + bytes([0])
    out += s('FT01') + s('LM-1') + bytes([0, 0]) + struct.pack('<i', maxink) + bytes([0])
    out += struct.pack('<iiiii', 50, 0, 0, 0, 2) + s('') + struct.pack('<i', 1)
    out += bytes([0, 0]) + s('') + struct.pack('<ii', 1, 1) + struct.pack('<ff', 39.0, 71.0)
    out += s(prnname) + bytes([0]) + bytes([0, 0]) + s('') + s(name)
    return out
data = struct.pack('<HiiH', 150, 2, 10, 16) + conf('Matte', 60, 'One') + conf('Gl\u00f6ssy', 90, 'Two')
print(data.hex())
)PY";

// Decodes the script's hex into the raw file. Callers check that it is not empty, since an empty
// file is one of the unreadable cases.
std::string PythonProfilesFile() {
  const auto bytes = FromHex(RunPython(kPythonProfiles));
  return std::string(bytes.begin(), bytes.end());
}

TEST(ProfilesMng, AnIndependentlyWrittenFileLoadsAndSavesBackByteForByte) {
  const std::string file = PythonProfilesFile();
  ASSERT_FALSE(file.empty());
  TempDir dir;
  WriteFile(dir / "profiles.cfg", file);
  TProfilesMng mng;
  ASSERT_TRUE(mng.LoadFromFile(dir / "profiles.cfg"));
  ASSERT_EQ(mng.Count(), 2);
  EXPECT_EQ(mng.Get(0).FProfileName, "Matte");
  EXPECT_EQ(mng.Get(0).FMaxInk, 60);
  // The name is compared as UTF-8, where the o with two dots is the byte pair C3 B6.
  EXPECT_EQ(mng.Get(1).FProfileName, "Gl\xC3\xB6ssy");
  EXPECT_EQ(mng.Get(1).FMaxInk, 90);
  EXPECT_EQ(mng.Get(1).FPrnName, "Two");
  // Nothing was changed, so the save must give back the same bytes. That includes the capacity 10
  // and the delta 16 in the collection's header, not just the count and the items.
  ASSERT_TRUE(mng.SaveToFile().Ok());
  EXPECT_EQ(ToHex(ReadFile(dir / "profiles.cfg")), ToHex(file));
}

TEST(ProfilesMng, AnUnreadableFileIsKeptAsideBeforeTheFirstSave) {
  const std::string good = PythonProfilesFile();
  ASSERT_FALSE(good.empty());
  std::string foreign = good;
  foreign[0] = static_cast<char>(0x5C);  // 14940 at the top: a configuration, not a collection
  foreign[1] = static_cast<char>(0x3A);
  // A well-formed collection whose one item is an empty collection, not a configuration.
  const std::string foreignItem = HexBytes("9600 01000000 0A000000 1000 9600 00000000 0A000000 1000");
  struct BadCase {
    std::string Name;
    std::string Bytes;
  };
  // The truncated case loses 5 of the 7 bytes of the last profile name, so the failure comes at
  // the very end, after one whole item was read. The empty file shows that no content is an error,
  // unlike no file at all.
  const BadCase cases[] = {
      {"truncated", good.substr(0, good.size() - 5)},
      {"foreign type code", foreign},
      {"foreign item", foreignItem},
      {"empty", ""},
  };
  for (const BadCase& c : cases) {
    TempDir dir;
    const auto path = dir / "profiles.cfg";
    WriteFile(path, c.Bytes);
    // Declared before the manager, whose callback refers to it, so it is destroyed after it.
    std::vector<std::string> log;
    TProfilesMng mng;
    mng.FOnLog = [&log](const std::string& line) { log.push_back(line); };
    EXPECT_FALSE(mng.LoadFromFile(path)) << c.Name;
    // No partial result is kept: the truncated file holds one complete profile, and the list is
    // empty all the same.
    EXPECT_EQ(mng.Count(), 0) << c.Name;
    EXPECT_EQ(log.size(), 1u) << c.Name;
    EXPECT_EQ(ReadFile(path), c.Bytes) << c.Name;  // loading alone writes nothing

    TPrnConf conf;
    // The first save after a failed load moves the unreadable file to profiles.cfg.bad before
    // writing the new one, so its bytes are not lost.
    ASSERT_TRUE(mng.AddProfile(conf, "New").Ok()) << c.Name;
    EXPECT_EQ(ReadFile(dir / "profiles.cfg.bad"), c.Bytes) << c.Name;
    TProfilesMng reread;
    ASSERT_TRUE(reread.LoadFromFile(path)) << c.Name;
    ASSERT_EQ(reread.Count(), 1) << c.Name;
    EXPECT_EQ(reread.Get(0).FProfileName, "New");
    ASSERT_EQ(log.size(), 2u) << c.Name;
    // The second log line tells the user under which name the old file was kept.
    EXPECT_NE(log[1].find("profiles.cfg.bad"), std::string::npos) << log[1];

    // Only the first save sets it aside.
    ASSERT_TRUE(mng.AddProfile(conf, "Next").Ok());
    // Had the second save moved the file again, the good profiles.cfg would have ended up under a
    // further, numbered name.
    EXPECT_EQ(FileNames(dir.path()),
              (std::vector<std::string>{"profiles.cfg", "profiles.cfg.bad"}));
  }
}

TEST(ProfilesMng, ATakenSetAsideNameIsNumbered) {
  TempDir dir;
  const auto path = dir / "profiles.cfg";
  WriteFile(dir / "profiles.cfg.bad", "older");
  WriteFile(dir / "profiles.cfg.bad.1", "old");
  WriteFile(path, "junk");
  TProfilesMng mng;
  EXPECT_FALSE(mng.LoadFromFile(path));
  // Saving the empty list is enough to trigger the move. With .bad and .bad.1 taken, the next
  // number is 2, and the older files are not overwritten.
  ASSERT_TRUE(mng.SaveToFile().Ok());
  EXPECT_EQ(ReadFile(dir / "profiles.cfg.bad"), "older");
  EXPECT_EQ(ReadFile(dir / "profiles.cfg.bad.1"), "old");
  EXPECT_EQ(ReadFile(dir / "profiles.cfg.bad.2"), "junk");
}

TEST(ProfilesMng, AFailedSaveLeavesTheOldFileAndSaysWhy) {
  TempDir dir;
  TProfilesMng mng;
  ASSERT_TRUE(mng.LoadFromFile(dir / "profiles.cfg"));
  TPrnConf conf;
  ASSERT_TRUE(mng.AddProfile(conf, "Kept").Ok());
  const std::string before = ReadFile(dir / "profiles.cfg");
  // Set up after the first profile was saved, so the fault hits just the second save. It strikes
  // at the rename, when the new content has yet to take the place of the old file.
  TFailStep fail(TAtomicFileStep::Rename);
  TAtomicFileFaultScope scope(fail);
  const TFileResult r = mng.AddProfile(conf, "Lost");
  EXPECT_FALSE(r.Ok());
  EXPECT_NE(r.Message().find("profiles.cfg"), std::string::npos) << r.Message();
  EXPECT_EQ(ReadFile(dir / "profiles.cfg"), before);
  // The list of names also shows that a failed save leaves no temporary file behind.
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"profiles.cfg"});
}

// A printer tab's list, as the listener sees it.
struct TabList : TProfilesListener {
  std::vector<std::string> Names;
  // Counts the calls, since a second notification for the same change would leave Names looking
  // the same.
  int Rebuilds = 0;
  // Builds the list anew from the manager instead of applying a change, so a listener needn't know
  // whether a profile was added or deleted.
  void ProfilesChanged(const TProfilesMng& profiles) override {
    ++Rebuilds;
    Names.clear();
    for (int i = 0; i < profiles.Count(); ++i) Names.push_back(profiles.Get(i).FProfileName);
  }
};

TEST(ProfilesMng, EveryTabRebuildsItsListAfterASaveOrADelete) {
  TempDir dir;
  TProfilesMng mng;
  ASSERT_TRUE(mng.LoadFromFile(dir / "profiles.cfg"));
  TProfilesService service(mng);
  TabList a, b;
  service.AddListener(&a);
  service.AddListener(&b);
  service.AddListener(&a);  // once only
  TPrnConf conf;
  ASSERT_TRUE(service.SaveProfile(conf, "One").Ok());
  ASSERT_TRUE(service.SaveProfile(conf, "Two").Ok());
  EXPECT_EQ(a.Names, (std::vector<std::string>{"One", "Two"}));
  // Two saves give two calls. If the repeated AddListener had counted, the number would be 4.
  EXPECT_EQ(a.Rebuilds, 2);
  service.RemoveListener(&b);
  ASSERT_TRUE(service.ProfileDelete(0).Ok());
  EXPECT_EQ(a.Names, std::vector<std::string>{"Two"});
  // A removed listener is no longer called, so b keeps the list from before the delete and its
  // count stays at 2.
  EXPECT_EQ(b.Names, (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(b.Rebuilds, 2);
}

}  // namespace
}  // namespace lumet::test
