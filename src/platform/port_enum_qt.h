// The port enumerator over QSerialPortInfo.
#pragma once

#include "platform/port_enum.h"

namespace lumet {

class TQtPortEnumerator final : public TPortEnumerator {
 public:
  std::vector<TSerialPortEntry> Ports() override;
};

}  // namespace lumet
