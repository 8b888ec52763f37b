// The simulator's server on real transports, in-process: loopback TCP connections and a
// pseudo-terminal, the tick and the PNG files, on the event loop of the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <QImage>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program_classes.h"
#include "jobs/jobs_wire.h"
#include "printdata/image_converter.h"
#include "protocol/host_wire.h"
#include "protocol/pack_driver.h"
#include "sim/sim_server_qt.h"
#include "pkg_builder.h"
#include "test_support.h"
#include "wire.h"

namespace lumet::test {
namespace {

// The longest wait for something that should happen. The waits end as soon as their condition
// holds, so a large value costs time only in a failing test.
constexpr int WAIT_MS = 5000;

// A host on one TCP connection, reading replies with a host-side driver.
class TTcpHost {
 public:
  // The handler is hooked up before connecting, so no bytes are missed. A frame may arrive in
  // pieces over several reads; the reader is a member so that it can keep the unfinished part
  // between them. The handler holds this object's address, so the object must stay where it was
  // built, which is why Connect hands it out by pointer.
  explicit TTcpHost(uint16_t port) {
    QObject::connect(&FSock, &QTcpSocket::readyRead, [this] {
      FReader.Feed(FSock.readAll().toStdString());
      for (TFrame& f : FReader.Take().Frames) FReplies.push_back(std::move(f.Data));
    });
    FSock.connectToHost("127.0.0.1", port);
    FConnected = FSock.waitForConnected(WAIT_MS);
  }

  void Write(uint8_t command, uint8_t sub, const std::string& data) {
    // Every frame gets the next reference number, starting at 1 and wrapping from 255 to 0.
    const std::string f = HostFrame(++FRef, command, sub, data);
    FSock.write(f.data(), static_cast<qint64>(f.size()));
  }
  // The reply, or nullopt when none comes within `ms`.
  std::optional<std::string> Request(uint8_t command, uint8_t sub, const std::string& data = {},
                                     int ms = WAIT_MS) {
    // Replies are matched by arrival and not by reference number: old ones are thrown away here
    // and the first to come is the answer. Requests on one connection therefore have to go one at
    // a time.
    FReplies.clear();
    Write(command, sub, data);
    // The wait runs the event loop. Server and socket share this thread, so a blocking read here
    // would keep the server from ever answering.
    if (!QTest::qWaitFor([this] { return !FReplies.empty(); }, ms)) return std::nullopt;
    return FReplies.front();
  }
  // An acknowledge is a reply without data. No reply at all, or one that carries data, counts as
  // not acknowledged.
  bool Ack(uint8_t command, uint8_t sub, const std::string& data = {}) {
    auto r = Request(command, sub, data);
    return r.has_value() && r->empty();
  }
  // The first byte of the reply is the status; 0xFF stands for no reply or an empty one. When a
  // list is given, the job states are read from the same reply, so both describe the same moment.
  uint8_t Status(TJobsIdMng* jobs = nullptr) {
    auto r = Request(4, '?');
    if (!r || r->empty()) return 0xFF;
    if (jobs != nullptr) {
      ReadPayload(*r, [jobs](TPackDriver& d) { return ReadStatusReply(d, *jobs); });
    }
    return static_cast<uint8_t>((*r)[0]);
  }
  TPrinterIdentity Identity() {
    auto r = Request(1, ' ', Payload([](TPackDriver& d) { WriteIdentityRequest(d, ""); }));
    return ReadPayload(r.value_or(std::string()),
                       [](TPackDriver& d) { return ReadIdentityReply(d); });
  }
  // Sends a whole job in the order the printer needs: announcement with size and job id, the
  // chunks, the end of the image, then the print start. The first step that is not acknowledged
  // stops the rest and gives false. Dots with (x + y) divisible by 3 are ink, which lets a test
  // work out the pixels of the result.
  bool SendJob(uint32_t jobId, int w, int h) {
    TImageConverter conv;
    conv.FImgWidth = w;
    conv.FImgHeight = h;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) conv.FBitmapBytes.At(x, y) = (x + y) % 3 == 0;
    int ow = 0, oh = 0, chunks = 0, len = 0;
    // Comes before the chunks because the announcement has to state their total length and number.
    conv.GetTransferData(ow, oh, chunks, len);
    bool ok = Ack(3, 'I', Payload([&](TPackDriver& d) {
                    d.AddWordInData(static_cast<uint16_t>(w));
                    d.AddWordInData(static_cast<uint16_t>(h));
                    d.AddDWordInData(static_cast<uint32_t>(len));
                    d.AddWordInData(static_cast<uint16_t>(chunks));
                    d.AddDWordInData(jobId);
                  }));
    // The call that reports done brings no chunk to send, so the flag is looked at before sending.
    // A refused chunk ends the loop through ok.
    for (bool done = false; ok;) {
      int num = 0;
      std::vector<uint8_t> data;
      conv.GetTransferChunk(num, data, done);
      if (done) break;
      const std::string chunk(data.begin(), data.end());
      ok = Ack(3, 'C', TPayload().DWord(static_cast<uint32_t>(num)).Raw(chunk).Data());
    }
    return ok && Ack(3, 'E') && Ack(10, '!');
  }
  // Asks for the status again and again until the job shows the wanted state. A job that is not
  // listed yet counts as not there yet, not as an error.
  bool WaitJob(uint32_t jobId, TJobIdStatus state) {
    return QTest::qWaitFor(
        [&] {
          TJobsIdMng jobs;
          Status(&jobs);
          const TJobIdItem* j = jobs.GetUniqueID(jobId);
          return j != nullptr && j->FStatus == state;
        },
        WAIT_MS);
  }

  QTcpSocket FSock;
  bool FConnected = false;
  TFrameReader FReader;
  std::vector<std::string> FReplies;
  uint8_t FRef = 0;
};

// Runs a server inside the test process. The server is declared last and so destroyed first: its
// log callback writes into the log member, which must outlive it.
class SimServer : public ::testing::Test {
 protected:
  void Start() {
    // Port 0 lets the system choose a free port, so parallel runs do not collide; the port really
    // bound is asked from the server afterwards. Tests set their other options before calling
    // Start.
    options.FListenPort = 0;
    options.FOutDir = dir.path().string();
    server = std::make_unique<TSimServer>(options, [this](const std::string& l) {
      log.push_back(l);
    });
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    ASSERT_NE(server->ListenPort(), 0);
  }
  std::unique_ptr<TTcpHost> Connect() {
    auto h = std::make_unique<TTcpHost>(server->ListenPort());
    EXPECT_TRUE(h->FConnected);
    return h;
  }
  bool WaitClients(size_t n) {
    // The server learns of a closed connection only through its event loop, so the count is
    // awaited and not read once.
    return QTest::qWaitFor([&] { return server->Printer().FClients.FClients.size() == n; },
                           WAIT_MS);
  }

  TempDir dir;
  TSimOptions options;
  std::vector<std::string> log;
  std::unique_ptr<TSimServer> server;
};

TEST_F(SimServer, LockHoldsAcrossTwoConnectionsAndGoesWithItsConnection) {
  options.FPrintMs = 200;
  Start();
  auto a = Connect();
  auto b = Connect();
  // The first status request takes the lock for this connection; from then on the other host is
  // told that an image is being processed, though none was sent.
  EXPECT_EQ(a->Status(), PS_READY);
  EXPECT_EQ(b->Status(), PS_PROCIMAGE);
  // A state-changing request of the host without the lock is not answered.
  EXPECT_FALSE(b->Request(10, '!', {}, 600).has_value());
  a->FSock.close();
  // Without this wait the next status could reach the server before the hang-up does, and still
  // find the lock held.
  ASSERT_TRUE(WaitClients(1));
  EXPECT_EQ(b->Status(), PS_READY);
  EXPECT_TRUE(b->SendJob(5, 20, 6));
  EXPECT_TRUE(b->WaitJob(5, JS_PRINTED));
}

// Leaves two transfers open on one connection, a package with one of its two chunks and an image
// with none, and then drops the link. The next host must find a ready printer and print a picture
// of its own size.
TEST_F(SimServer, ConnectionClosedMidTransferThenANewOnePrints) {
  options.FPrintMs = 200;
  Start();
  auto a = Connect();
  ASSERT_EQ(a->Status(), PS_READY);
  ASSERT_TRUE(a->Ack(8, 'I', Payload([](TPackDriver& d) {
                       d.AddByteInData(TT_UPDFILE);
                       d.AddStringInData("77.bin");
                       // 8000 bytes in two chunks would be 4096 and 3904; only the first is sent.
                       d.AddDWordInData(8000);
                       d.AddWordInData(2);
                     })));
  ASSERT_TRUE(a->Ack(8, 'C', TPayload().DWord(0).Raw(std::string(4096, 'u')).Data()));
  ASSERT_TRUE(a->Ack(3, 'I', Payload([](TPackDriver& d) {
                       d.AddWordInData(100);
                       d.AddWordInData(100);
                       d.AddDWordInData(3000);
                       d.AddWordInData(1);
                       d.AddDWordInData(1);
                     })));
  // Drops the connection at once instead of closing it in order, as a lost host would.
  a->FSock.abort();
  ASSERT_TRUE(WaitClients(0));

  auto b = Connect();
  ASSERT_EQ(b->Status(), PS_READY);
  ASSERT_TRUE(b->SendJob(1234, 33, 9));
  ASSERT_TRUE(b->WaitJob(1234, JS_PRINTED));
  QImage png(QString::fromStdString((dir / "1234.png").string()));
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.width(), 33);
  EXPECT_EQ(png.height(), 9);
  // One bit per pixel: the file holds pure black and white, so the grey values below can be exact.
  EXPECT_EQ(png.depth(), 1);
  EXPECT_EQ(qGray(png.pixel(0, 0)), 0);    // (0 + 0) % 3 == 0: ink is black
  EXPECT_EQ(qGray(png.pixel(1, 0)), 255);
  EXPECT_EQ(b->Identity().LastUpdate, 0u);  // the cut-off package never installed
}

TEST_F(SimServer, InstallThenIdentityShowsTheNewLastUpdate) {
  options.FInstallStepMs = 100;
  Start();
  auto h = Connect();
  const std::string package = PackageFileBytes(3000, 5000, ProgramTypeRegistry());
  // The announcement below promises two chunks of up to 4096 bytes, so the package must need more
  // than one and fit into two. A change in what the package holds would fail here and not in the
  // transfer.
  ASSERT_GT(package.size(), 4096u);
  ASSERT_LE(package.size(), 8192u);
  ASSERT_TRUE(h->Ack(8, 'I', Payload([&](TPackDriver& d) {
                       d.AddByteInData(TT_UPDFILE);
                       d.AddStringInData("3000.bin");
                       d.AddDWordInData(static_cast<uint32_t>(package.size()));
                       d.AddWordInData(2);
                     })));
  ASSERT_TRUE(h->Ack(8, 'C', TPayload().DWord(0).Raw(package.substr(0, 4096)).Data()));
  ASSERT_TRUE(h->Ack(8, 'C', TPayload().DWord(1).Raw(package.substr(4096)).Data()));
  ASSERT_TRUE(h->Ack(8, 'E'));
  ASSERT_TRUE(h->Ack(8, 'R'));
  std::vector<uint8_t> seen;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const uint8_t s = h->Status();
        // Keeps a status only when it differs from the last one. Time is real here and a short
        // state may fall between two polls, so the test asks for at least two different states and
        // not for the full walk.
        if (seen.empty() || seen.back() != s) seen.push_back(s);
        return s == PS_READY;
      },
      WAIT_MS));
  EXPECT_GE(seen.size(), 2u);  // at least one install state was seen before ready
  EXPECT_EQ(h->Identity().LastUpdate, 3000u);
}

// With a limit of 2 the first request is answered; the second gets no reply and the connection is
// closed instead.
TEST_F(SimServer, CloseAfterHangsUpTheSocket) {
  options.FCloseAfter = 2;
  Start();
  auto h = Connect();
  EXPECT_TRUE(h->Request(2, ' ').has_value());
  EXPECT_FALSE(h->Request(2, ' ', {}, 1000).has_value());
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return h->FSock.state() == QAbstractSocket::UnconnectedState; }, WAIT_MS));
  EXPECT_TRUE(WaitClients(0));
}

TEST_F(SimServer, DelayedReplyArrivesAfterItsTime) {
  options.FDelayMs = 400;
  Start();
  auto h = Connect();
  // 250 ms is shorter than the 400 ms delay, so nothing may have come yet.
  EXPECT_FALSE(h->Request(2, ' ', {}, 250).has_value());
  // Looks at the collected replies directly. Another Request would clear them and send a second
  // question.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !h->FReplies.empty(); }, WAIT_MS));
}

TEST_F(SimServer, PseudoTerminalCarriesTheSerialLink) {
  options.FPty = true;
  Start();
  const std::string path = server->PtyPath();
  ASSERT_FALSE(path.empty());
  // The terminal must not become the controlling one of the test process. Reads must return at
  // once when there is nothing, because the server on the other end runs in this same thread.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0) << path;
  // Raw mode turns off echo, line buffering and character translation, which would otherwise alter
  // or hold back the bytes of a binary frame.
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);

  TFrameReader host;
  std::vector<std::string> replies;
  // Two requests in one write: both are answered.
  const std::string frames = HostFrame(1, 2, ' ') + HostFrame(2, 4, '?');
  ASSERT_EQ(::write(fd, frames.data(), frames.size()), static_cast<ssize_t>(frames.size()));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A read may bring part of a frame or more than one, so the bytes go through the frame
        // reader and the wait lasts until both replies are complete.
        if (n > 0) host.Feed(std::string_view(buf, static_cast<size_t>(n)));
        for (TFrame& f : host.Take().Frames) replies.push_back(std::move(f.Data));
        return replies.size() == 2;
      },
      WAIT_MS));
  ::close(fd);
  ASSERT_EQ(replies.size(), 2u);
  // The length is given because the first byte is zero and would end a plain C string. The two
  // bytes form the word with the high byte first.
  EXPECT_EQ(replies[0], std::string("\x00\x01", 2));  // version 1
  EXPECT_EQ(replies[1][0], PS_READY);
}

// The program itself: the address line first, a LAN address refused, a clean end on SIGTERM.
TEST(SimProgram, LanAddressIsRefusedWithoutAllowLan) {
  // The address belongs to a range reserved for documentation. The refusal is exit code 2, one
  // line on standard error and nothing on standard output, so a caller waiting for the address
  // line is not misled.
  QProcess p;
  p.start(LUMET_SIM, {"--listen", "192.0.2.7:29011"});
  ASSERT_TRUE(p.waitForFinished(WAIT_MS));
  EXPECT_EQ(p.exitCode(), 2);
  const QString err = QString::fromUtf8(p.readAllStandardError());
  EXPECT_TRUE(err.contains("--allow-lan")) << err.toStdString();
  EXPECT_EQ(err.trimmed().count('\n'), 0) << "one line";
  EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
}

TEST(SimProgram, FirstLineIsTheBoundAddressThenPtyAndEndsCleanly) {
  TempDir dir;
  QProcess p;
  p.start(LUMET_SIM, {"--listen", "127.0.0.1:0", "--pty", "--busy-at-start-ms", "100", "--out",
                      QString::fromStdString((dir / "out").string())});
  ASSERT_TRUE(p.waitForStarted(WAIT_MS));
  // Waits for a complete line, so a half-written one is never read. The order of the two lines is
  // part of what callers rely on.
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.canReadLine(); }, WAIT_MS));
  const QString first = QString::fromUtf8(p.readLine()).trimmed();
  EXPECT_TRUE(first.startsWith("listening on 127.0.0.1:")) << first.toStdString();
  // The text after the last colon is the port. Above 0 means that the bound port is printed, not
  // the 0 that was asked for.
  EXPECT_GT(first.section(':', -1).toInt(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.canReadLine(); }, WAIT_MS));
  const QString second = QString::fromUtf8(p.readLine()).trimmed();
  EXPECT_TRUE(second.startsWith("pty on /dev/")) << second.toStdString();
  // Sends SIGTERM. A program that did not handle it would be killed by the signal and reported as
  // a crash, so the normal exit and code 0 show an orderly end.
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(WAIT_MS));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
  // The folder did not exist before the start; the program made it.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "out"));
}

}  // namespace
}  // namespace lumet::test
