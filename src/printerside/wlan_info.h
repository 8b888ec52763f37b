// The printer's wireless interfaces, as far as the host protocol asks about them: whether there
// is a Wi-Fi dongle at all and whether one can act as an access point. korvel fills nothing in,
// so its list stays empty and both answers are false; a printer-role program that finds
// interfaces adds them.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace lumet {

class TWLanInfoMng;

class TWlanItem {
 public:
  TWLanInfoMng* FParent = nullptr;
  std::string FName;
  std::string FPhyName;
  bool FSupportAP = false;
};

class TWLanInfoMng {
 public:
  // Appends an interface and returns it; the list owns it.
  TWlanItem& Add(std::string name, std::string phyName, bool supportAP);
  const std::vector<std::unique_ptr<TWlanItem>>& Items() const { return FWlans; }

  // The list is not empty.
  bool GetWifiDonglePresent() const { return !FWlans.empty(); }
  // Some interface can be an access point.
  bool GetSupportAP() const;

 private:
  std::vector<std::unique_ptr<TWlanItem>> FWlans;
};

}  // namespace lumet
