#include "protocol/frame_feed.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "wire.h"
#include "platform/clock.h"

namespace lumet::test {
namespace {

// What a receiver saw: the Ref of every delivered packet, and -1 for every checksum error.
struct Recorder {
  std::vector<int> events;
  std::vector<std::string> payloads;
  bool keep_packet = false;  // a handler that does not reset the driver

  void Attach(TPackDriver& d) {
    d.FOnPacketReceived = [this](TPackDriver* drv, const TPacket& p) {
      events.push_back(p.Ref);
      payloads.emplace_back(reinterpret_cast<const char*>(p.ComData.data()), p.DataLen);
      // The command engine ends the waiting command here, which resets the receiver.
      if (!keep_packet) drv->InitPackMng();
    };
    d.FOnChecksumError = [this](TPackDriver*) { events.push_back(-1); };
  }
};

TEST(ChannelFeed, TwoFramesInOneReadAreBothDelivered) {
  ManualClock clock;
  const std::string read = HandReply(7, "abc") + HandReply(8);

  TPackDriver bare(clock);
  SetUpHostDriver(bare);
  Recorder lost;
  lost.Attach(bare);
  bare.ProcessReceivedChars(read);
  EXPECT_EQ(lost.events, (std::vector<int>{7})) << "the driver alone keeps only the first frame";

  TPackDriver fed(clock);
  SetUpHostDriver(fed);
  Recorder got;
  got.Attach(fed);
  FeedFrameByFrame(fed, read);
  EXPECT_EQ(got.events, (std::vector<int>{7, 8}));
  EXPECT_EQ(got.payloads, (std::vector<std::string>{"abc", ""}));
}

// Byte-by-byte feeding is the reference: every call ends at a frame end or before it.
std::vector<int> FeedByteByByte(const std::string& stream) {
  ManualClock clock;
  TPackDriver d(clock);
  SetUpHostDriver(d);
  Recorder r;
  r.Attach(d);
  for (char c : stream) d.ProcessReceivedChars(std::string_view(&c, 1));
  return r.events;
}

TEST(ChannelFeed, AnyCutOfAMixedStreamGivesWhatByteByByteFeedingGives) {
  // Full-size, empty, foreign and corrupted frames, and bytes that are no frame at all.
  const std::string stream =
      std::string("\x00\x11", 2) + HandReply(1, std::string(MAXDATALEN, 'x')) + HandReply(2) +
      HandFrame(ADDR_PRINTER, ADDR_BOARDS, 3, 1, 1, "not for us") +  // refused at Destination
      HandReply(4, "data") + HandFrame(ADDR_PRINTER, ADDR_HOST, 5, 1, 1, "bad", /*corrupt=*/true) +
      HandReply(6, std::string(300, '\x4D')) + "zz" + HandReply(7);
  const std::vector<int> reference = FeedByteByByte(stream);
  ASSERT_EQ(reference, (std::vector<int>{1, 2, 4, -1, 6, 7}));

  std::mt19937 rng(20240611);
  for (int round = 0; round < 200; ++round) {
    ManualClock clock;
    TPackDriver d(clock);
    SetUpHostDriver(d);
    Recorder r;
    r.Attach(d);
    size_t pos = 0;
    while (pos < stream.size()) {
      // Reads of 1 byte up to several frames.
      const size_t n = std::min(stream.size() - pos, static_cast<size_t>(rng() % 6000) + 1);
      FeedFrameByFrame(d, std::string_view(stream).substr(pos, n));
      pos += n;
    }
    ASSERT_EQ(r.events, reference) << "round " << round;
  }
}

TEST(ChannelFeed, EveryCutOfTwoFramesDeliversBoth) {
  const std::string stream = HandReply(1, "first") + HandReply(2, "second");
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    ManualClock clock;
    TPackDriver d(clock);
    SetUpHostDriver(d);
    Recorder r;
    r.Attach(d);
    FeedFrameByFrame(d, std::string_view(stream).substr(0, cut));
    FeedFrameByFrame(d, std::string_view(stream).substr(cut));
    EXPECT_EQ(r.events, (std::vector<int>{1, 2})) << "cut at " << cut;
  }
}

TEST(ChannelFeed, AHeldPacketIsDeliveredOncePerReadAsTheDriverRuleSays) {
  ManualClock clock;
  TPackDriver d(clock);
  SetUpHostDriver(d);
  Recorder r;
  r.keep_packet = true;
  r.Attach(d);

  // The handler keeps packet 1: the rest of the read is skipped, not offered again.
  FeedFrameByFrame(d, HandReply(1) + HandReply(2) + HandReply(3));
  EXPECT_EQ(r.events, (std::vector<int>{1}));
  EXPECT_EQ(d.FStatus, PK_READY);

  // A later read finds the driver holding packet 1: one call, which offers it again.
  FeedFrameByFrame(d, HandReply(4));
  EXPECT_EQ(r.events, (std::vector<int>{1, 1}));

  // Once the receiver is reset, reading goes on.
  d.InitPackMng();
  FeedFrameByFrame(d, HandReply(5));
  EXPECT_EQ(r.events, (std::vector<int>{1, 1, 5}));
}

TEST(ChannelFeed, EarliestFrameEndFollowsTheReceiveStep) {
  ManualClock clock;
  TPackDriver d(clock);
  SetUpHostDriver(d);
  const std::string frame = HandReply(1, "abcd");  // 13 bytes
  // Bytes left to the end of this frame after each prefix, for a frame whose length is known
  // only from the seventh byte on.
  const size_t expected[] = {9, 8, 7, 6, 5, 4, 3, 6, 5, 4, 3, 2, 1};
  for (size_t i = 0; i < frame.size(); ++i) {
    EXPECT_EQ(BytesToEarliestFrameEnd(d), expected[i]) << "after " << i << " bytes";
    d.ProcessReceivedChars(std::string_view(frame).substr(i, 1));
  }
}

}  // namespace
}  // namespace lumet::test
