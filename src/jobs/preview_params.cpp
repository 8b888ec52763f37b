/*
 * Translates between a printer configuration and the preview model. The configuration's quality
 * and interlaced flag fold into one Quality choice, and the way back takes the flag from
 * Interlaced, not from Quality. Numbers are clamped when read from a configuration but written
 * back as they stand.
 */
#include "jobs/preview_params.h"

namespace lumet {

TPreviewParams TPreviewParams::Clamped() const {
  // Starting from a copy carries Quality, Interlaced and Mode over unchanged; a Brightness of 130
  // comes back as 100.
  TPreviewParams p = *this;
  p.MaxInk = MAX_INK_RANGE.Clamp(MaxInk);
  p.NumCopies = COPIES_RANGE.Clamp(NumCopies);
  p.Overwrite = OVERWRITE_RANGE.Clamp(Overwrite);
  p.Threshold = THRESHOLD_RANGE.Clamp(Threshold);
  p.Brightness = BCS_RANGE.Clamp(Brightness);
  p.Contrast = BCS_RANGE.Clamp(Contrast);
  p.Saturation = BCS_RANGE.Clamp(Saturation);
  return p;
}

void TPreviewParams::UpdateParamsFrom(const TPrnConf& conf) {
  Interlaced = conf.FInterlaced;
  // pq_High becomes HighRes with FInterlaced set and Quality without it; pq_Draft gives Draft
  // either way, while Interlaced still holds the flag.
  switch (static_cast<int32_t>(conf.FPrnQuality)) {
    case pq_Draft: Quality = TPreviewQuality::Draft; break;
    case pq_Normal:
      Quality = conf.FInterlaced ? TPreviewQuality::NormalInt : TPreviewQuality::Normal;
      break;
    case pq_High:
      Quality = conf.FInterlaced ? TPreviewQuality::HighRes : TPreviewQuality::Quality;
      break;
    default: break;
  }
  MaxInk = conf.FMaxInk;
  switch (static_cast<int32_t>(conf.FPrnRenderMode)) {
    case rm_LineArt: Mode = rm_LineArt; break;
    case rm_Dithering: Mode = rm_Dithering; break;
    default: break;
  }
  Threshold = conf.FThreshold;
  Brightness = conf.FBrightness;
  Contrast = conf.FContrast;
  Saturation = conf.FSaturation;
  Overwrite = conf.FOverwrite;
  NumCopies = conf.FNumCopies;
  *this = Clamped();
}

void TPreviewParams::CopyParamsToConfiguration(TPrnConf& conf) const {
  switch (Quality) {
    case TPreviewQuality::Draft: conf.FPrnQuality = pq_Draft; break;
    case TPreviewQuality::Normal:
    case TPreviewQuality::NormalInt: conf.FPrnQuality = pq_Normal; break;
    case TPreviewQuality::Quality:
    case TPreviewQuality::HighRes: conf.FPrnQuality = pq_High; break;
    // Without a choice there is nothing to map, so conf.FPrnQuality is left alone although the
    // other fields are still written.
    case TPreviewQuality::None: break;
  }
  conf.FInterlaced = Interlaced;
  conf.FMaxInk = MaxInk;
  conf.FPrnRenderMode = Mode == rm_LineArt ? rm_LineArt : rm_Dithering;
  conf.FThreshold = Threshold;
  conf.FBrightness = Brightness;
  conf.FContrast = Contrast;
  conf.FSaturation = Saturation;
  conf.FProfile.clear();
  conf.FNumCopies = NumCopies;
  conf.FOverwrite = Overwrite;
}

}  // namespace lumet
