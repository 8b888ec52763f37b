/*
 * Runs the image transfer and the printer-ready loop against a scripted printer. The fixture class
 * puts a patterned image straight into the host's converter and builds the usual script; Pump or
 * hand-written replies then play the printer. The tests follow chunk numbering and slicing,
 * re-sending after a lost reply, the dropping of replies that do not match the waiting request,
 * and the decoding of status replies. The rest covers nested and unpaired loops, and compares
 * whole frames with ones packed in Python.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "test_support.h"

namespace lumet::test {
namespace {

class HostImageTransfer : public HostFixture {
 protected:
  // A compressed image of n bytes (pattern bytes, so slices are told apart).
  std::vector<uint8_t> SetCompressed(size_t n, int width = 100, int height = 50) {
    // The caller gets this copy to compare with what the printer received. Width and height are
    // only announced, and need not agree with n.
    std::vector<uint8_t> data(n);
    // Byte 0 is 0 and byte 4080 is 145 (28560 + 1, modulo 256), so a slice taken from the wrong
    // place does not match.
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 4080);
    TImageConverter& c = host.ImageConverter();
    c.FImgWidth = width;
    c.FImgHeight = height;
    // The converter's array pointer takes ownership of the buffer. The capacity set below must
    // equal this allocation, while the length is n, one less.
    c.FCompressedBmp.reset(new uint8_t[n + 1]);
    c.FCompressedCap = n + 1;
    std::copy(data.begin(), data.end(), c.FCompressedBmp.get());
    c.FCompressedLen = static_cast<int>(n);
    c.FIsCompressed = true;
    return data;
  }

  // The "transfer" part of a job: init, the chunk loop, elaborate, start, the status loop.
  void AddImageScript() {
    // The first F_Do pairs with the chunk loop's closer and the second with the status loop's.
    // Elaborate and start stand between the loops, so each is sent once.
    for (const char* name :
         {"Printer_Init_Transfer_img", "F_Do", "Printer_Transfer_img_data",
          "F_Do until_end_transfer_img_data", "Printer_elaborate image", "Printer_Start Print",
          "F_Do", "F_Do until_printer_ready"}) {
      Add(name);
    }
  }

  // Acknowledges every request; a status request is answered "ready".
  static std::string ReadyPrinter(const TFrame& r) {
    // Status byte 0 means ready and lets the loop end. An empty acknowledge would not exercise the
    // status byte.
    if (r.Command == 4) return PrinterFrame(r.Ref, 4, '?', BytesOf({0}));
    return Ack(r);
  }

  // The number is the first four bytes of the data, big-endian; the image bytes follow it.
  static uint32_t ChunkNumber(const TFrame& r) {
    return DWordAt(r.Data, 0);
  }
};

TEST_F(HostImageTransfer, ChunksAreCountedBy4076AndSlicedBy4080) {
  // The expected count is the length over 4076, rounded up, although a slice holds up to 4080
  // bytes. So 4077 bytes give two chunks, the first with all 4077 and the second empty. For 4080 *
  // 1020 bytes the count is 1022: 1020 full chunks and two empty ones.
  struct Case {
    size_t bytes;
    uint32_t chunks;
  };
  // 4080 k bytes give k + 1 chunks up to k = 1019, the last one empty; beyond, more.
  const std::vector<Case> cases = {
      {1, 1}, {4076, 1}, {4077, 2}, {4080, 2}, {8160, 3}, {4080 * 1019, 1020}, {4080 * 1020, 1022}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.bytes);
    requests.clear();
    queue.FStates.clear();
    host.NewScript();
    const std::vector<uint8_t> data = SetCompressed(tc.bytes);
    AddImageScript();
    // The counter runs on across the cases, so each case checks for an increase of one.
    const int ends = script_ends;
    host.ExecuteScript();
    Pump(ReadyPrinter);
    EXPECT_EQ(script_ends, ends + 1);
    EXPECT_TRUE(ErrorTexts().empty());

    ASSERT_FALSE(requests.empty());
    const TFrame& init = requests.front();
    ASSERT_EQ(init.Data.size(), 14u);
    // The chunk count sits at offset 8, after two bytes each for width and height and four for the
    // length. The job identifier fills the last four of the 14 bytes.
    EXPECT_EQ(WordAt(init.Data, 8), tc.chunks);

    const std::vector<TFrame> chunks = RequestsOn(3, 'C');
    ASSERT_EQ(chunks.size(), tc.chunks);
    std::vector<uint8_t> joined;
    for (uint32_t i = 0; i < chunks.size(); ++i) {
      ASSERT_GE(chunks[i].Data.size(), 4u);
      EXPECT_EQ(ChunkNumber(chunks[i]), i);
      // Both ends are clamped to the image length, so a chunk past the end is expected to carry
      // its number and nothing else.
      const size_t from = std::min<size_t>(i * 4080u, tc.bytes);
      const size_t to = std::min<size_t>(from + 4080u, tc.bytes);
      ASSERT_EQ(chunks[i].Data.size() - 4, to - from) << "chunk " << i;
      joined.insert(joined.end(), chunks[i].Data.begin() + 4, chunks[i].Data.end());
    }
    EXPECT_EQ(joined, data);
    // Then elaborate, start and the status request, in that order.
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[requests.size() - 3].Command, 3);
    EXPECT_EQ(requests[requests.size() - 3].SubCom, 'E');
    EXPECT_EQ(requests[requests.size() - 2].Command, 10);
    EXPECT_EQ(requests.back().Command, 4);
    EXPECT_EQ(queue.FStates, (std::vector<std::string>{"processing", "printing"}));
    EXPECT_TRUE(Logged("Transfer of image finished"));
    EXPECT_TRUE(Logged("Printer_Transfer_img_data complete"));
    EXPECT_TRUE(Logged("F_Do until_printer_ready=ready"));
  }
}

TEST_F(HostImageTransfer, InitAnnouncesSizeLengthChunksAndTheJobAndLogsThem) {
  SetCompressed(9000, 1234, 567);
  queue.FJobId = 0xA1B2C3D4;
  Add("Printer_Init_Transfer_img");
  host.ExecuteScript();
  Pump(Ack);
  ASSERT_EQ(requests.size(), 1u);
  // Big-endian fields: 04D2 is 1234, 0237 is 567, 00002328 is 9000 and 0003 is the chunk count, as
  // 9000 / 4076 rounds up to 3. The job identifier comes last.
  EXPECT_EQ(requests[0].Data, HexBytes("04 D2 02 37 00 00 23 28 00 03 A1 B2 C3 D4"));
  EXPECT_TRUE(Logged("Printer_Init_Transfer_img W:1234 H:567 Bytes:9000 Chunks:3"));
  EXPECT_TRUE(Logged("Printer_Init_Transfer_img End"));

  // Without a job being printed the identifier is 0.
  requests.clear();
  // The same script is executed again, with no new command added. The identifier keeps its four
  // bytes as zeros, so the data stays 14 bytes long.
  queue.FHasJob = false;
  host.ExecuteScript();
  Pump(Ack);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Data, HexBytes("04 D2 02 37 00 00 23 28 00 03 00 00 00 00"));
}

TEST_F(HostImageTransfer, ALostAcknowledgeResendsTheSameChunkNumberAndBytes) {
  // 8160 bytes make three chunks: two full ones and an empty third.
  const std::vector<uint8_t> data = SetCompressed(8160);
  AddImageScript();
  bool dropped = false;
  auto printer = [&](const TFrame& r) -> std::string {
    // Only the first arrival of chunk 1 goes unanswered; the flag lets its second copy through, or
    // the exchange would never finish.
    if (!dropped && r.Command == 3 && r.SubCom == 'C' && ChunkNumber(r) == 1) {
      dropped = true;
      return {};
    }
    return ReadyPrinter(r);
  };
  host.ExecuteScript();
  Pump(printer);
  ASSERT_TRUE(dropped);
  EXPECT_TRUE(host.FRunning);
  // A tick is 200 ms, so two ticks reach 400 ms and the third reaches 600, past the 550 ms after
  // which the chunk is sent again.
  for (int i = 0; i < 3 && link.FWritten.empty(); ++i) Tick();
  ASSERT_EQ(link.FWritten.size(), 1u) << "re-sent after 500 + 50 ms";
  Pump(printer);
  EXPECT_EQ(script_ends, 1);

  const std::vector<TFrame> chunks = RequestsOn(3, 'C');
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(ChunkNumber(chunks[1]), 1u);
  EXPECT_EQ(ChunkNumber(chunks[2]), 1u);
  EXPECT_EQ(chunks[2].Data, chunks[1].Data);
  EXPECT_NE(chunks[2].Ref, chunks[1].Ref) << "a re-send takes a new Ref";
  std::vector<uint8_t> joined;
  // Index 1 is the unanswered copy of chunk 1. Joining it as well would double those 4080 bytes.
  for (size_t i : {0, 2, 3}) joined.insert(joined.end(), chunks[i].Data.begin() + 4, chunks[i].Data.end());
  EXPECT_EQ(joined, data);
  const std::vector<std::string> errors = ErrorTexts();
  ASSERT_EQ(errors.size(), 1u);
  // A search from position 0 that returns 0 is a prefix test; whatever follows the retry number is
  // left unchecked.
  EXPECT_EQ(errors[0].rfind("Printer_Transfer_img_data Ack time out 0 ", 0), 0u) << errors[0];
}

// A reply counts only if its Ref, command and subcommand all match the waiting request. Two near
// misses are sent, one with a stale Ref and one with foreign codes, and neither may end the loop
// or reach the printer view.
TEST_F(HostImageTransfer, ALateAcknowledgeIsDroppedAndTheWaitingCommandEndsOnItsOwnReply) {
  Add("F_Do");
  Add("F_Do until_printer_ready");
  host.ExecuteScript();
  ASSERT_EQ(link.FWritten.size(), 1u);
  const TFrame first = TakeRequest();
  host.OnTCPDataReceived(PrinterFrame(first.Ref, 4, '?', BytesOf({PS_BUSY})));
  ASSERT_EQ(link.FWritten.size(), 1u) << "busy: asked again";
  const TFrame second = TakeRequest();
  ASSERT_NE(second.Ref, first.Ref);

  // One block, as TCP may coalesce it: a late "ready" to the first request, an acknowledge on
  // the waiting request's Ref but another command's codes, then the real reply.
  host.OnTCPDataReceived(PrinterFrame(first.Ref, 4, '?', BytesOf({PS_READY})) +
                         PrinterFrame(second.Ref, 10, '!') +
                         PrinterFrame(second.Ref, 4, '?', BytesOf({PS_PRINTING})));
  EXPECT_TRUE(host.FRunning) << "the real reply says printing: the loop goes on";
  EXPECT_EQ(view.FStatuses, (std::vector<uint8_t>{PS_BUSY, PS_PRINTING}));
  ASSERT_EQ(link.FWritten.size(), 1u);
  const TFrame third = TakeRequest();
  host.OnTCPDataReceived(PrinterFrame(third.Ref, 4, '?', BytesOf({PS_READY})));
  EXPECT_FALSE(host.FRunning);
  EXPECT_EQ(script_ends, 1);
  EXPECT_TRUE(link.FWritten.empty());
  EXPECT_TRUE(ErrorTexts().empty()) << "no retry";
  // Codes are logged in decimal: 63 is '?' and 33 is '!'.
  EXPECT_TRUE(Logged("F_Do until_printer_ready Reply dropped: Cmd 4 Sub 63 Ref " +
                     std::to_string(first.Ref)));
  EXPECT_TRUE(Logged("F_Do until_printer_ready Reply dropped: Cmd 10 Sub 33 Ref " +
                     std::to_string(second.Ref)));
}

TEST_F(HostImageTransfer, ALateAcknowledgeDoesNotEndTheNextTransferCommand) {
  SetCompressed(100);
  Add("Printer_Init_Transfer_img");
  Add("Printer_elaborate image");
  host.ExecuteScript();
  const TFrame init = TakeRequest();
  // The init is acknowledged twice (a duplicate on the wire): the second must not end
  // the elaborate request.
  host.OnTCPDataReceived(Ack(init));
  ASSERT_EQ(link.FWritten.size(), 1u);
  const TFrame elaborate = TakeRequest();
  // Init and elaborate share command 3, so only the Ref and the subcommand tell this duplicate
  // from the awaited reply.
  host.OnTCPDataReceived(Ack(init));
  EXPECT_TRUE(host.FRunning);
  host.OnTCPDataReceived(Ack(elaborate));
  EXPECT_FALSE(host.FRunning);
  EXPECT_EQ(script_ends, 1);
  EXPECT_TRUE(ErrorTexts().empty());
}

TEST_F(HostImageTransfer, StatusRepliesFeedThePrinterTabAndShortOnesReadAsZero) {
  Add("F_Do");
  Add("F_Do until_printer_ready");
  std::vector<std::string> replies = {
      // status 12 names no state: no log line, and the loop runs again
      BytesOf({12, 0, 0, 0, 7, 3, 0, 0, 1, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 2}),
      BytesOf({PS_READY}),
  };
  size_t next = 0;
  host.ExecuteScript();
  // The at() call throws if the host asks a third time, so an endless loop fails the test instead
  // of hanging it.
  Pump([&](const TFrame& r) { return PrinterFrame(r.Ref, 4, '?', replies.at(next++)); });
  EXPECT_EQ(next, 2u);
  EXPECT_EQ(script_ends, 1);
  EXPECT_EQ(view.FStatuses, (std::vector<uint8_t>{12, PS_READY}));
  using E = TFakePrinterView::TEntry;
  // After the status byte come three entries of five bytes, a big-endian identifier and a state:
  // 0, 0, 1, 0, 1 reads as identifier 256, state 1. The one-byte reply has none of them, yet still
  // reports three entries of zeros.
  EXPECT_EQ(view.FEntries, (std::vector<E>{{0, 7, 3}, {1, 256, 1}, {2, 0xFFFFFFFF, 2},
                                          {0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
  EXPECT_EQ(std::count(log.begin(), log.end(), "F_Do until_printer_ready"), 2);
  EXPECT_TRUE(Logged("F_Do until_printer_ready=ready"));
  // The two searches agree when a line has neither text or has "=ready", so a suffix for any other
  // status fails here.
  for (const auto& line : log) EXPECT_EQ(line.find("printer_ready="), line.find("printer_ready=ready")) << line;
}

TEST_F(HostImageTransfer, StatusSuffixesStopAtRestart) {
  const std::vector<std::string> expected = {
      "=ready",          "=printing",        "=busy",           "=proc image",
      "=install script", "=install display", "=install firmware", "=restart"};
  // Covers each value of a byte; only 0 to 7 index the table, and the rest must give an empty
  // suffix.
  for (int s = 0; s < 256; ++s) {
    EXPECT_EQ(ReadyLoopStatusSuffix(static_cast<uint8_t>(s)),
              s < 8 ? expected[static_cast<size_t>(s)] : std::string()) << s;
  }
}

// The replies are used in order: inner ready, outer busy and so back to the first F_Do, inner
// ready, outer ready. Jumping to the inner F_Do instead would also take four queries, so the count
// of "outer body" lines is what tells the two apart.
TEST_F(HostImageTransfer, TheReadyLoopJumpsBackToItsOwnDoWhenLoopsNest) {
  Add("F_Do");
  Remark("outer body");
  Add("F_Do");
  Add("F_Do until_printer_ready");  // inner
  Add("F_Do until_printer_ready");  // outer
  // inner ready, outer busy, then both ready
  std::vector<uint8_t> statuses = {PS_READY, PS_BUSY, PS_READY, PS_READY};
  size_t next = 0;
  host.ExecuteScript();
  Pump([&](const TFrame& r) {
    return PrinterFrame(r.Ref, 4, '?', BytesOf({statuses.at(next++)}));
  });
  EXPECT_EQ(next, 4u);
  EXPECT_EQ(script_ends, 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "outer body"), 2)
      << "the outer closer went back to the first F_Do";
}

TEST_F(HostImageTransfer, AloopCloserWithoutItsDoEndsTheScriptWithAFatalLine) {
  struct Case {
    std::vector<const char*> script;
    const char* closer;
  };
  const std::vector<Case> cases = {
      {{"Printer_Init_Transfer_img", "Printer_Transfer_img_data",
        "F_Do until_end_transfer_img_data", "Printer_elaborate image"},
       "F_Do until_end_transfer_img_data"},
      {{"F_Do until_printer_ready", "Printer_elaborate image"}, "F_Do until_printer_ready"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.closer);
    host.NewScript();
    host.FLogErrors.clear();
    fatals.clear();
    requests.clear();
    // The first script needs an image to send, and three chunks give its closer a reason to loop.
    // The second script does not use it.
    SetCompressed(8160);
    for (const char* name : tc.script) Add(name);
    host.ExecuteScript();
    Pump(ReadyPrinter);
    EXPECT_FALSE(host.FRunning);
    const std::string line = std::string(tc.closer) + " Incorrectly nested Do-Until...";
    EXPECT_EQ(fatals, std::vector<std::string>{line});
    // The error log holds the fatal text with a suffix, while the callback gets it without one.
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{line + " <- Fatal"});
    for (const auto& r : requests) EXPECT_NE(r.SubCom, 'E') << "the script went on";
    for (const auto& r : requests) EXPECT_NE(r.Command, 4) << "the closer sent its query";
  }
}

// Request frames checked against an independent packer.
TEST_F(HostImageTransfer, RequestFramesMatchAnIndependentPacker) {
  // Five bytes fit in one chunk, so the loop runs once. F_Do and its closer send nothing, which
  // leaves four requests from six commands.
  SetCompressed(5, 100, 50);
  queue.FJobId = 0x01020304;
  for (const char* name : {"Printer_Init_Transfer_img", "F_Do", "Printer_Transfer_img_data",
                           "F_Do until_end_transfer_img_data", "Printer_elaborate image",
                           "Printer_Start Print"}) {
    Add(name);
  }
  host.ExecuteScript();
  Pump([&](const TFrame& r) { return Ack(r); });
  // Our parser is trusted for the Refs alone; the packer builds every byte.
  ASSERT_EQ(requests.size(), 4u);
  std::vector<std::string> args;
  for (const auto& r : requests) args.push_back(std::to_string(r.Ref));
  // The checksum inverts the sum of the five leading bytes, the length and the data, kept to 16
  // bits. A start request with Ref 1 sums to 72 + 77 + 1 + 10 + 33 = 193, so the checksum is FF3E,
  // sent as 3E FF.
  const std::string py = R"(
import struct, sys
def frame(ref, cmd, sub, data):
    head = struct.pack('<5BH', ord('H'), ord('M'), ref, cmd, ord(sub), len(data))
    chk = (~(sum(head[:5]) + len(data) + sum(data))) & 0xFFFF
    return head + data + struct.pack('<H', chk)
refs = [int(a) for a in sys.argv[1:]]
img = bytes((i * 7) & 0xFF for i in range(5))
out = [frame(refs[0], 3, 'I', struct.pack('>HHIHI', 100, 50, 5, 1, 0x01020304)),
       frame(refs[1], 3, 'C', struct.pack('>I', 0) + img),
       frame(refs[2], 3, 'E', b''),
       frame(refs[3], 10, '!', b'')]
for f in out: print(' '.join('%02X' % b for b in f))
)";
  const std::string expected = RunPython(py, args);
  std::string got;
  for (const auto& f : frames_sent) got += ToHex(f) + "\n";
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace lumet::test
