// The base of the machine family: commands the printer controller sends to its boards. It lives
// in the engine because the machine family's own flow commands (the conditional blocks) derive
// from it; the commands themselves live with the machine module.
#pragma once

#include <string>

#include "engine/command.h"

namespace lumet {

// Machine commands that talk to the boards: destination "T". Never streamed on its own.
class TComToHead : public TBaseCommand {
  LUMET_CLASS(TComToHead)
 public:
  explicit TComToHead(std::string name = {}, TModule* module = nullptr,
                      TPackDriver* driver = nullptr);
};

}  // namespace lumet
