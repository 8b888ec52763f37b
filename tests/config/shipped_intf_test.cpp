/*
 * Holds the style and interface files in the source tree to what the program asks of them.
 * LoadShipped loads a style file and collects its error boxes; ByTag and ByName then pick colours
 * out of the loaded manager, and Contrast turns a pair of them into a ratio to compare with a
 * minimum. Both style files go through the same checks, so a style item added for one look-up has
 * to be present in both. The last test compares the installed copies with the sources.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "config/interface_config.h"
#include "config/style_mng.h"
#include "test_support.h"

namespace lumet::test {
namespace {

const std::filesystem::path kIntf = std::filesystem::path(LUMET_SOURCE_DIR) / "data" / "intf";
const char* const kStyleFiles[] = {"style.cfg", "style_black.cfg"};

// The tags the configuration window's controls carry.
const int32_t kControlTags[] = {1, 2, 3, 5, 7, 8, 9, 10, 11, 12, 13, 101, 102};

// WCAG 2 relative luminance and contrast ratio.
double Luminance(TColor c) {
  // Undoes the gamma curve of one channel. Small values take the straight part: 10/255 = 0.0392 is
  // still divided by 12.92, while 11/255 = 0.0431 goes through the power. The weights below add up
  // to 1, so white has luminance 1.
  const auto lin = [](uint8_t v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(Red(c)) + 0.7152 * lin(Green(c)) + 0.0722 * lin(Blue(c));
}

// Taking the larger value on top makes the order of the arguments irrelevant. Black on white gives
// 1.05 / 0.05 = 21, the highest ratio, and equal colours give 1.
double Contrast(TColor a, TColor b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The first value of an item type in the style of that tag; fails the test when there is none.
TColor ByTag(const TStyleMng& mng, int32_t tag, TStyleItemType type) {
  // Several styles may share a tag, so a style without the item does not end the search; the next
  // one with that tag is tried.
  for (const TStyleInfo& s : mng.Styles()) {
    if (s.FIndex != tag) continue;
    if (const TStyleItem* item = s.FindItem(type)) return item->FValue;
  }
  ADD_FAILURE() << "no " << StyleItemTypeName(type) << " for tag " << tag;
  return 0;
}

TColor ByName(const TStyleMng& mng, const char* section, TStyleItemType type) {
  // Both pointers may be null, for a missing section or a missing item. Either way the failure is
  // recorded and 0, which is black, is returned so that the caller's ratio can still be computed.
  const TStyleInfo* s = mng.GetStyleWithSectionName(section);
  const TStyleItem* item = s ? s->FindItem(type) : nullptr;
  if (item == nullptr) ADD_FAILURE() << "no " << StyleItemTypeName(type) << " in " << section;
  return item ? item->FValue : 0;
}

TStyleMng LoadShipped(const char* file, std::vector<std::string>& boxes) {
  TStyleMng mng;
  // The handler keeps a reference to boxes and stays in the returned manager, so the vector must
  // outlive it; callers declare boxes first.
  mng.FOnError = [&boxes](const std::string&, const std::string& text) { boxes.push_back(text); };
  EXPECT_TRUE(mng.LoadFromFile(kIntf / file)) << file;
  return mng;
}

TEST(StyleFile, ShippedFilesLoadSilentlyAndCoverEveryLookUp) {
  const std::vector<TStyleItemType> switchItems = {
      SI_BTNNORMALSTATECOLOR,     SI_BTNNORMALSTATEBORDERCOLOR,  SI_BTNNORMALSTATECURSCOLOR,
      SI_BTNNORMALSTATECURSCOLORBORD, SI_BTNCLICKEDSTATECOLOR,  SI_BTNCLICKEDSTATEBORDERCOLOR,
      SI_BTNCLICKEDSTATECURSCOLOR, SI_BTNCLICKEDSTATECURSCOLORBORD};
  struct LookUp {
    const char* Section;
    std::vector<TStyleItemType> Items;
  };
  const LookUp lookUps[] = {
      {STYLE_BACKGROUND, {SI_BKCOLOR}},
      {STYLE_ONOFF_BUTTONS, switchItems},
      {STYLE_RADIO_BUTTONS, switchItems},
      {STYLE_INK, {SI_INKFILL, SI_INKRED}},
      {STYLE_MAIN_MENU_BUTTONS, {SI_BTNNORMALSTATEFONTCOLOR, SI_BTNCLICKEDSTATEFONTCOLOR}},
      {STYLE_EDIT, {SI_BKCOLOR}},
  };
  for (const char* file : kStyleFiles) {
    SCOPED_TRACE(file);
    std::vector<std::string> boxes;
    const TStyleMng mng = LoadShipped(file, boxes);
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
    std::set<int32_t> tags;
    for (const TStyleInfo& s : mng.Styles()) tags.insert(s.FIndex);
    for (int32_t tag : kControlTags) EXPECT_EQ(tags.count(tag), 1u) << "tag " << tag;
    for (const LookUp& l : lookUps) {
      const TStyleInfo* s = mng.GetStyleWithSectionName(l.Section);
      // Stops the test on a missing section, because the lines below dereference the pointer.
      ASSERT_NE(s, nullptr) << l.Section;
      // A looked-up style must not colour controls of a real tag as well.
      EXPECT_GE(s->FIndex, 201) << l.Section;
      for (TStyleItemType t : l.Items) {
        EXPECT_NE(s->FindItem(t), nullptr) << l.Section << " " << StyleItemTypeName(t);
      }
    }
    // Every value is a plain colour: none fell back to clDefault or a system colour.
    for (const TStyleInfo& s : mng.Styles()) {
      for (const TStyleItem& item : s.FStyleItems) {
        EXPECT_TRUE(IsRGBColor(item.FValue)) << s.FSection << " " << StyleItemTypeName(item.FStyleType);
      }
    }
  }
}

TEST(StyleFile, ShippedFilesKeepTextAndKnobsReadable) {
  for (const char* file : kStyleFiles) {
    SCOPED_TRACE(file);
    std::vector<std::string> boxes;
    const TStyleMng mng = LoadShipped(file, boxes);
    const TColor panel = ByTag(mng, 1, SI_BKCOLOR);
    // 4.5 is the WCAG minimum for normal text. On white, grey #767676 just passes with 4.54, while
    // #777777 fails with 4.48.
    EXPECT_GE(Contrast(ByTag(mng, 7, SI_LABELFONTCOLOR), panel), 4.5) << "labels on panels";
    EXPECT_GE(Contrast(ByTag(mng, 12, SI_LABELFONTCOLOR), ByTag(mng, 8, SI_BKCOLOR)), 4.5)
        << "title on the header";
    const TColor menu = ByTag(mng, 2, SI_BKCOLOR);
    for (TStyleItemType font : {SI_BTNNORMALSTATEFONTCOLOR, SI_BTNCLICKEDSTATEFONTCOLOR}) {
      EXPECT_GE(Contrast(ByName(mng, STYLE_MAIN_MENU_BUTTONS, font), menu), 4.5)
          << "side menu caption " << StyleItemTypeName(font);
    }
    for (const char* section : {STYLE_ONOFF_BUTTONS, STYLE_RADIO_BUTTONS}) {
      // A knob is a graphic and not text, so the lower WCAG minimum of 3 applies. It is measured
      // against the body of the same state, off with off and on with on.
      EXPECT_GE(Contrast(ByName(mng, section, SI_BTNNORMALSTATECURSCOLOR),
                         ByName(mng, section, SI_BTNNORMALSTATECOLOR)),
                3.0)
          << section << " off";
      EXPECT_GE(Contrast(ByName(mng, section, SI_BTNCLICKEDSTATECURSCOLOR),
                         ByName(mng, section, SI_BTNCLICKEDSTATECOLOR)),
                3.0)
          << section << " on";
    }
    for (int32_t tag : {2, 3, 5, 11, 13}) {
      EXPECT_GE(Contrast(ByTag(mng, tag, SI_BTNNORMALSTATEFONTCOLOR),
                         ByTag(mng, tag, SI_BTNNORMALSTATECOLOR)),
                4.5)
          << "button text, tag " << tag;
      EXPECT_GE(Contrast(ByTag(mng, tag, SI_BTNCLICKEDSTATEFONTCOLOR),
                         ByTag(mng, tag, SI_BTNCLICKEDSTATECOLOR)),
                4.5)
          << "pressed button text, tag " << tag;
    }
  }
}

TEST(InterfaceConfig, ShippedFileShowsThePrinterTabsPartsAndFixesTheWindowSize) {
  bool found = false;
  const TInterfaceConfig c = LoadInterfaceConfig(kIntf / INTERFACE_CONFIG_FILE, &found);
  // A config object comes back whether or not the file was found, so without this check the lines
  // below could be judging built-in defaults.
  ASSERT_TRUE(found);
  for (bool on : {c.FShowInk, c.FShowUpdate, c.FShowProfiles, c.FShowPrintDirect, c.FShowStored,
                  c.FShowAdvInSettings, c.FShowTabsAdvanced, c.FShowUVCtrls, c.FShowNumPages,
                  c.FShowWaitConfirm}) {
    EXPECT_TRUE(on);
  }
  EXPECT_GT(c.FIntfW, 0);
  EXPECT_GT(c.FIntfH, 0);
  // Differing from a default-constructed config shows that the caption and the printer name really
  // come from the file.
  EXPECT_NE(c.FAppCaption, TInterfaceConfig().FAppCaption);
  EXPECT_NE(c.FPrinterName, TInterfaceConfig().FPrinterName);
}

TEST(InterfaceConfig, TheBuildInstallsTheInterfaceFiles) {
  const std::filesystem::path bin = std::filesystem::path(LUMET_BINARY_DIR) / "bin" / "intf";
  for (const char* file : {"interface.cfg", "style.cfg", "style_black.cfg"}) {
    EXPECT_EQ(ReadFile(bin / file), ReadFile(kIntf / file)) << file;
    // Two empty files would compare equal, so the content is checked as well.
    EXPECT_FALSE(ReadFile(bin / file).empty()) << file;
  }
}

}  // namespace
}  // namespace lumet::test
