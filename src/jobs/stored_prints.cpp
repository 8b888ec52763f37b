/*
 * Keeps the printer's named prints in FStoredFiles, oldest first, and sends one page of them to
 * the display; a name passes through FilterStoreName before it is compared or kept.
 */
#include "jobs/stored_prints.h"

#include <algorithm>

namespace lumet {

std::string FilterStoreName(std::string_view text) {
  std::string out;
  for (char c : text) {
    // The limit counts kept characters, so dropped ones use up none of it.
    if (out.size() == STORE_NAME_MAX_CHARS) break;
    if (IsStoreNameChar(c)) out.push_back(c);
  }
  return out;
}

TStoredPrintMng::TStoredPrintMng() { FStoredFiles.reserve(MaxStoredFiles); }

TResult TStoredPrintMng::AddFile(std::string_view name) {
  const std::string kept = FilterStoreName(name);
  if (kept.empty()) {
    return TResult::Failure("A print cannot be stored without a name of letters, digits, \"-\" "
                            "or \"_\": store it again with such a name.");
  }
  const auto same = std::find(FStoredFiles.begin(), FStoredFiles.end(), kept);
  if (same != FStoredFiles.end()) {
    // Erased before the full check, so storing a kept name again works even with 50 prints.
    FStoredFiles.erase(same);
  } else if (FStoredFiles.size() >= MaxStoredFiles) {
    return TResult::Failure("The printer already stores " + std::to_string(MaxStoredFiles) +
                            " prints: delete one of them to store \"" + kept + "\".");
  }
  FStoredFiles.push_back(kept);
  return {};
}

void TStoredPrintMng::FillList() {
  if (FTheList == nullptr) return;
  // With 10 names, an index of 25 becomes 9 and shows one line; an empty list gives 0..0.
  const int32_t first = std::clamp<int32_t>(FFirstLineIdx, 0, std::max(Count() - 1, 0));
  const int32_t last = std::min(first + StoredDisplayRows, Count());
  FTheList->SetLines(std::vector<std::string>(FStoredFiles.begin() + first,
                                              FStoredFiles.begin() + last));
}

}  // namespace lumet
