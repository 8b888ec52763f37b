// The print settings payload taken from a printer configuration.
#pragma once

#include "protocol/host_wire.h"

namespace lumet {

class TPrnConf;

// The payload fields of a configuration, as they are (field 13 is its UVLamp_Override: the
// command sets that from CartOverride before it calls this).
TConfigData ConfigDataFromPrnConf(const TPrnConf& conf);

}  // namespace lumet
