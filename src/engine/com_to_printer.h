// The base of the host family: commands the host sends to the printer controller. It lives in
// the engine because the host's own flow commands (the host "F_Delay") derive from it; the
// commands themselves live with the host module.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

#include "engine/command.h"

namespace lumet {

// The replies a host request accepts: its own Command and SubCom, and a Ref it sent in its
// current series of attempts (Execute starts a series; every send, re-sends included, takes a
// new Ref and adds it). A late reply to an earlier request, ours or another command's, must not
// end the request now waiting.
class TReplySeries {
 public:
  void Begin() { FRefs.reset(); }
  void Sent(uint8_t ref) { FRefs.set(ref); }
  bool Matches(const TBaseCommand& command, const TPacket& packet) const {
    return packet.Command == command.FCommandID && packet.SubCom == command.FSubComID &&
           FRefs.test(packet.Ref);
  }
  // True for a reply of ours. Anything else is dropped: the receiver is reset, so that the real
  // reply can still be parsed, and the packet is logged through the command's log event. On
  // false the caller returns at once (the log hook may have ended the command).
  bool Accept(TBaseCommand& command, TPackDriver* driver, const TPacket& packet);

 private:
  std::bitset<256> FRefs;
};

// Host commands that talk to the printer controller: destination "M". Members read their reply
// in OnReply, which is called only for a reply that matches the request (TReplySeries). Never
// streamed on its own.
class TComToPrinter : public TBaseCommand {
  LUMET_CLASS(TComToPrinter)
 public:
  explicit TComToPrinter(std::string name = {}, TModule* module = nullptr,
                         TPackDriver* driver = nullptr);
  void Execute() override;
  void DoExecute() override;
  void OnPacketReceived(TPackDriver* driver, const TPacket& packet) override;
  // The reply to this request; the base does nothing.
  virtual void OnReply(TPackDriver* driver, const TPacket& packet);

  TReplySeries FReplies;
};

}  // namespace lumet
