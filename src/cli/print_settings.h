// Print settings changed from the command line by their registry names ("NumCopies=3",
// "OffsX=1.5", "Bidirectional=0"). The names and types are those the printer's stored
// configuration uses, so a name works the same here as in the registry.
#pragma once

#include <string>

namespace lumet {

class TPrnConf;

// Sets the field stored under `name` to `value`. False, with the reason, for a name the
// configuration does not keep, a value of the wrong type, or a field the registry does not
// give back (it would be silently ignored); the configuration is then unchanged.
bool ApplyPrintSetting(TPrnConf& conf, const std::string& name, const std::string& value,
                       std::string& error);

}  // namespace lumet
