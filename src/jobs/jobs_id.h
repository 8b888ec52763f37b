// The printer's last jobs and their states. The printer keeps one list, filled as images
// arrive; the host keeps one per printer tab, overwritten from every status reply. Both sides
// hold exactly the same three entries, newest first, so the status reply carries them by
// position.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace lumet {

enum TJobIdStatus : uint8_t {
  JS_RECEIVING = 0,
  JS_PRINTING = 1,
  JS_PRINTED = 2,
  JS_ABORTED = 3,
  JS_FAIL = 4,
};

constexpr int MAXJOBSID = 3;

struct TJobIdItem {
  uint32_t FUniqueID = 0;
  // As received: a state byte the printer may send beyond JS_FAIL is kept, never mapped.
  TJobIdStatus FStatus = JS_RECEIVING;
};

// "receiving", "printing", "printed", "aborted", "failed"; any other byte as "state N".
std::string JobStateText(uint8_t state);

class TJobsIdMng {
 public:
  // Starts as [2, 1, 0], all JS_RECEIVING: identifiers 0, 1 and 2 added in that order.
  TJobsIdMng();

  // A known identifier changes nothing; a new one goes first (JS_RECEIVING) and the oldest
  // beyond MAXJOBSID is dropped.
  void Add(uint32_t uniqueID);
  // The entry with that identifier, or nil.
  TJobIdItem* GetUniqueID(uint32_t uniqueID);
  const TJobIdItem* GetUniqueID(uint32_t uniqueID) const;

  int Count() const { return FCount; }
  // Entry `index` (0 is the newest); index must be below Count.
  TJobIdItem& Item(int index) { return FJobs.at(static_cast<size_t>(index)); }
  const TJobIdItem& Item(int index) const { return FJobs.at(static_cast<size_t>(index)); }
  // Overwrites entry `index` as a status reply reports it (the host side). An index at or
  // beyond MAXJOBSID is ignored.
  void SetItem(int index, uint32_t uniqueID, TJobIdStatus status);

 private:
  std::array<TJobIdItem, MAXJOBSID> FJobs{};
  int FCount = 0;
};

}  // namespace lumet
