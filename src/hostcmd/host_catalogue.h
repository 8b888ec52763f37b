// The host command catalogue: display name and class of every prototype, in the order the host
// module creates them, and the registration of the host family's persisted classes. Adding a
// command is one row in HostCatalogue and one line in RegisterHostClasses.
#pragma once

#include <string>
#include <vector>

#include "engine/command.h"

namespace lumet {

class TModule;

using THostCommandFactory = TBaseCommand* (*)(std::string name, TModule* module,
                                              TPackDriver* driver);

struct THostCatalogueRow {
  const char* FDisplayName;
  THostCommandFactory FCreate;
};

template <class C>
TBaseCommand* NewHostCommand(std::string name, TModule* module, TPackDriver* driver) {
  return new C(std::move(name), module, driver);
}

// The rows in creation order.
const std::vector<THostCatalogueRow>& HostCatalogue();

class TTypeRegistry;

// Registers the host commands. Their flow commands (TCom_Prn_Do,
// TCom_Prn_Remark, TCom_Prn_Delay) are the engine's and come with RegisterEngineClasses.
void RegisterHostClasses(TTypeRegistry& registry);

}  // namespace lumet
