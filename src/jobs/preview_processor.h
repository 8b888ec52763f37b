// The preview's processing for the print queue and the preview window alike: a page file is
// loaded as ARGB and rebuilt into the image that is printed, with the parameters the model
// holds. The window shows what this object keeps; the queue, with the window hidden or not,
// writes the output as the job's image.
#pragma once

#include <cstdint>
#include <string>

#include "jobs/preview_params.h"
#include "jobs/preview_pipeline.h"
#include "platform/argb_image.h"
#include "platform/picture_loader.h"
#include "platform/result.h"

namespace lumet {

class TPreviewProcessor {
 public:
  explicit TPreviewProcessor(PictureLoader* loader) : FLoader(loader) {}

  // Loads the page and rebuilds. On failure the message says which file and why; the previous
  // page and its results are dropped, so nothing of them can be taken for the new job, and
  // ResultsFile() is empty.
  TResult ProcessImage(const std::string& fileName, int32_t numCopies, bool removeAfterPrint);
  // Runs the pipeline again on the loaded page with FParams (after a parameter changed), and
  // sets FParams.Interlaced as the chosen quality asks.
  void RebuildDestImage();

  // Takes a rebuild of the loaded page made elsewhere (the preview window's worker) with
  // `params`: the output and FParams change together, so a job written next carries the image
  // of its own settings. `result` gets the previous buffers, to be reused.
  void AdoptRebuild(const TPreviewParams& params, TPreviewResult& result);

  // The parameters, filled by UpdateParamsFrom before each page and changed by the window.
  TPreviewParams FParams;

  const std::string& FileToPrint() const { return FFileToPrint; }
  int32_t NumCopies() const { return FNumCopies; }
  bool RemoveAfterPrint() const { return FRemoveAfterPrint; }
  // The page file the results below belong to; empty when there are none (nothing loaded yet,
  // or the last load failed).
  const std::string& ResultsFile() const { return FResultsFile; }

  const TArgbImage& Original() const { return FBmpOrig; }
  const TArgbImage& AdjustedOriginal() const { return FResult.AdjustedOriginal(FBmpOrig); }
  // Levels 0 (ink) and 255; ToArgb gives the shown form.
  const TGreyImage& Output() const { return FResult.Output; }
  int64_t PixelsCount() const { return FResult.PixelsCount; }
  int64_t Prints() const { return FResult.Prints; }

 private:
  PictureLoader* FLoader;
  TArgbImage FBmpOrig;
  TPreviewResult FResult;
  std::string FFileToPrint;
  int32_t FNumCopies = 1;
  bool FRemoveAfterPrint = false;
  std::string FResultsFile;
};

}  // namespace lumet
