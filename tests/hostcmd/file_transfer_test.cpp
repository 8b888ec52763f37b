/*
 * Runs the host's update-file commands against a scripted printer and checks what goes over the
 * link. The tests fill the update package, add catalogue commands to the script and execute it,
 * and Pump then answers requests until the host stops writing. A full run sends an init request,
 * numbered chunks, an end request and an install request, and the install event is recorded
 * through FOnInitPrinterUpdate. A missing file or a read error must end the script with one fatal
 * line and no install.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_fixture.h"
#include "test_support.h"

namespace lumet::test {
namespace {

class HostFileTransfer : public HostFixture {
 protected:
  HostFileTransfer() {
    host.FOnInitPrinterUpdate = [this](TBaseCommand* sender) {
      install_events.push_back(sender->FName);
    };
  }

  void SetFile(size_t n) {
    update.FFile.resize(n);
    // The i / 4096 term tells chunks apart: 4096 * 13 is a multiple of 256, so without it full
    // chunks would be identical and a repeated one would go unseen. With it, byte 0 is 0 and byte
    // 4096 is 1.
    for (size_t i = 0; i < n; ++i) update.FFile[i] = static_cast<char>(i * 13 + i / 4096);
  }

  void AddUpdateScript() {
    for (const char* name : {"U_Init Transfer file", "F_Do", "U_Transfer file data",
                             "F_Do until end transfer file data", "U_Transfer file finished",
                             "U_Install update"}) {
      Add(name);
    }
  }

  std::vector<std::string> install_events;
};

TEST_F(HostFileTransfer, TheFileGoesInChunksOf4096AndArrivesWhole) {
  struct Case {
    size_t bytes;
    size_t chunks;
  };
  // The count is the length over 4096, rounded up: 5000 bytes go as 4096 and 904, and 8192 bytes
  // take two chunks with no empty one after them.
  const std::vector<Case> cases = {{4096, 1}, {4096 * 2, 2}, {4096 * 5, 5}, {5000, 2}, {1, 1}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.bytes);
    host.NewScript();
    requests.clear();
    install_events.clear();
    SetFile(tc.bytes);
    AddUpdateScript();
    const int ends = script_ends;
    host.ExecuteScript();
    Pump(Ack);
    EXPECT_EQ(script_ends, ends + 1);
    EXPECT_TRUE(ErrorTexts().empty());

    const std::vector<TFrame> chunks = RequestsOn(8, 'C');
    ASSERT_EQ(chunks.size(), tc.chunks);
    std::string received;
    for (size_t i = 0; i < chunks.size(); ++i) {
      const auto& d = chunks[i].Data;
      ASSERT_GE(d.size(), 4u);
      EXPECT_EQ(DWordAt(d, 0), i);
      // Four bytes of chunk number plus at most 4096 bytes of file.
      EXPECT_LE(d.size(), 4100u);
      received.append(d, 4);
    }
    EXPECT_EQ(received, update.FFile);
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[requests.size() - 2].SubCom, 'E');
    EXPECT_EQ(requests.back().SubCom, 'R');
    EXPECT_EQ(install_events, std::vector<std::string>{"U_Install update"});
    EXPECT_TRUE(Logged("Transfer of image finished"));
    EXPECT_TRUE(Logged("U_Transfer file data complete"));
    EXPECT_TRUE(Logged("U_Install update..."));
  }
}

TEST_F(HostFileTransfer, InitFrameMatchesAnIndependentPacker) {
  SetFile(10000);
  update.FVersion = 1207;
  Add("U_Init Transfer file");
  host.ExecuteScript();
  Pump(Ack);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(Logged("U_Init Transfer file Bytes:10000 Chunks:3"));
  EXPECT_TRUE(Logged("U_Init Transfer file End"));
  // The data takes 16 bytes: 1, the name length 8, the name built from version 1207, then length
  // and chunk count in big-endian order. The frame's own length and checksum are little-endian.
  // The Ref comes from the parsed request because the host picks it.
  const std::string py = R"(
import struct, sys
ref = int(sys.argv[1])
name = b'1207.bin'
data = bytes([1, len(name)]) + name + struct.pack('>IH', 10000, 3)
head = struct.pack('<5BH', ord('H'), ord('M'), ref, 8, ord('I'), len(data))
chk = (~(sum(head[:5]) + len(data) + sum(data))) & 0xFFFF
print(' '.join('%02X' % b for b in head + data + struct.pack('<H', chk)))
)";
  EXPECT_EQ(ToHex(frames_sent.at(0)) + "\n",
            RunPython(py, {std::to_string(requests[0].Ref)}));
}

TEST_F(HostFileTransfer, WithoutAPackageFileNothingIsSentAndTheScriptEnds) {
  update.FPresent = false;
  AddUpdateScript();
  host.ExecuteScript();
  Pump(Ack);
  EXPECT_TRUE(requests.empty());
  EXPECT_FALSE(host.FRunning);
  EXPECT_TRUE(install_events.empty());
  EXPECT_EQ(fatals, std::vector<std::string>{"U_Init Transfer file No update package file, nothing sent"});
}

TEST_F(HostFileTransfer, AReadErrorFailsTheChunkWithoutSendingIt) {
  SetFile(4096 * 3);
  update.FFailAt = 1;
  AddUpdateScript();
  host.ExecuteScript();
  Pump(Ack);
  const std::vector<TFrame> chunks = RequestsOn(8, 'C');
  ASSERT_EQ(chunks.size(), 1u) << "chunk 0 only";
  EXPECT_FALSE(host.FRunning);
  EXPECT_TRUE(install_events.empty());
  for (const auto& r : requests) EXPECT_NE(r.SubCom, 'R');
  EXPECT_EQ(fatals, std::vector<std::string>{"U_Transfer file data Package file read error, chunk not sent"});
}

TEST_F(HostFileTransfer, TheInstallEventFollowsTheAcknowledgeOnly) {
  Add("U_Install update");
  host.ExecuteScript();
  ASSERT_EQ(link.FWritten.size(), 1u);
  EXPECT_TRUE(install_events.empty());
  const TFrame r = TakeRequest();
  // The Ref matches but the subcommand is 'E', not 'R', so a matching Ref alone must not fire the
  // event.
  host.OnTCPDataReceived(PrinterFrame(r.Ref, 8, 'E'));  // not ours
  EXPECT_TRUE(install_events.empty());
  host.OnTCPDataReceived(Ack(r));
  EXPECT_EQ(install_events, std::vector<std::string>{"U_Install update"});
  EXPECT_EQ(script_ends, 1);
}

}  // namespace
}  // namespace lumet::test
