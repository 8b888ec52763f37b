// Two in-memory byte links joined back to back. What one end writes waits at that end until the
// test moves it (Flush, or Pump on the pair), so a reply never arrives inside the send that
// caused it, as with a real transport; each write stays one block, so a test sees the frames as
// they were written, and can look at, change or drop one on its way.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "protocol/byte_link.h"

namespace lumet::test {

class TLinkEnd final : public TByteLink {
 public:
  // What becomes of a block on its way to the other end.
  enum class TPass { Deliver, Drop };

  TLinkEnd() = default;
  ~TLinkEnd() override { Join(nullptr); }

  // Joins this end to `peer` (nullptr: to nothing), leaving any former peer alone.
  void Join(TLinkEnd* peer) {
    if (FPeer != nullptr) FPeer->FPeer = nullptr;
    FPeer = peer;
    if (peer != nullptr) {
      if (peer->FPeer != nullptr) peer->FPeer->FPeer = nullptr;
      peer->FPeer = this;
    }
  }

  bool IsOpen() const override { return FOpen; }
  // A closed end sends nothing: the write is counted and dropped.
  void WriteData(std::string_view data) override {
    if (!FOpen) {
      ++FWritesAfterClose;
      return;
    }
    FWritten.emplace_back(data);
  }
  void Close() override {
    FOpen = false;
    ++FCloses;
  }

  // Bytes arriving from the other end: to FOnData, or kept in FReceived while nobody listens.
  // A closed end receives nothing.
  void Receive(std::string_view data) {
    if (!FOpen) return;
    if (FOnData) {
      FOnData(this, data);
    } else {
      FReceived.append(data);
    }
  }

  // Hands the written blocks to the other end, oldest first, each through FOnPass. True when a
  // block moved or was dropped.
  bool Flush() {
    bool moved = false;
    while (!FWritten.empty() && FPeer != nullptr) {
      std::string block = std::move(FWritten.front());
      FWritten.pop_front();
      moved = true;
      const TPass pass = FOnPass ? FOnPass(block) : TPass::Deliver;
      if (pass == TPass::Deliver && FOpen && FPeer != nullptr) FPeer->Receive(block);
    }
    return moved;
  }

  // The oldest block written and not moved yet, taken off the link.
  std::string TakeWritten() {
    if (FWritten.empty()) return {};
    std::string block = std::move(FWritten.front());
    FWritten.pop_front();
    return block;
  }
  // Everything kept in FReceived, taken.
  std::string TakeReceived() { return std::exchange(FReceived, std::string()); }

  std::deque<std::string> FWritten;  // one entry per write, oldest first
  std::string FReceived;
  // Sees every block before it leaves and may change it.
  std::function<TPass(std::string& block)> FOnPass;
  bool FOpen = true;
  int FCloses = 0;
  int FWritesAfterClose = 0;

 private:
  TLinkEnd* FPeer = nullptr;
};

// The two ends of one connection: the host's and the printer's.
class TLinkPair {
 public:
  TLinkPair() { FHost.Join(&FPrinter); }
  TLinkPair(const TLinkPair&) = delete;
  TLinkPair& operator=(const TLinkPair&) = delete;

  // Moves blocks both ways until neither end has one to move; false when they were still
  // writing after `rounds` rounds.
  bool Pump(int rounds = 100000) {
    for (int i = 0; i < rounds; ++i) {
      const bool fromHost = FHost.Flush();
      const bool fromPrinter = FPrinter.Flush();
      if (!fromHost && !fromPrinter) return true;
    }
    return false;
  }

  TLinkEnd FHost;
  TLinkEnd FPrinter;
};

}  // namespace lumet::test
