/*
 * Loads page files and runs the pipeline on them, keeping the page, its parameters and its results
 * together. FResultsFile marks whether there are results to use: it is emptied before a load and
 * set only after the rebuild.
 */
#include "jobs/preview_processor.h"

#include <utility>

namespace lumet {

TResult TPreviewProcessor::ProcessImage(const std::string& fileName, int32_t numCopies,
                                        bool removeAfterPrint) {
  FFileToPrint = fileName;
  FNumCopies = numCopies;
  FRemoveAfterPrint = removeAfterPrint;
  FResultsFile.clear();
  std::string why;
  const bool loaded = FLoader != nullptr && FLoader->LoadArgb(fileName, FBmpOrig, why);
  if (!loaded) {
    FBmpOrig.Clear();
    FResult.Adjusted.Clear();
    FResult.AdjustedIsOriginal = true;
    FResult.Output.Clear();
    FResult.PixelsCount = 0;
    FResult.Prints = 0;
    if (FLoader == nullptr) why = "no picture loader is set";
    return TResult::Failure("cannot load the page \"" + fileName + "\": " +
                            (why.empty() ? "the picture loader gave no reason" : why) +
                            "; the page is left where it is and can be printed again once "
                            "its file is readable");
  }
  RebuildDestImage();
  FResultsFile = fileName;
  return {};
}

void TPreviewProcessor::RebuildDestImage() {
  lumet::RebuildDestImage(FBmpOrig, FParams, FResult);
  FParams.Interlaced = FResult.Interlaced;
}

void TPreviewProcessor::AdoptRebuild(const TPreviewParams& params, TPreviewResult& result) {
  // The swap exchanges whole results, so the worker must not be writing to `result` during this
  // call.
  std::swap(FResult, result);
  FParams = params;
  // The flag comes from the pipeline's result, whatever `params` carried.
  FParams.Interlaced = FResult.Interlaced;
}

}  // namespace lumet
