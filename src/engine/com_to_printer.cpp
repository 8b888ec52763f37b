/*
 * Lets a host request end only on its own reply: Execute empties the set of accepted Refs, each
 * DoExecute adds the one it drew, and OnPacketReceived passes on to OnReply what Accept lets
 * through.
 */
#include "engine/com_to_printer.h"

namespace lumet {

LUMET_DEFINE_CLASS(TComToPrinter, TBaseCommand, 0)

TComToPrinter::TComToPrinter(std::string name, TModule* module, TPackDriver* driver)
    : TBaseCommand(std::move(name), module, driver) {
  FDestination = ADDR_PRINTER;
}

void TComToPrinter::Execute() {
  // Must come before the base Execute, which already calls DoExecute for the first send; clearing
  // afterwards would lose that Ref.
  FReplies.Begin();
  TBaseCommand::Execute();
}

void TComToPrinter::DoExecute() {
  TBaseCommand::DoExecute();
  // The base DoExecute draws FRef, so recording it any earlier would store the previous one.
  FReplies.Sent(FRef);
}

void TComToPrinter::OnPacketReceived(TPackDriver* driver, const TPacket& packet) {
  if (!FReplies.Accept(*this, driver, packet)) return;
  OnReply(driver, packet);
}

void TComToPrinter::OnReply(TPackDriver* driver, const TPacket& packet) {}

bool TReplySeries::Accept(TBaseCommand& command, TPackDriver* driver, const TPacket& packet) {
  if (Matches(command, packet)) return true;
  if (driver != nullptr) driver->InitPackMng();
  command.LogCom(command.FName + " Reply dropped: Cmd " + std::to_string(packet.Command) + " Sub " +
                 std::to_string(packet.SubCom) + " Ref " + std::to_string(packet.Ref));
  return false;
}

}  // namespace lumet
