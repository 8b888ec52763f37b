/*
 * Checks the payloads that carry images, files, status and script names. A table pairs each writer
 * with the fields PythonPack should encode and with a reader check; one loop writes, compares the
 * bytes, rewinds the read index and reads back. The remaining tests feed shortened payloads to the
 * readers, to fix which missing fields are tolerated and which make a read fail.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host_pack_oracle.h"
#include "platform/clock.h"
#include "protocol/host_wire.h"
#include "test_support.h"
#include "wire.h"

namespace lumet::test {
namespace {

// Copies by iterator range, so a zero byte inside the string does not end the data.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Each layout written by the wire unit must equal the independent writer's bytes, and its
// reader must give back what was written.
struct WireCase {
  const char* name;
  std::function<void(TPackDriver&)> write;
  // Typed fields in wire order for PythonPack. An x field is raw bytes with no length in front, so
  // its size follows from where the payload ends; b is a single byte.
  std::vector<std::string> fields;
  std::function<void(TPackDriver&)> readBack;  // read index at 0
};

TEST(HostWireTransferPayload, LayoutsMatchTheIndependentPackerAndReadBack) {
  // The explicit length 6 is needed because the first byte is zero, which would otherwise end the
  // literal at once.
  const std::string chunkBytes("\x00\xFF\x7E\x81\x80\x01", 6);
  const std::string fileBytes(37, '\xA5');
  const WireCase cases[] = {
      {"image init",
       [](TPackDriver& d) {
         // HasJobId is false here, yet the identifier is still written. The flag does not travel:
         // the reader sets it when the field is present.
         WriteImageTransferInit(d, {3544, 4252, 3000000001u, 737, false, 4000000000u});
       },
       {"w:3544", "w:4252", "d:3000000001", "w:737", "d:4000000000"},
       [](TPackDriver& d) {
         const TImageTransferInit i = ReadImageTransferInit(d);
         EXPECT_EQ(i.Width, 3544);
         EXPECT_EQ(i.Height, 4252);
         EXPECT_EQ(i.Length, 3000000001u);
         EXPECT_EQ(i.Chunks, 737);
         EXPECT_TRUE(i.HasJobId);
         EXPECT_EQ(i.JobId, 4000000000u);
       }},
      {"image init without a job",
       [](TPackDriver& d) { WriteImageTransferInit(d, {1, 2, 3, 4, false, 0}); },
       {"w:1", "w:2", "d:3", "w:4", "d:0"},
       [](TPackDriver& d) {
         const TImageTransferInit i = ReadImageTransferInit(d);
         EXPECT_TRUE(i.HasJobId);  // sent as 0: the printer still sees an identifier
         EXPECT_EQ(i.JobId, 0u);
       }},
      {"image chunk",
       [&](TPackDriver& d) {
         const auto b = Bytes(chunkBytes);
         // The vector ends with this lambda, so the bytes have to be in the driver's payload when
         // the call returns.
         WriteTransferChunk(d, 0x01020304u, b.data(), b.size());
       },
       {"d:16909060", "x:" + HexOf(chunkBytes)},
       [&](TPackDriver& d) {
         TTransferChunkView c;
         // A failed ASSERT inside the lambda leaves the lambda alone; the loop still goes on to
         // the next case.
         ASSERT_TRUE(ReadTransferChunk(d, c));
         // 0x01020304 is 16909060, and its four different bytes would expose a swapped byte order.
         EXPECT_EQ(c.ChunkNum, 0x01020304u);
         EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.Data), c.Count), chunkBytes);
       }},
      {"empty last chunk",
       [](TPackDriver& d) { WriteTransferChunk(d, 12, nullptr, 0); },
       {"d:12", "x:"},
       [](TPackDriver& d) {
         TTransferChunkView c;
         ASSERT_TRUE(ReadTransferChunk(d, c));
         EXPECT_EQ(c.ChunkNum, 12u);
         // The four number bytes alone form a valid chunk with no data, which is why the writer
         // has to accept a null pointer with a count of 0.
         EXPECT_EQ(c.Count, 0u);
       }},
      {"file init",
       [](TPackDriver& d) { WriteFileTransferInit(d, {TT_UPDFILE, "-2024.bin", 1234567, 302}); },
       {"b:1", "s:" + HexOf("-2024.bin"), "d:1234567", "w:302"},
       [](TPackDriver& d) {
         TFileTransferInit f;
         ASSERT_TRUE(ReadFileTransferInit(d, f));
         EXPECT_EQ(f.Type, TT_UPDFILE);
         EXPECT_EQ(f.Name, "-2024.bin");
         EXPECT_EQ(f.Size, 1234567u);
         EXPECT_EQ(f.Chunks, 302);
       }},
      {"file chunk",
       [&](TPackDriver& d) {
         const auto b = Bytes(fileBytes);
         WriteTransferChunk(d, 301, b.data(), b.size());
       },
       {"d:301", "x:" + HexOf(fileBytes)},
       [&](TPackDriver& d) {
         TTransferChunkView c;
         ASSERT_TRUE(ReadTransferChunk(d, c));
         EXPECT_EQ(c.ChunkNum, 301u);
         EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.Data), c.Count), fileBytes);
       }},
      {"status reply",
       [](TPackDriver& d) {
         TStatusReply r;
         r.Status = PS_INSTALLFIRMWARE;
         // The three id and state pairs follow the status byte in array order, with no count in
         // front of them.
         r.Jobs = {{{4000000000u, 1}, {17, 2}, {16, 200}}};
         WriteStatusReply(d, r);
       },
       {"b:6", "d:4000000000", "b:1", "d:17", "b:2", "d:16", "b:200"},
       [](TPackDriver& d) {
         const TStatusReply r = ReadStatusReply(d);
         EXPECT_EQ(r.Status, PS_INSTALLFIRMWARE);
         EXPECT_EQ(r.Jobs[0].Id, 4000000000u);
         EXPECT_EQ(r.Jobs[0].State, 1);
         EXPECT_EQ(r.Jobs[2].Id, 16u);
         EXPECT_EQ(r.Jobs[2].State, 200);  // kept as sent
       }},
      {"script name",
       [](TPackDriver& d) { WriteNameRequest(d, "ds_Do_Print"); },
       {"x:" + HexOf("ds_Do_Print")},
       [](TPackDriver& d) { EXPECT_EQ(ReadNameRequest(d), "ds_Do_Print"); }},
  };
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new clock and driver for each case keep payload, overflow flag and read index from
    // carrying over.
    ManualClock clock;
    TPackDriver d(clock);
    d.ResetData();
    c.write(d);
    ASSERT_FALSE(d.Overflowed());
    const std::string expected = PythonPack(c.fields);
    // Without this stop, a packer run that printed nothing would match an empty payload and the
    // case would pass.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ToHex(d.GetDataStr()), expected);
    d.ResetReadIdx();
    c.readBack(d);
  }
}

TEST(HostWireTransferPayload, ImageInitOfAnOlderHostCarriesNoJob) {
  ManualClock clock;
  TPackDriver d(clock);
  // Four fields, 2 + 2 + 4 + 2 = 10 bytes, end before the job identifier. HasJobId is what
  // separates this from an identifier sent as 0.
  const auto bytes = test::FromHex(PythonPack({"w:640", "w:480", "d:9000", "w:3"}));
  SetReceived(d, std::string(bytes.begin(), bytes.end()));
  const TImageTransferInit i = ReadImageTransferInit(d);
  EXPECT_EQ(i.Width, 640);
  EXPECT_EQ(i.Chunks, 3);
  EXPECT_FALSE(i.HasJobId);
  EXPECT_EQ(i.JobId, 0u);
}

TEST(HostWireTransferPayload, ChunkNeedsItsNumber) {
  // Lengths are given explicitly because the data holds zero bytes. Three bytes are refused rather
  // than filled up with zero; the fourth completes the number, and whatever follows is data.
  const struct {
    const char* data;
    size_t len;
    bool ok;
    size_t count;
  } cases[] = {{"", 0, false, 0},
               {"\x00\x00\x01", 3, false, 0},
               {"\x00\x00\x00\x01", 4, true, 0},
               {"\x00\x00\x00\x01\xAB", 5, true, 1}};
  for (const auto& c : cases) {
    ManualClock clock;
    TPackDriver d(clock);
    SetReceived(d, std::string(c.data, c.len));
    TTransferChunkView chunk;
    EXPECT_EQ(ReadTransferChunk(d, chunk), c.ok) << c.len;
    // After a refusal the view's contents are not looked at.
    if (c.ok) {
      EXPECT_EQ(chunk.Count, c.count) << c.len;
    }
  }
}

TEST(HostWireTransferPayload, CutFileAnnouncementIsRefused) {
  ManualClock clock;
  TPackDriver w(clock);
  WriteFileTransferInit(w, {TT_UPDFILE, "7.bin", 5000, 2});
  const std::string full = w.GetDataStr();
  // Type byte and name length make 2, "7.bin" is 5, and the 4-byte size with the 2-byte chunk
  // count make 6: 13 in all.
  ASSERT_EQ(full.size(), 2 + 5 + 6u);
  // Tries every prefix from 0 to 13 bytes. At 12 just the last byte of the chunk count is absent,
  // which a plain word read would take as zero, so the reader has to notice the short payload
  // itself.
  for (size_t len = 0; len <= full.size(); ++len) {
    TPackDriver d(clock);
    SetReceived(d, full.substr(0, len));
    TFileTransferInit f;
    EXPECT_EQ(ReadFileTransferInit(d, f), len == full.size()) << len;
  }
}

}  // namespace
}  // namespace lumet::test
