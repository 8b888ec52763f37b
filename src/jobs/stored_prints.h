// Prints kept at the printer under a name, to be printed again from its own control panel. The
// host asks for the name (the store dialog) and sends it with the job's settings; the printer
// keeps the list and reports how many it holds and how many it can hold.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace lumet {

// The most prints a printer stores, and the entries its display shows at once.
inline constexpr uint16_t MaxStoredFiles = 50;
inline constexpr int32_t StoredDisplayRows = 7;

// A store name is at most this many characters of [-0-9A-Za-z_]. The printer may use it as a
// name of its own, so both ends keep it to these characters.
inline constexpr size_t STORE_NAME_MAX_CHARS = 20;
constexpr bool IsStoreNameChar(char c) {
  return c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}
// Every character outside the set dropped, then cut to STORE_NAME_MAX_CHARS: "a b" gives "ab",
// "../x y" gives "xy". Bytes of a multi-byte character all fall outside the set.
std::string FilterStoreName(std::string_view text);

// Where the printer shows its list of stored prints.
class TStoredPrintList {
 public:
  virtual ~TStoredPrintList() = default;
  virtual void SetLines(const std::vector<std::string>& lines) = 0;
};

class TStoredPrintMng {
 public:
  TStoredPrintMng();
  TStoredPrintMng(const TStoredPrintMng&) = delete;
  TStoredPrintMng& operator=(const TStoredPrintMng&) = delete;

  // Keeps a print under `name` (filtered as above). A name already kept is kept once, as the
  // newest. Fails without change when the name is empty once filtered or the list is full.
  TResult AddFile(std::string_view name);
  int32_t Count() const { return static_cast<int32_t>(FStoredFiles.size()); }
  const std::vector<std::string>& StoredFiles() const { return FStoredFiles; }
  // The names on the display page that starts at FFirstLineIdx, into FTheList when set.
  void FillList();

  TStoredPrintList* FTheList = nullptr;  // not owned
  std::vector<std::string> FStoredFiles;  // oldest first
  std::function<void(const std::string& name)> FOnStorePrintParams;
  std::function<void(const std::string& name)> FOnLoadPrintParams;
  std::string FDisplayCommand;
  int32_t FFirstLineIdx = 0;
  int32_t FIdxToPrint = -1;
  std::unique_ptr<std::vector<std::string>> FFileList;  // nil until a listing is read
};

}  // namespace lumet
