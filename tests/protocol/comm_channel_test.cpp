#include "protocol/comm_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link_pair.h"
#include "platform/clock.h"
#include "test_support.h"
#include "wire.h"

namespace lumet::test {
namespace {

struct ChannelFixture : ::testing::Test {
  ChannelFixture() : driver(clock) {
    SetUpHostDriver(driver);
    driver.FOnPacketReceived = [this](TPackDriver* d, const TPacket& p) {
      refs.push_back(p.Ref);
      d->InitPackMng();
    };
  }
  ManualClock clock;
  TPackDriver driver;
  std::vector<int> refs;
};

TEST_F(ChannelFixture, SerialChannelCarriesFramesBothWays) {
  TLinkEnd port;
  {
    TCommChannel5dpo channel(&driver);
    channel.SetSpdoSerial(&port);
    driver.FOnTransmitPacket = [&](TPackDriver*, const std::string& frame) {
      channel.WriteData(frame);
    };

    port.Receive(HandReply(3, "x") + HandReply(4));
    EXPECT_EQ(refs, (std::vector<int>{3, 4}));

    driver.FSender = ADDR_HOST;
    driver.FDestination = ADDR_PRINTER;
    driver.FRef = 9;
    driver.FCommand = 2;
    driver.FSubCom = 32;
    driver.ResetData();
    driver.TransmitPacket();
    EXPECT_EQ(ToHex(port.TakeWritten()), ToHex(HandFrame('H', 'M', 9, 2, 32, "")));
    EXPECT_EQ(port.FCloses, 0);
  }
  // The channel is gone: it stopped listening and closed the port, which itself lives on.
  EXPECT_FALSE(port.FOnData);
  EXPECT_EQ(port.FCloses, 1);
  port.Receive(HandReply(5));
  EXPECT_EQ(refs, (std::vector<int>{3, 4}));
}

TEST_F(ChannelFixture, RebindingLeavesTheFormerPortSilent) {
  TLinkEnd first, second;
  TCommChannel5dpo channel(&driver);
  channel.SetSpdoSerial(&first);
  channel.SetSpdoSerial(&second);
  EXPECT_FALSE(first.FOnData);
  second.Receive(HandReply(6));
  EXPECT_EQ(refs, (std::vector<int>{6}));
  channel.WriteData("ab");
  EXPECT_EQ(second.TakeWritten(), "ab");
  EXPECT_TRUE(first.FWritten.empty());
}

TEST_F(ChannelFixture, InterCharacterTimeOutDropsOnlyAStalledPartialPacket) {
  TLinkEnd port;
  TCommChannel5dpo channel(&driver);
  channel.SetSpdoSerial(&port);

  // Idle receiver: nothing to drop, however long it waits.
  clock.Advance(10 * INTERCHAR_TIMEOUT_MS);
  EXPECT_FALSE(channel.CheckInterCharTimeOut());

  const std::string frame = HandReply(8, "payload");
  port.Receive(frame.substr(0, 5));
  ASSERT_EQ(driver.FStatus, PK_RECEIVING);
  clock.Advance(200);
  EXPECT_FALSE(channel.CheckInterCharTimeOut());
  clock.Advance(100);  // exactly the limit: still waiting
  EXPECT_FALSE(channel.CheckInterCharTimeOut());
  clock.Advance(200);
  EXPECT_TRUE(channel.CheckInterCharTimeOut());
  EXPECT_EQ(driver.FStatus, PK_IDLE);

  // The tail of the dropped frame is no packet; the next whole frame is read.
  port.Receive(frame.substr(5) + HandReply(9));
  EXPECT_EQ(refs, (std::vector<int>{9}));

  // A byte that keeps arriving keeps the packet alive.
  port.Receive(frame.substr(0, 3));
  for (int i = 3; i < 8; ++i) {
    clock.Advance(200);
    EXPECT_FALSE(channel.CheckInterCharTimeOut());
    port.Receive(frame.substr(i, 1));
  }
}

}  // namespace
}  // namespace lumet::test
