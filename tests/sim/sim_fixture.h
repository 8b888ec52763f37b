// The simulated printer in memory: hosts speak to it over link pairs, on one manual clock
// stepped by the 200 ms tick.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "jobs/jobs_wire.h"
#include "platform/clock.h"
#include "printdata/image_converter.h"
#include "protocol/host_wire.h"
#include "protocol/pack_driver.h"
#include "sim/sim_printer.h"
#include "link_pair.h"
#include "test_support.h"
#include "wire.h"

namespace lumet::test {

using Rows = std::vector<std::vector<uint8_t>>;

// Base for the simulator tests. A test sets options, calls Start, connects hosts and talks through
// Send, which frames a request, delivers it and parses the replies. Time stands still unless the
// test moves it.
class SimFixture : public ::testing::Test {
 protected:
  // One host and its connection.
  struct THost {
    TLinkPair link;
    TSimConnection* conn = nullptr;
    uint8_t ref = 0;
    // Adds up over the host's life; Replies increases it and nothing here resets it.
    int checksumErrors = 0;
  };

  // Builds the printer from `options` (tests change them first).
  void Start() {
    // Calling Start again replaces the printer but keeps hosts and log. Hosts of the old printer
    // should be disconnected first, as their conn pointers belong to it.
    printer = std::make_unique<TSimPrinter>(options, clock, dir.path(),
                                            [this](const std::string& l) { log.push_back(l); });
    printer->FMachine.FOnJobPrinted = [this](const TSimJobImage& img) {
      printed.push_back(img);
      return true;
    };
    // Only notes the request. The connection stays until the test calls Disconnect, as a server's
    // owner would do.
    printer->FOnCloseRequested = [this](TSimConnection* c) { closeRequests.push_back(c); };
  }
  THost& Connect() {
    // Held by pointer so that the returned reference, and the link address given to the printer,
    // stay valid when the vector grows.
    hosts.push_back(std::make_unique<THost>());
    THost& h = *hosts.back();
    h.conn =
        printer->AddConnection(&h.link.FPrinter, "test host " + std::to_string(hosts.size()));
    return h;
  }
  void Disconnect(THost& h) {
    printer->RemoveConnection(h.conn);
    // The host itself stays in hosts, so its link remains.
    h.conn = nullptr;
  }

  std::string Frame(THost& h, uint8_t command, uint8_t sub, const std::string& data) {
    // Raised before use, so the first frame carries 1, and after 255 it wraps to 0. A frame uses
    // up its number even if it is never delivered.
    return HostFrame(++h.ref, command, sub, data);
  }
  // Bytes from the host, as one read of the printer's.
  void Deliver(THost& h, const std::string& bytes) {
    h.link.FHost.WriteData(bytes);
    h.link.Pump();
  }
  std::vector<TFrame> Send(THost& h, uint8_t command, uint8_t sub, const std::string& data = {}) {
    Deliver(h, Frame(h, command, sub, data));
    return Replies(h);
  }
  // What the printer wrote to the host so far, left on the link.
  const std::string& Arrived(THost& h) {
    h.link.Pump();
    // Refers to the link's own buffer, which Replies empties; copy it to keep it.
    return h.link.FHost.FReceived;
  }
  // Parses (and takes) what the printer wrote to the host so far.
  std::vector<TFrame> Replies(THost& h) {
    h.link.Pump();
    TReadFrames read = ReadFrames(h.link.FHost.TakeReceived());
    EXPECT_TRUE(read.EndsOnFrame) << "a reply frame was cut short";
    // Frames with a wrong checksum are counted here and are not among the returned ones, so a
    // spoiled reply looks like a missing one to callers of Send.
    h.checksumErrors += read.ChecksumErrors;
    // The move is needed: a member of a local object would otherwise be copied on return.
    return std::move(read.Frames);
  }
  // Asks for the status and returns its code, the first data byte. With jobs given, the whole
  // reply is parsed and the job list filled as well. 0xFF stands for a missing or unusable reply,
  // which also fails the test.
  uint8_t Status(THost& h, TJobsIdMng* jobs = nullptr) {
    auto r = Send(h, 4, '?');
    if (r.size() != 1 || r[0].Data.empty()) {
      ADD_FAILURE() << r.size() << " status replies";
      return 0xFF;
    }
    if (jobs != nullptr) {
      return ReadPayload(r[0].Data, [jobs](TPackDriver& d) { return ReadStatusReply(d, *jobs); });
    }
    return static_cast<uint8_t>(r[0].Data[0]);
  }
  // Sends a status request of its own, and that counts toward per-connection faults: with
  // FCloseAfter at 2, one JobState call leaves the host's next request to trigger the close. A job
  // the printer does not list gives 0xFF.
  TJobIdStatus JobState(THost& h, uint32_t id) {
    TJobsIdMng jobs;
    Status(h, &jobs);
    const TJobIdItem* item = jobs.GetUniqueID(id);
    return item != nullptr ? item->FStatus : static_cast<TJobIdStatus>(0xFF);
  }
  TPrinterIdentity Identity(THost& h, const std::string& ftdi = {}) {
    auto r = Send(h, 1, ' ', Payload([&](TPackDriver& d) { WriteIdentityRequest(d, ftdi); }));
    EXPECT_EQ(r.size(), 1u);
    // Without a reply an empty payload is parsed, so r[0] is not touched; the check above has
    // already marked the failure.
    return ReadPayload(r.empty() ? std::string() : r[0].Data,
                       [](TPackDriver& d) { return ReadIdentityReply(d); });
  }
  // An acknowledgement is exactly one frame without data. No reply, or one that carries data, does
  // not count.
  bool Acked(const std::vector<TFrame>& r) { return r.size() == 1 && r[0].Data.empty(); }

  // Sends an image as a host does: announce, every chunk, "elaborate". True when every step
  // was acknowledged.
  bool SendImage(THost& h, uint32_t jobId, const Rows& rows) {
    TImageConverter conv;
    conv.FImgHeight = static_cast<int>(rows.size());
    // The first row sets the width for all, so the rows must be equally long.
    conv.FImgWidth = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    for (size_t y = 0; y < rows.size(); ++y) {
      std::copy(rows[y].begin(), rows[y].end(), conv.FBitmapBytes.Row(static_cast<int>(y)));
    }
    int w = 0, ht = 0, chunks = 0, len = 0;
    conv.GetTransferData(w, ht, chunks, len);
    bool ok = Acked(Send(h, 3, 'I', Payload([&](TPackDriver& d) {
                           d.AddWordInData(static_cast<uint16_t>(w));
                           d.AddWordInData(static_cast<uint16_t>(ht));
                           d.AddDWordInData(static_cast<uint32_t>(len));
                           d.AddWordInData(static_cast<uint16_t>(chunks));
                           d.AddDWordInData(jobId);
                         })));
    for (;;) {
      int num = 0;
      std::vector<uint8_t> data;
      bool done = false;
      conv.GetTransferChunk(num, data, done);
      // Tested before sending: the call that reports done brings no chunk to send.
      if (done) break;
      const std::string chunk(data.begin(), data.end());
      // The send stands before ok on purpose. With ok first, one refused chunk would short-circuit
      // the rest, and the host would stop sending instead of going through all the steps.
      ok = Acked(Send(h, 3, 'C', TPayload().DWord(static_cast<uint32_t>(num)).Raw(chunk).Data())) &&
           ok;
    }
    return Acked(Send(h, 3, 'E')) && ok;
  }
  // Sends an update package as a host does: announce, 4096-byte chunks, finished, install.
  bool SendPackage(THost& h, const std::string& name, const std::string& package) {
    // Rounds up: 4096 bytes make 8191 / 4096 = 1 chunk, 4097 make 2, and an empty package makes
    // none.
    const size_t chunks = (package.size() + 4095) / 4096;
    bool ok = Acked(Send(h, 8, 'I', Payload([&](TPackDriver& d) {
                           d.AddByteInData(TT_UPDFILE);
                           d.AddStringInData(name);
                           d.AddDWordInData(static_cast<uint32_t>(package.size()));
                           d.AddWordInData(static_cast<uint16_t>(chunks));
                         })));
    for (size_t i = 0; i < chunks; ++i) {
      // The last chunk may be short, as substr stops at the end: of 5000 bytes, chunk 1 holds the
      // 904 from offset 4096.
      ok = Acked(Send(h, 8, 'C',
                      TPayload().DWord(static_cast<uint32_t>(i)).Raw(package.substr(i * 4096, 4096)).Data())) &&
           ok;
    }
    // Finished is sent even after a refused chunk, but install follows only if finished was
    // acknowledged.
    return Acked(Send(h, 8, 'E')) && Acked(Send(h, 8, 'R')) && ok;
  }
  bool SendCopies(THost& h, uint16_t copies) {
    // The other settings are sent too, with the values a new TConfigData has.
    TConfigData c;
    c.NumCopies = copies;
    return Acked(Send(h, 5, '!', Payload([&](TPackDriver& d) { WriteConfigData(d, c); })));
  }
  bool StartPrint(THost& h) { return Acked(Send(h, 10, '!')); }

  void Tick(uint64_t ms) {
    // Goes in whole steps of 200 ms and rounds up, so Tick(400) ticks twice and Tick(500) three
    // times, 600 ms in all. The clock moves first, so the printer's tick sees the new time.
    for (uint64_t t = 0; t < ms; t += 200) {
      clock.Advance(200);
      printer->Tick();
    }
  }
  // Searches the whole log since it was last cleared, so a line from an earlier step also matches.
  bool Logged(const std::string& part) const {
    for (const auto& l : log)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  ManualClock clock{5000};
  TempDir dir;
  TSimOptions options;
  std::vector<std::unique_ptr<THost>> hosts;  // outlive the printer: their links are used by it
  std::unique_ptr<TSimPrinter> printer;
  std::vector<std::string> log;
  std::vector<TSimJobImage> printed;
  std::vector<TSimConnection*> closeRequests;
};

// A small picture with something in every corner, so a cut or a shift shows.
inline Rows TestPicture(int w, int h) {
  // Both sizes must be at least 1, because the corner lines below write to the first and last
  // elements.
  Rows rows(static_cast<size_t>(h), std::vector<uint8_t>(static_cast<size_t>(w), 0));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rows[y][x] = ((x * 7 + y * 3) % 5 == 0 || x == y) ? 1 : 0;
  rows[0][w - 1] = 1;
  // The pattern alone can leave this corner blank: with h = 4, (0,3) gives 9 % 5 = 4.
  rows[h - 1][0] = 1;
  return rows;
}

// Unpacks a printed picture to one value per pixel, 1 for ink, the form SendImage takes, so both
// can be compared directly.
inline Rows ImageRows(const TSimJobImage& img) {
  Rows rows(static_cast<size_t>(img.FHeight), std::vector<uint8_t>(img.FWidth, 0));
  for (int y = 0; y < img.FHeight; ++y)
    for (int x = 0; x < img.FWidth; ++x) rows[y][x] = img.Ink(x, y) ? 1 : 0;
  return rows;
}

}  // namespace lumet::test
