// The preview's parameter model between a printer configuration and the pipeline.
#include "jobs/preview_params.h"

#include <gtest/gtest.h>

#include "jobs/preview_processor.h"

namespace lumet::test {
namespace {

TEST(PreviewModel, QualityMapsBothWays) {
  const struct {
    TPrnQuality stored;
    bool interlaced;
    TPreviewQuality checked;
  } cases[] = {
      {pq_Draft, false, TPreviewQuality::Draft},
      {pq_Draft, true, TPreviewQuality::Draft},
      {pq_Normal, false, TPreviewQuality::Normal},
      {pq_Normal, true, TPreviewQuality::NormalInt},
      {pq_High, false, TPreviewQuality::Quality},
      {pq_High, true, TPreviewQuality::HighRes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.checked));
    // Loading folds the stored quality and the interlaced flag into one choice, and copying back
    // splits it again. Normal and high each become two choices depending on the flag; draft has
    // just one.
    TPrnConf conf;
    conf.FPrnQuality = c.stored;
    conf.FInterlaced = c.interlaced;
    TPreviewParams p;
    p.UpdateParamsFrom(conf);
    EXPECT_EQ(p.Quality, c.checked);
    // Both draft rows give the same choice, so the flag must be carried beside it or the second
    // row could not be restored.
    EXPECT_EQ(p.Interlaced, c.interlaced);
    TPrnConf back;
    // The value 7 matches none of the expected qualities, so a copy that failed to write the field
    // would be noticed.
    back.FPrnQuality = static_cast<TPrnQuality>(7);
    p.CopyParamsToConfiguration(back);
    EXPECT_EQ(back.FPrnQuality, c.stored);
    EXPECT_EQ(back.FInterlaced, c.interlaced);
  }
}

// Choosing normal interlaced and pressing Default stores quality 1 interlaced; filling the form
// back from that configuration checks normal interlaced again. The interlaced flag comes from
// the rebuild, as the form's hidden check box does.
TEST(PreviewModel, NormalInterlacedSurvivesDefaultAndRefill) {
  // No page is loaded here, so the processor can do without a loader.
  TPreviewProcessor preview(nullptr);
  preview.FParams.Quality = TPreviewQuality::NormalInt;
  // Assigning the quality does not touch the flag. The two agree again only after a rebuild, which
  // therefore has to come before copying to a configuration.
  EXPECT_FALSE(preview.FParams.Interlaced);
  preview.RebuildDestImage();  // an empty page still decides the flag
  EXPECT_TRUE(preview.FParams.Interlaced);
  TPrnConf conf;
  // Set to false beforehand, so a true value afterwards must have come from the parameters.
  conf.FInterlaced = false;
  preview.FParams.CopyParamsToConfiguration(conf);
  EXPECT_EQ(conf.FPrnQuality, pq_Normal);
  EXPECT_TRUE(conf.FInterlaced);
  TPreviewParams refilled;
  refilled.UpdateParamsFrom(conf);
  EXPECT_EQ(refilled.Quality, TPreviewQuality::NormalInt);

  // The flag must also be cleared when the choice moves to one without interlacing, or the earlier
  // true would be stored with it.
  preview.FParams.Quality = TPreviewQuality::Quality;
  preview.RebuildDestImage();
  EXPECT_FALSE(preview.FParams.Interlaced);
}

TEST(PreviewModel, UnknownStoredValuesCheckNothingAndNoQualityLeavesTheStoredOne) {
  TPrnConf conf;
  // Neither 3 nor -1 is a value that the model recognises.
  conf.FPrnQuality = static_cast<TPrnQuality>(3);
  conf.FPrnRenderMode = static_cast<TPrnRenderMode>(-1);
  TPreviewParams p;
  // Quality and mode are given values before the update. An unrecognised stored value must leave
  // them as they are, not reset them to a default.
  p.Quality = TPreviewQuality::Draft;
  p.Mode = rm_Dithering;
  p.UpdateParamsFrom(conf);
  EXPECT_EQ(p.Quality, TPreviewQuality::Draft);
  EXPECT_EQ(p.Mode, rm_Dithering);

  // Freshly built parameters have no quality chosen. Copying them skips the quality, so the stored
  // draft survives, but the other fields are still written: the render mode becomes line art.
  TPreviewParams none;
  TPrnConf out;
  out.FPrnQuality = pq_Draft;
  out.FProfile = "sRGB.icc";
  none.CopyParamsToConfiguration(out);
  EXPECT_EQ(out.FPrnQuality, pq_Draft);
  // The profile is not spared like the quality; the copy empties it.
  EXPECT_EQ(out.FProfile, "");
  EXPECT_EQ(out.FPrnRenderMode, rm_LineArt);
}

TEST(PreviewModel, EveryValueTravelsBothWays) {
  // The numeric settings all differ from one another, so two fields swapped in either direction
  // would show. Negative values check that the sign survives.
  TPrnConf conf;
  conf.FPrnQuality = pq_Normal;
  conf.FInterlaced = false;
  conf.FMaxInk = 37;
  conf.FPrnRenderMode = rm_Dithering;
  conf.FThreshold = 61;
  conf.FBrightness = -12;
  conf.FContrast = 34;
  conf.FSaturation = -56;
  conf.FOverwrite = 3;
  conf.FNumCopies = 42;
  TPreviewParams p;
  p.UpdateParamsFrom(conf);
  // Designated initialisers must follow the order in which the members are declared, so reordering
  // the struct means reordering this list.
  const TPreviewParams want{.Quality = TPreviewQuality::Normal, .Interlaced = false,
                            .MaxInk = 37, .NumCopies = 42, .Overwrite = 3,
                            .Mode = rm_Dithering, .Threshold = 61, .Brightness = -12,
                            .Contrast = 34, .Saturation = -56};
  EXPECT_EQ(p, want);
  TPrnConf back;
  p.CopyParamsToConfiguration(back);
  EXPECT_EQ(back.FMaxInk, 37);
  EXPECT_EQ(back.FPrnRenderMode, rm_Dithering);
  EXPECT_EQ(back.FThreshold, 61);
  EXPECT_EQ(back.FBrightness, -12);
  EXPECT_EQ(back.FContrast, 34);
  EXPECT_EQ(back.FSaturation, -56);
  EXPECT_EQ(back.FOverwrite, 3);
  EXPECT_EQ(back.FNumCopies, 42);
  EXPECT_EQ(back.FPrnQuality, pq_Normal);
}

// Each value at its bound is kept and one beyond it is taken at the bound; the configuration
// itself keeps what it holds.
TEST(PreviewModel, ValuesAreClampedToTheSpinEditRanges) {
  // Pointers to members pair a stored field with its counterpart in the model, so one loop serves
  // all the settings. A new ranged setting needs just another row.
  struct Field {
    const char* name;
    int32_t TPrnConf::*stored;
    int32_t TPreviewParams::*model;
    TParamRange range;
  };
  const Field fields[] = {
      {"brightness", &TPrnConf::FBrightness, &TPreviewParams::Brightness, {-100, 100}},
      {"contrast", &TPrnConf::FContrast, &TPreviewParams::Contrast, {-100, 100}},
      {"saturation", &TPrnConf::FSaturation, &TPreviewParams::Saturation, {-100, 100}},
      {"maximum ink", &TPrnConf::FMaxInk, &TPreviewParams::MaxInk, {1, 100}},
      {"threshold", &TPrnConf::FThreshold, &TPreviewParams::Threshold, {0, 100}},
      {"copies", &TPrnConf::FNumCopies, &TPreviewParams::NumCopies, {1, 99}},
      {"overwrite", &TPrnConf::FOverwrite, &TPreviewParams::Overwrite, {1, 10}},
  };
  for (const Field& f : fields) {
    // Six probes for a field: both bounds, one step beyond each, and the extremes of the type.
    // Brightness, for example, takes -101 as -100 and 101 as 100. The extremes would expose
    // arithmetic that overflows before the limit is applied.
    const struct {
      int32_t stored, taken;
    } values[] = {{f.range.Min, f.range.Min},     {f.range.Max, f.range.Max},
                  {f.range.Min - 1, f.range.Min}, {f.range.Max + 1, f.range.Max},
                  {INT32_MIN, f.range.Min},       {INT32_MAX, f.range.Max}};
    for (const auto& v : values) {
      SCOPED_TRACE(std::string(f.name) + " " + std::to_string(v.stored));
      TPrnConf conf;
      // Just one field is set for each probe; the others keep their defaults, so a failure points
      // at the named field.
      conf.*f.stored = v.stored;
      TPreviewParams p;
      p.UpdateParamsFrom(conf);
      EXPECT_EQ(p.*f.model, v.taken);
      EXPECT_EQ(conf.*f.stored, v.stored);
    }
  }
}

}  // namespace
}  // namespace lumet::test
