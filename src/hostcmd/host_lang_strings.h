// The host commands' view of the current language ("Printer_Translate Display" asks it for the
// display texts): the language strings the shell holds, which sit in the configuration layer.
#pragma once

#include <cstdint>
#include <string>

#include "config/lang_strings.h"
#include "hostcmd/status_links.h"

namespace lumet {

class TLangStringsLink final : public THostLangStrings {
 public:
  // Follows the object, so a later change of language is seen.
  explicit TLangStringsLink(const TLangStrings& strings) : FStrings(strings) {}
  std::string GetString(int32_t id) const override { return FStrings.GetString(id); }

 private:
  const TLangStrings& FStrings;
};

}  // namespace lumet
