// One job of the print queue: the processed image of a page in the spool folder, with the
// identifier it is sent under and its place in the queue's order.
#pragma once

#include <cstdint>
#include <string>

namespace lumet {

class TSpoolMng;

enum TSpoolItemStatus : uint8_t {
  SI_WAITING = 0,
  SI_LOADING = 1,
  SI_PROCESSING = 2,
  SI_PRINTING = 3,
};

// What a job's file name says: the name shown in the grid and the job and page numbers that
// order the queue ("label_12_3.bmp" is job 12, page 3 of "label").
struct TSpoolName {
  std::string ItemName;
  int32_t Idx = 0;
  int32_t SubIdx = 0;
};
// `fileName` is a name or a path; only its last component counts, less its last four
// characters (".bmp").
TSpoolName ParseSpoolName(const std::string& fileName);

// FIdx × 10000 + FSubIdx: 64 bits, since job numbers above 214748 pass 32.
constexpr int64_t SpoolMainIdx(int32_t idx, int32_t subIdx) {
  return static_cast<int64_t>(idx) * 10000 + subIdx;
}

class TSpoolItem {
 public:
  // Empty names, one print, removed after print, indices 0, waiting.
  TSpoolItem(TSpoolMng* parent, uint32_t uniqueID) : FParent(parent), FUniqueID(uniqueID) {}

  // Stores the state and asks the queue for a grid update from the message loop.
  void SetStatus(TSpoolItemStatus status);
  // Stores the path and takes the name and numbers from it.
  void SetFileName(const std::string& path);
  int64_t GetMainIdx() const { return SpoolMainIdx(FIdx, FSubIdx); }

  TSpoolMng* FParent;
  std::string FFileName;
  std::string FItemName;
  int32_t FNumberOfPrints = 1;
  bool FRemoveAfterPrint = true;
  TSpoolItemStatus FStatus = SI_WAITING;
  int32_t FIdx = 0;
  int32_t FSubIdx = 0;
  uint32_t FUniqueID;
};

}  // namespace lumet
