/*
 * Builds the list of wireless interfaces and scans it on each access-point query, so nothing
 * cached can go stale.
 */
#include "printerside/wlan_info.h"

#include <algorithm>

namespace lumet {

TWlanItem& TWLanInfoMng::Add(std::string name, std::string phyName, bool supportAP) {
  auto item = std::make_unique<TWlanItem>();
  item->FParent = this;
  item->FName = std::move(name);
  item->FPhyName = std::move(phyName);
  item->FSupportAP = supportAP;
  FWlans.push_back(std::move(item));
  // Items live on the heap, so this reference survives later growth of the vector.
  return *FWlans.back();
}

bool TWLanInfoMng::GetSupportAP() const {
  // An empty list gives false.
  return std::any_of(FWlans.begin(), FWlans.end(),
                     [](const std::unique_ptr<TWlanItem>& w) { return w->FSupportAP; });
}

}  // namespace lumet
