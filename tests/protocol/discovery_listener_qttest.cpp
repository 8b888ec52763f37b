/*
 * Drives the answer listener over real loopback sockets and checks how it cuts the incoming bytes
 * into texts at each '!' and when it closes a connection. The fixture's listener reports through
 * two callbacks that fill log and answers, and it measures time-outs on a clock the tests move by
 * hand. The QTest waits run the event loop in real time, so a test first lets the listener see a
 * socket or a byte and only then advances the clock. The last test puts the listener behind the
 * discovery logic, without the fixture.
 */
#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "protocol/discovery.h"
#include "protocol/discovery_qt.h"

namespace lumet::test {
namespace {

// Upper limit in real time, independent of the manual clock. A wait returns as soon as its
// condition holds.
constexpr int WAIT_MS = 5000;

// The answer listener on a loopback ephemeral port; printers are plain sockets of the test.
struct DiscoveryListenerFixture : ::testing::Test {
  DiscoveryListenerFixture()
      : listener(
            0, [this](const std::string& l) { log.push_back(l); }, QHostAddress::LocalHost, clock) {
    listener.FOnAnswer = [this](const std::string& text, const std::string& peer) {
      answers.emplace_back(text, peer);
    };
  }

  // The socket can be connected before the listener has counted it, so tests that depend on the
  // count wait for OpenConnections as well.
  std::unique_ptr<QTcpSocket> Printer() {
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QHostAddress::LocalHost, listener.ServerPort());
    EXPECT_TRUE(s->waitForConnected(WAIT_MS));
    return s;
  }
  bool ClosedByListener(QTcpSocket& s) {
    // qWaitFor processes events while it waits; without that the socket would not notice the
    // close.
    return QTest::qWaitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, WAIT_MS);
  }

  ManualClock clock;
  std::vector<std::string> log;
  std::vector<std::pair<std::string, std::string>> answers;
  // Declared last, so it is built after and destroyed before the clock, log and answers that it
  // uses.
  TTCPListenerServerGetUPDThread listener;
};

TEST_F(DiscoveryListenerFixture, HandsOverEveryTextWithItsPeer) {
  ASSERT_TRUE(listener.Listening());
  auto p = Printer();
  p->write("10.0.0.1;M,S,F1;10.0.0.5!!10.0.0.1;M,S,F1;");  // an empty text is skipped
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 1; }, WAIT_MS));
  p->write("10.0.0.6!");
  // Qt sends what is still buffered before it closes, so the last text arrives ahead of the
  // disconnect.
  p->disconnectFromHost();
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, WAIT_MS));
  EXPECT_EQ(answers[0],
            std::make_pair(std::string("10.0.0.1;M,S,F1;10.0.0.5"), std::string("127.0.0.1")));
  EXPECT_EQ(answers[1].first, "10.0.0.1;M,S,F1;10.0.0.6");
  ASSERT_TRUE(QTest::qWaitFor([&] { return listener.OpenConnections() == 0; }, WAIT_MS));
  EXPECT_TRUE(log.empty());
}

TEST_F(DiscoveryListenerFixture, AnOverlongTextClosesItsConnection) {
  auto p = Printer();
  // One byte over the limit and no '!', so the limit has to act on a text that is still
  // unfinished.
  p->write(QByteArray(MAX_ANSWER_TEXT + 1, 'a'));
  ASSERT_TRUE(ClosedByListener(*p));
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(
      log,
      (std::vector<std::string>{"<< TTCPConnectionGetUpDThread: answer longer than 4096 bytes"}));
}

TEST_F(DiscoveryListenerFixture, ServesALimitedNumberOfConnectionsAtOnce) {
  std::vector<std::unique_ptr<QTcpSocket>> held;
  // The vector keeps the sockets alive; a destroyed one would close and free its place.
  for (size_t i = 0; i < MAX_ANSWER_CONNECTIONS; ++i) held.push_back(Printer());
  ASSERT_TRUE(QTest::qWaitFor([&] { return listener.OpenConnections() == MAX_ANSWER_CONNECTIONS; },
                              WAIT_MS));

  // Connecting still succeeds here, as Printer() expects. The refusal is seen as a close
  // afterwards.
  auto extra = Printer();
  ASSERT_TRUE(ClosedByListener(*extra)) << "one too many is refused";
  for (auto& h : held) EXPECT_EQ(h->state(), QAbstractSocket::ConnectedState);

  // When one ends, the next is served.
  held[0]->disconnectFromHost();
  // The place must be free before the next printer connects, or that one could be refused too.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return listener.OpenConnections() == MAX_ANSWER_CONNECTIONS - 1; }, WAIT_MS));
  auto next = Printer();
  next->write("10.0.0.1;M,S,F1;10.0.0.5!");
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 1; }, WAIT_MS));
}

TEST_F(DiscoveryListenerFixture, ASilentConnectionIsClosed) {
  auto p = Printer();
  // The connection must be known to the listener before the clock moves, or its silence would be
  // counted from the later time.
  ASSERT_TRUE(QTest::qWaitFor([&] { return listener.OpenConnections() == 1; }, WAIT_MS));
  clock.Advance(ANSWER_IDLE_TIMEOUT_MS);
  // Gives the listener real time to act on the new clock value. Exactly the limit is still
  // allowed; one millisecond more closes the connection.
  QTest::qWait(300);
  EXPECT_EQ(p->state(), QAbstractSocket::ConnectedState) << "not silent for long enough yet";
  clock.Advance(1);
  ASSERT_TRUE(ClosedByListener(*p));
  EXPECT_EQ(listener.OpenConnections(), 0u);
}

TEST_F(DiscoveryListenerFixture, ATricklingConnectionIsClosedAfterItsLifetime) {
  auto p = Printer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return listener.OpenConnections() == 1; }, WAIT_MS));
  uint64_t open_for = 0;
  // Stops at the last multiple of 900 within the lifetime. With a lifetime of 10000, for example,
  // open_for ends at 9900 and the final step is 101.
  while (open_for + 900 <= ANSWER_MAX_LIFETIME_MS) {
    p->write("x");
    p->flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->bytesToWrite() == 0; }, WAIT_MS));
    QTest::qWait(50);  // the listener reads the byte at this time
    clock.Advance(900);
    open_for += 900;
  }
  QTest::qWait(300);
  ASSERT_EQ(p->state(), QAbstractSocket::ConnectedState) << "closed before its lifetime";
  p->write("x");
  QTest::qWait(50);
  // This step is never longer than the 900 ms gaps the connection has already survived, so silence
  // cannot be what closes it.
  clock.Advance(ANSWER_MAX_LIFETIME_MS - open_for + 1);
  ASSERT_TRUE(ClosedByListener(*p));
}

// The real listener behind the discovery logic: the peer's address decides.
class OneAddress final : public TLocalAddressSource {
 public:
  // The same address the test's socket connects from, so its answers find a local entry.
  std::vector<std::string> LocalIPv4Addresses() override { return {"127.0.0.1"}; }
};
class NoSender final : public TDiscoverySender {
 public:
  // No request needs to go out, since the test writes the answers itself.
  bool SendRequest(const std::string&, const TDiscoveryRequest&) override { return false; }
};

TEST(DiscoveryAnswers, AreTakenOnlyFromThePrinterTheyAnnounce) {
  OneAddress addresses;
  NoSender sender;
  quint16 port = 0;
  TNetworkDiscovery discovery(addresses, sender, [&]() -> std::unique_ptr<TAnswerListener> {
    auto l = std::make_unique<TTCPListenerServerGetUPDThread>(0, nullptr, QHostAddress::LocalHost);
    // The discovery takes over the listener, so the port chosen by the system is noted before it
    // is handed on.
    port = l->ServerPort();
    return l;
  });
  int evaluations = 0;
  discovery.FOnUDP_ServerList_Done = [&](TLocalAddrIPMng*) { ++evaluations; };
  discovery.SetupNetworkSystem(true);
  ASSERT_NE(port, 0);

  QTcpSocket printer;
  printer.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(printer.waitForConnected(WAIT_MS));
  // Speaking for another address is refused; speaking for itself is taken.
  printer.write("127.0.0.1;Lumet01,SN1,FTX1;127.0.0.2!127.0.0.1;Lumet01,SN1,FTX1;127.0.0.1!");
  // Both texts trigger an evaluation, the refused one included, so only the list of received
  // addresses below tells them apart.
  ASSERT_TRUE(QTest::qWaitFor([&] { return evaluations == 2; }, WAIT_MS));
  const TIPAddr* local = discovery.FLocIPAdrMng->GetIPAddress("127.0.0.1");
  ASSERT_EQ(local->FReceivedIPs.size(), 1u);
  EXPECT_EQ(local->FReceivedIPs[0]->FAddr, "127.0.0.1");
  EXPECT_EQ(local->FReceivedIPs[0]->FFTDI_SerNo, "FTX1");

  // Switching discovery off from inside an answer handler is safe.
  discovery.FOnUDP_ServerList_Done = [&](TLocalAddrIPMng*) {
    ++evaluations;
    discovery.SetupNetworkSystem(false);
  };
  // Two answers in one write: the handler of the first switches discovery off, so the second must
  // not be evaluated and the count stops at 3, not 4.
  printer.write("127.0.0.1;Lumet01,SN1,FTX1;127.0.0.1!127.0.0.1;Lumet01,SN1,FTX1;127.0.0.1!");
  ASSERT_TRUE(QTest::qWaitFor([&] { return evaluations == 3; }, WAIT_MS));
  QTest::qWait(100);
  EXPECT_EQ(evaluations, 3);
  // The address list is gone as well, so local from above must not be used any more.
  EXPECT_EQ(discovery.FLocIPAdrMng, nullptr);
}

}  // namespace
}  // namespace lumet::test
