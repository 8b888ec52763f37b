/*
 * Reads a job's grid name and its two order numbers out of its file name, refreshes all three
 * whenever the path is set, and reports state changes to the queue that holds the item.
 */
#include "jobs/spool_item.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "jobs/spool_mng.h"
#include "platform/text.h"

namespace lumet {

TSpoolName ParseSpoolName(const std::string& fileName) {
  const std::string leaf = std::filesystem::path(fileName).filename().string();
  TSpoolName r;
  r.ItemName = leaf.size() > 4 ? leaf.substr(0, leaf.size() - 4) : std::string();
  const std::string& base = r.ItemName;
  if (std::count(base.begin(), base.end(), '_') <= 1) return r;
  // Blanks split as well as underscores, as the delimited-text splitting the names were first
  // parsed with does when it is not strict; a run of blanks is one separator there.
  std::vector<std::string> parts;
  std::string part;
  bool afterBlank = false;
  for (const char c : base) {
    // An underscore always ends a part, so two in a row leave an empty part between them, unlike a
    // run of blanks.
    if (c == '_') {
      parts.push_back(part);
      part.clear();
      afterBlank = false;
    } else if (c == ' ') {
      if (!afterBlank) {
        parts.push_back(part);
        part.clear();
      }
      afterBlank = true;
    } else {
      part += c;
      afterBlank = false;
    }
  }
  parts.push_back(part);
  if (parts.size() <= 2) return r;
  const std::optional<int32_t> sub = ParseDecimal<int32_t>(parts.back());
  const std::optional<int32_t> idx = ParseDecimal<int32_t>(parts[parts.size() - 2]);
  // Both last parts must be numbers; "label_12_x.bmp" keeps "label_12_x" as its name and 0 for
  // both.
  if (!sub || !idx) return r;
  r.Idx = *idx;
  r.SubIdx = *sub;
  r.ItemName.clear();
  // The remaining parts are joined with underscores whatever separated them: "my label_12_3.bmp"
  // shows as "my_label".
  for (size_t i = 0; i + 2 < parts.size(); ++i) {
    if (i > 0) r.ItemName += '_';
    r.ItemName += parts[i];
  }
  return r;
}

void TSpoolItem::SetStatus(TSpoolItemStatus status) {
  FStatus = status;
  if (FParent != nullptr) FParent->QueueUpdateSpoolerGrid();
}

void TSpoolItem::SetFileName(const std::string& path) {
  FFileName = path;
  TSpoolName n = ParseSpoolName(path);
  FItemName = std::move(n.ItemName);
  FIdx = n.Idx;
  FSubIdx = n.SubIdx;
}

}  // namespace lumet
