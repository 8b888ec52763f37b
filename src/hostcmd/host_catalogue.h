// The host command catalogue: display name and class of every prototype, in the order the host
// module creates them. Adding a command is one row in host_catalogue.cpp (and one registration
// line in engine/type_registry.cpp for its stream type code).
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

}  // namespace lumet
