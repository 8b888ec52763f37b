// The preview's parameters as a plain model: the print preview window and the queue's unseen
// path fill it from a printer configuration, change it, and write it back into a job's
// configuration.
#pragma once

#include <cstdint>

#include "config/prn_conf.h"

namespace lumet {

// The quality buttons; None until a configuration has checked one.
enum class TPreviewQuality : int32_t { None, Draft, Normal, NormalInt, Quality, HighRes };
// The qualities printed in two passes: choosing one sets "Interlaced", any other clears it.
constexpr bool IsInterlacedQuality(TPreviewQuality q) {
  return q == TPreviewQuality::NormalInt || q == TPreviewQuality::HighRes;
}

// The range a spin edit of the form holds. A value assigned to the model from outside (a job's
// settings file, the registry) is taken at the nearest bound, as the spin edit takes it; the
// formulas of the pipeline are only sound inside these ranges.
struct TParamRange {
  int32_t Min;
  int32_t Max;
  int32_t Clamp(int32_t v) const { return v < Min ? Min : (v > Max ? Max : v); }
};
inline constexpr TParamRange BCS_RANGE{-100, 100};  // brightness, contrast, saturation
inline constexpr TParamRange MAX_INK_RANGE{1, 100};
inline constexpr TParamRange THRESHOLD_RANGE{0, 100};
inline constexpr TParamRange COPIES_RANGE{1, 99};
inline constexpr TParamRange OVERWRITE_RANGE{1, 10};

struct TPreviewParams {
  TPreviewQuality Quality = TPreviewQuality::None;
  bool Interlaced = false;  // the form's hidden "CKInterlaced"; each rebuild sets it
  int32_t MaxInk = 100;
  int32_t NumCopies = 1;
  int32_t Overwrite = 1;
  TPrnRenderMode Mode = rm_LineArt;
  int32_t Threshold = 50;
  int32_t Brightness = 0;
  int32_t Contrast = 0;
  int32_t Saturation = 0;

  // Every number inside its range.
  TPreviewParams Clamped() const;

  // Fills the model from a configuration, clamping each value (the configuration itself is not
  // touched). A quality or mode the configuration stores outside the known values changes
  // nothing, as checking no radio button leaves the checked one checked.
  void UpdateParamsFrom(const TPrnConf& conf);
  // Writes the model into a configuration; with no quality chosen the stored quality stays.
  // The colour profile has no selector here, so it is written empty.
  void CopyParamsToConfiguration(TPrnConf& conf) const;

  bool operator==(const TPreviewParams&) const = default;
};

}  // namespace lumet
