/*
 * Addresses a command to the boards; the base's DoExecute copies that destination into the driver.
 */
#include "engine/com_to_head.h"

namespace lumet {

LUMET_DEFINE_CLASS(TComToHead, TBaseCommand, 0)

TComToHead::TComToHead(std::string name, TModule* module, TPackDriver* driver)
    : TBaseCommand(std::move(name), module, driver) {
  FDestination = ADDR_BOARDS;
}

}  // namespace lumet
