/*
 * Runs the real serial port class against a pseudo-terminal, with the test acting as the printer.
 * Bytes written at the printer end pass through the port and the channel into the driver, whose
 * handler records reference and size; transmitted frames go the other way through
 * FOnTransmitPacket. The waits use QTest::qWaitFor because the port depends on Qt's event loop,
 * which a blocking call would stop.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QTest>
#include <string>
#include <vector>

#include "wire.h"
#include "platform/clock.h"
#include "protocol/comm_channel.h"
#include "protocol/serial_port_qt.h"

namespace lumet::test {
namespace {

// An upper limit: qWaitFor returns as soon as its condition holds, so passing tests do not wait
// this long.
constexpr int WAIT_MS = 5000;

// A pseudo-terminal pair: the port opens the device side, the test plays the printer on the
// other.
struct SerialPtyFixture : ::testing::Test {
  SerialPtyFixture() : driver(clock) {
    char name[256] = {};
    if (::openpty(&printer, &device, name, nullptr, nullptr) != 0) {
      // A constructor cannot use ASSERT, which returns a value-less result from the function, so
      // the failure is recorded and setup ends here.
      ADD_FAILURE() << "openpty failed";
      return;
    }
    path = name;
    ::fcntl(printer, F_SETFL, ::fcntl(printer, F_GETFL) | O_NONBLOCK);
    SetUpHostDriver(driver);
    driver.FOnPacketReceived = [this](TPackDriver* d, const TPacket& p) {
      refs.push_back(p.Ref);
      sizes.push_back(p.DataLen);
      // Frees the receiver at once, so that the next frame of a back-to-back series is accepted.
      d->InitPackMng();
    };
  }
  ~SerialPtyFixture() override {
    if (printer >= 0) ::close(printer);
    if (device >= 0) ::close(device);
  }

  // Writes everything from the printer's side, letting the port read meanwhile.
  void PrinterWrites(const std::string& bytes) {
    size_t done = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          // The printer end is non-blocking: when the terminal's buffer is full, write returns -1
          // instead of waiting. The count then stays put and the event loop gets time to let the
          // port drain it.
          const ssize_t n = ::write(printer, bytes.data() + done, bytes.size() - done);
          if (n > 0) done += static_cast<size_t>(n);
          return done == bytes.size();
        },
        WAIT_MS));
  }

  std::string PrinterReads(size_t count) {
    std::string got;
    const bool complete = QTest::qWaitFor(
        [&] {
          char buf[8192];
          const ssize_t n = ::read(printer, buf, sizeof buf);
          if (n > 0) got.append(buf, static_cast<size_t>(n));
          // A read may bring more than was asked for. The surplus is kept, so the caller's
          // comparison reveals extra bytes.
          return got.size() >= count;
        },
        WAIT_MS);
    if (!complete) ADD_FAILURE() << "the printer read " << got.size() << " of " << count;
    return got;
  }

  // -1 marks a descriptor that was not opened, which the destructor skips.
  int printer = -1;
  int device = -1;
  std::string path;
  ManualClock clock;
  TPackDriver driver;
  std::vector<int> refs;
  std::vector<int> sizes;
};

TEST_F(SerialPtyFixture, OpensAt3000000Baud8N2AndCarriesFramesBothWays) {
  bool opened = false;
  auto port = CreatePrinterPort(QString::fromStdString(path), &opened);
  ASSERT_TRUE(opened) << port->LastError();

  // The device descriptor and the port refer to the same terminal, so the settings made by the
  // port can be read here.
  termios t{};
  ASSERT_EQ(::tcgetattr(device, &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B3000000));
  EXPECT_EQ(::cfgetispeed(&t), static_cast<speed_t>(B3000000));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_NE(t.c_cflag & CSTOPB, 0u) << "two stop bits";
  EXPECT_EQ(t.c_cflag & PARENB, 0u) << "no parity";

  TCommChannel5dpo channel(&driver);
  channel.SetSpdoSerial(port.get());
  driver.FOnTransmitPacket = [&](TPackDriver*, const std::string& frame) {
    channel.WriteData(frame);
  };

  // Printer to host: frames back to back, one of them full size.
  PrinterWrites(HandReply(1) + HandReply(2, std::string(MAXDATALEN, 'q')) + HandReply(3, "end"));
  // All three frames were written as one string, so this needs them separated without losing any.
  ASSERT_TRUE(QTest::qWaitFor([&] { return refs.size() == 3; }, WAIT_MS));
  EXPECT_EQ(refs, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(sizes, (std::vector<int>{0, MAXDATALEN, 3}));

  // Host to printer: what the driver frames arrives byte for byte.
  driver.FSender = ADDR_HOST;
  driver.FDestination = ADDR_PRINTER;
  driver.FRef = 4;
  driver.FCommand = 2;
  driver.FSubCom = 32;
  driver.SetDataStr(std::string(MAXDATALEN, '\x4D'));
  const std::string frame = HandFrame('H', 'M', 4, 2, 32, std::string(MAXDATALEN, '\x4D'));
  driver.TransmitPacket();
  EXPECT_EQ(PrinterReads(frame.size()), frame);
}

TEST_F(SerialPtyFixture, WithoutAReceiverBytesWaitForReadData) {
  bool opened = false;
  auto port = CreatePrinterPort(QString::fromStdString(path), &opened);
  ASSERT_TRUE(opened) << port->LastError();
  PrinterWrites("hello");
  std::string got;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // One call may return just part of the text, or nothing yet, so the pieces are collected.
        got += port->ReadData();
        return got.size() >= 5;
      },
      WAIT_MS));
  EXPECT_EQ(got, "hello");
}

TEST_F(SerialPtyFixture, AMissingDeviceDoesNotOpen) {
  // Starts as true, so the check below shows that the call itself stored false.
  bool opened = true;
  auto port = CreatePrinterPort("/dev/lumet-no-such-port", &opened);
  EXPECT_FALSE(opened);
  EXPECT_FALSE(port->Active());
  EXPECT_FALSE(port->LastError().empty());
  // Writing to a port that did not open has to return without harm; reaching the end of the test
  // is the check.
  port->WriteData("ignored");
}

}  // namespace
}  // namespace lumet::test
