// The user's language from the system locale Qt reads.
#pragma once

#include "platform/user_language.h"

namespace lumet {

class QtUserLanguage final : public UserLanguage {
 public:
  uint16_t UserDefaultLangID() const override;
};

}  // namespace lumet
