// The user's language as a Windows language identifier (1033 for American English, 2064 for
// the Italian of Switzerland, ...): the language files list the identifiers that select them.
// The platform knows the user's locale by name; our table turns the name into the identifier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lumet {

class UserLanguage {
 public:
  virtual ~UserLanguage() = default;
  // The identifier of the user's default language; 0 when it is not known.
  virtual uint16_t UserDefaultLangID() const = 0;
};

// The identifier of a locale name: "it_CH", "it-CH" and "it_CH.UTF-8" all give 2064. A name
// the table lacks gives its language's default identifier ("en_XX" and "en" give 1033, "it"
// 1040), and 0 when the language is unknown too ("C", "POSIX", "").
uint16_t LangIdFromLocaleName(std::string_view name);

// One entry of the table, for checks against other sources.
struct TLocaleLangId {
  std::string_view Name;  // language "_" territory
  uint16_t LangId;
};
// The whole table, sorted by name; a name appears once.
const TLocaleLangId* LocaleLangIds(size_t& count);

}  // namespace lumet
