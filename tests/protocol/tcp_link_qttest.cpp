/*
 * Runs a TTCPConnectionThread against a real QTcpServer on the loopback address and checks what
 * reaches its data, loss and log handlers. A test connects a link, takes the server's end with
 * Accept, then writes or closes on one side and waits for the effect on the other. Bytes passed to
 * Connect's data handler go through FeedFrameByFrame into the driver, which records packet
 * references in refs, while the other handlers fill losses and log. Waits run the Qt event loop in
 * real time, but the link's connect time-out is measured on a manual clock, so a slow machine
 * cannot trigger it.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "wire.h"
#include "platform/clock.h"
#include "protocol/frame_feed.h"
#include "protocol/tcp_link_qt.h"

namespace lumet::test {
namespace {

// Real-time limit for one wait. qWaitFor returns as soon as its condition holds, so the full five
// seconds are spent only when a test is failing.
constexpr int WAIT_MS = 5000;

int Count(const std::vector<std::string>& log, const std::string& line) {
  return static_cast<int>(std::count(log.begin(), log.end(), line));
}

// A printer's end of the link on a loopback ephemeral port.
struct TcpLinkFixture : ::testing::Test {
  // The driver takes the clock by its constructor, so clock must stay declared above driver:
  // members are built in declaration order.
  TcpLinkFixture() : driver(clock) {
    // Port 0 lets the system pick a free port, so parallel runs do not collide; the chosen number
    // is read back on the next line.
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    port = server.serverPort();
    SetUpHostDriver(driver);
    driver.FOnPacketReceived = [this](TPackDriver* d, const TPacket& p) {
      refs.push_back(p.Ref);
      d->InitPackMng();
    };
  }

  // The handlers capture the fixture, so the link must not outlive it; the tests keep it in a
  // local variable. timeout_ms counts on the manual clock and cannot run out unless a test
  // advances that clock.
  std::unique_ptr<TTCPConnectionThread> Connect(uint16_t to_port, uint64_t timeout_ms = 5000) {
    return std::make_unique<TTCPConnectionThread>(
        "127.0.0.1", to_port,
        [this](TByteLink*, std::string_view data) { FeedFrameByFrame(driver, data); },
        [this](TByteLink*) { ++losses; }, [this](const std::string& l) { log.push_back(l); }, clock,
        timeout_ms);
  }

  // Gives the server's end of the next connection, or null after WAIT_MS, so callers assert on it
  // before use. The socket belongs to peers and lives until the fixture goes.
  QTcpSocket* Accept() {
    if (!QTest::qWaitFor([this] { return server.hasPendingConnections(); }, WAIT_MS)) {
      return nullptr;
    }
    QTcpSocket* s = server.nextPendingConnection();
    peers.emplace_back(s);
    // The server is the socket's parent at first. Clearing that leaves the unique_ptr in peers as
    // the single owner.
    s->setParent(nullptr);
    return s;
  }

  ManualClock clock;
  QTcpServer server;
  uint16_t port = 0;
  TPackDriver driver;
  std::vector<int> refs;
  int losses = 0;
  std::vector<std::string> log;
  std::vector<std::unique_ptr<QTcpSocket>> peers;
};

TEST_F(TcpLinkFixture, CarriesFramesBothWays) {
  auto link = Connect(port);
  // Queued before the connection stands: sent once it does, in order.
  link->SendData(HandReply(1));
  // Not a frame, just loose bytes: the link has to send what it is given without looking for frame
  // borders.
  link->SendData("tail");
  QTcpSocket* peer = Accept();
  ASSERT_NE(peer, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return link->Connected(); }, WAIT_MS));
  EXPECT_EQ(Count(log, "New Client 127.0.0.1  Port:" + std::to_string(port)), 1);
  EXPECT_TRUE(link->NoDelay());

  QByteArray got;
  const std::string expected = HandReply(1) + "tail";
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // TCP keeps no message borders, so one read may hold only part of the data. Pieces are
        // collected until the expected length is there; the exact comparison follows after the
        // wait.
        got += peer->readAll();
        return got.size() >= static_cast<qsizetype>(expected.size());
      },
      WAIT_MS));
  EXPECT_EQ(got.toStdString(), expected);

  // Two frames in one write, a third split over two: all delivered.
  const std::string third = HandReply(7, std::string(MAXDATALEN, 'z'));
  peer->write(QByteArray::fromStdString(HandReply(5, "abc") + HandReply(6) + third.substr(0, 100)));
  peer->flush();
  // Waiting for the first two before sending the rest makes sure that the third frame really
  // arrives in separate reads. The driver must hold its first 100 bytes in between.
  ASSERT_TRUE(QTest::qWaitFor([&] { return refs.size() == 2; }, WAIT_MS));
  peer->write(QByteArray::fromStdString(third.substr(100)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return refs.size() == 3; }, WAIT_MS));
  EXPECT_EQ(refs, (std::vector<int>{5, 6, 7}));
  EXPECT_EQ(losses, 0);
}

TEST_F(TcpLinkFixture, PeerCloseGivesOneConnectionClosedAndOneLoss) {
  auto link = Connect(port);
  QTcpSocket* peer = Accept();
  ASSERT_NE(peer, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return link->Connected(); }, WAIT_MS));
  // The last reply comes with the close and is still delivered.
  peer->write(QByteArray::fromStdString(HandReply(9)));
  // disconnectFromHost sends what is still waiting to be written before it closes, so reply 9 goes
  // out ahead of the close.
  peer->disconnectFromHost();
  ASSERT_TRUE(QTest::qWaitFor([&] { return losses > 0; }, WAIT_MS));
  QTest::qWait(300);  // room for a second report, which must not come
  EXPECT_EQ(losses, 1);
  EXPECT_EQ(refs, (std::vector<int>{9}));
  EXPECT_EQ(Count(log, "127.0.0.1 Connection closed"), 1);
  EXPECT_FALSE(link->IsOpen());
  EXPECT_FALSE(link->Connected());
  EXPECT_TRUE(link->WasConnected()) << "a dropped link must not read as one that never stood";
  // A close by the peer counts as a loss but not as an error, so the error text stays empty.
  EXPECT_EQ(link->LastError(), "");
  link->SendData("ignored");  // writing to an ended link is harmless
}

TEST_F(TcpLinkFixture, DestroyedLinkReportsNothing) {
  auto link = Connect(port);
  QTcpSocket* peer = Accept();
  ASSERT_NE(peer, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return link->Connected(); }, WAIT_MS));
  link.reset();
  // Taken after the reset, so the comparison at the end covers lines logged from here on.
  const size_t lines = log.size();
  // The peer has not run its event loop since the reset and still takes itself for connected.
  // These bytes are sent to a link that is gone and must not reach the driver.
  peer->write(QByteArray::fromStdString(HandReply(3)));
  peer->flush();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return peer->state() == QAbstractSocket::UnconnectedState; }, WAIT_MS))
      << "the destroyed link closes its end";
  QTest::qWait(200);
  EXPECT_TRUE(refs.empty());
  EXPECT_EQ(losses, 0);
  EXPECT_EQ(log.size(), lines);
}

TEST_F(TcpLinkFixture, ClosedLinkReportsNothing) {
  auto link = Connect(port);
  QTcpSocket* peer = Accept();
  ASSERT_NE(peer, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return link->Connected(); }, WAIT_MS));
  // Here the object lives on after closing, unlike in the test before. A close asked for by the
  // owner is no loss, so neither the loss handler nor the closing log line may fire.
  link->Close();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return peer->state() == QAbstractSocket::UnconnectedState; }, WAIT_MS));
  QTest::qWait(200);
  EXPECT_EQ(losses, 0);
  EXPECT_EQ(Count(log, "127.0.0.1 Connection closed"), 0);
}

TEST_F(TcpLinkFixture, RefusedConnectionIsReported) {
  // port keeps the number read in the constructor, so the link dials an address that was valid a
  // moment ago.
  server.close();  // nothing listens on the port now
  auto link = Connect(port);
  ASSERT_TRUE(QTest::qWaitFor([&] { return losses > 0; }, WAIT_MS));
  QTest::qWait(200);
  // A connection that never stood is reported through the same loss handler, once. WasConnected is
  // what tells the two cases apart.
  EXPECT_EQ(losses, 1);
  EXPECT_FALSE(link->Connected());
  EXPECT_FALSE(link->WasConnected());
  // The whole log is compared, so the order counts too: first the reason, then the closing line.
  EXPECT_EQ(log, (std::vector<std::string>{"<< TTCPConnectionThread: Connection refused",
                                           "127.0.0.1 Connection closed"}));
}

TEST_F(TcpLinkFixture, ConnectTimeOutIsReported) {
  // A listener whose accept queue is full drops the next SYN, so the connect hangs.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Plain sockets are used because a QTcpServer would accept connections by itself and keep the
  // queue empty. Nothing here calls accept.
  ASSERT_EQ(::listen(fd, 0), 0);
  socklen_t len = sizeof a;
  // The bind asked for port 0, so the number the system chose has to be read back, in network byte
  // order.
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const uint16_t hung_port = ntohs(a.sin_port);
  QTcpSocket filler;
  // Takes up the queue's room. The kernel completes this handshake without an accept, and filler
  // must stay alive while the link tries to connect.
  filler.connectToHost(QHostAddress::LocalHost, hung_port);
  ASSERT_TRUE(filler.waitForConnected(WAIT_MS));

  auto link = Connect(hung_port, 1000);
  QTest::qWait(300);  // connecting, and the link's tick has run
  ASSERT_EQ(losses, 0);
  ASSERT_FALSE(link->Connected());
  // Brings the manual clock to 999 of 1000 ms. The real wait after it gives the link's tick time
  // to look at the new value; the next step of 1 ms reaches the limit exactly.
  clock.Advance(999);
  QTest::qWait(300);
  EXPECT_EQ(losses, 0) << "the time-out is not reached yet";
  clock.Advance(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return losses > 0; }, WAIT_MS));
  EXPECT_EQ(losses, 1);
  EXPECT_EQ(link->LastError(), "Connect time out");
  EXPECT_EQ(log, (std::vector<std::string>{"<< TTCPConnectionThread: Connect time out",
                                           "127.0.0.1 Connection closed"}));
  ::close(fd);
}

TEST_F(TcpLinkFixture, AThrowingHandlerEndsTheLinkAndReportsTheLoss) {
  // Built directly instead of through Connect, since the data handler has to throw. The exception
  // must be caught inside the link, as Qt does not support exceptions leaving an event handler;
  // its what() text ends up in the log.
  auto link = std::make_unique<TTCPConnectionThread>(
      "127.0.0.1", port, [](TByteLink*, std::string_view) { throw std::runtime_error("boom"); },
      [this](TByteLink*) { ++losses; }, [this](const std::string& l) { log.push_back(l); }, clock);
  QTcpSocket* peer = Accept();
  ASSERT_NE(peer, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return link->Connected(); }, WAIT_MS));
  peer->write("x");
  ASSERT_TRUE(QTest::qWaitFor([&] { return losses > 0; }, WAIT_MS));
  EXPECT_EQ(Count(log, "<< TTCPConnectionThread: boom"), 1);
  EXPECT_EQ(Count(log, "127.0.0.1 Connection closed"), 1);
  EXPECT_FALSE(link->IsOpen());
  // The printer sees the link go, so both ends know.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return peer->state() == QAbstractSocket::UnconnectedState; }, WAIT_MS));
  EXPECT_EQ(losses, 1);
}

TEST_F(TcpLinkFixture, ALinkDestroyedByItsOwnHandlersIsSafe) {
  // Declared before it is filled so that the handlers can capture it by reference and destroy the
  // link they are called from.
  std::unique_ptr<TTCPConnectionThread> link;
  int delivered = 0;
  link = std::make_unique<TTCPConnectionThread>(
      "127.0.0.1", port,
      [&](TByteLink*, std::string_view) {
        ++delivered;
        // Deletes the link while its own call to this handler is still on the stack. After the
        // handler returns, the link may not touch its members.
        link.reset();
      },
      [this](TByteLink*) { ++losses; }, nullptr, clock);
  QTcpSocket* peer = Accept();
  ASSERT_NE(peer, nullptr);
  // The pointer is tested first because a handler may clear it while the loop runs.
  ASSERT_TRUE(QTest::qWaitFor([&] { return link && link->Connected(); }, WAIT_MS));
  peer->write("one");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !link; }, WAIT_MS));
  peer->write("two");
  QTest::qWait(200);
  // The second write found no link, and destroying a link is not a loss, so the counts stay at one
  // and zero.
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(losses, 0);

  // The same from the loss handler.
  link = std::make_unique<TTCPConnectionThread>(
      "127.0.0.1", port, nullptr,
      [&](TByteLink*) {
        ++losses;
        link.reset();
      },
      nullptr, clock);
  QTcpSocket* second = Accept();
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return link && link->Connected(); }, WAIT_MS));
  // Drives the other path: the peer's close calls the loss handler, which deletes the link in the
  // middle of reporting. The data and log handlers are null here, so the link must cope without
  // them.
  second->disconnectFromHost();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !link; }, WAIT_MS));
  QTest::qWait(200);
  EXPECT_EQ(losses, 1);
}

}  // namespace
}  // namespace lumet::test
