// The update manager as the transfer's source: the picked package's catalogue, and the whole
// file in 4096-byte chunks, checked alone and through the host's file-transfer commands.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "pkg_fixture.h"
#include "test_support.h"
#include "update/upgr_mng.h"

namespace lumet::test {
namespace {

using TChunk = THostUpdateSource::TChunkResult;

// Loads a package into the update manager and then draws the file from it as the transfer would:
// GetTransferData announces size, chunk count and version, and GetTransferChunk is called until it
// says Done or ReadError. The package object supplies the version, while the bytes come from the
// file on disk, so tests change that file between load, announcement and chunks to see how each
// step reacts. This fixture drives the manager directly; a second one below puts it behind the
// host's script commands.
class UpgrMngTest : public ::testing::Test {
 protected:
  // The golden package padded with distinct bytes to `size` (the catalogue reads the same).
  std::string WritePadded(size_t size) {
    std::string bytes = GoldenPackage().Bytes;
    // Since 4096 is a multiple of 256, i * 31 alone would repeat the same bytes in each chunk.
    // Adding i / 4096 shifts them: offset 4096 gives 1 and offset 8192 gives 2, so swapped or
    // repeated chunks show up.
    for (size_t i = bytes.size(); i < size; ++i) bytes += static_cast<char>(i * 31 + i / 4096);
    bytes.resize(size);
    WriteFile(path, bytes);
    return bytes;
  }
  void Load() {
    const TResult r = mgr.LoadCatalogFile(path);
    // A failed assertion leaves only this helper, and the calling test runs on.
    ASSERT_TRUE(r) << r.Message();
  }

  // The order matters: path is built from dir, and on destruction mgr goes before the directory
  // that holds its file.
  TempDir dir;
  std::filesystem::path path = dir / "pkg.bin";
  TUpgrMng mgr{UpdateRegistry()};
};

TEST_F(UpgrMngTest, LoadReadsTheCatalogueOnly) {
  WritePadded(GoldenPackage().Bytes.size());
  Load();
  ASSERT_NE(mgr.PkgMng(), nullptr);
  EXPECT_EQ(mgr.PkgMng()->FMainVersion, 4242);
  EXPECT_EQ(mgr.PkgMng()->FFileName, path.string());
  for (const TCatalogItem* item : mgr.PkgMng()->AllItems()) EXPECT_FALSE(item->HasData());

  // A package that does not parse leaves no package behind.
  WriteFile(path, GoldenPackage().Bytes.substr(0, 40));
  const TResult r = mgr.LoadCatalogFile(path);
  EXPECT_FALSE(r);
  EXPECT_NE(r.Message().find(path.string()), std::string::npos) << r.Message();
  EXPECT_EQ(mgr.PkgMng(), nullptr);
  // The outputs start at 1 so that the zeros below prove the failed call wrote them.
  uint32_t size = 1;
  int32_t chunks = 1, version = 1;
  EXPECT_FALSE(mgr.GetTransferData(size, chunks, version));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(chunks, 0);
}

TEST_F(UpgrMngTest, ChunksJoinedAreTheFile) {
  struct Case {
    size_t bytes;
    int32_t chunks;
    size_t last;
  };
  // The chunk count is the size divided by 4096, rounded up: 8193 bytes need 3 chunks with 1 byte
  // in the last, and 5000 need 2 with 904. An exact multiple such as 8192 must not gain an empty
  // chunk.
  const Case cases[] = {
      {4096, 1, 4096}, {8192, 2, 4096}, {8193, 3, 1}, {4096 * 5, 5, 4096}, {5000, 2, 904}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.bytes);
    const std::string file = WritePadded(tc.bytes);
    Load();
    int dataEvents = 0;
    std::vector<int32_t> chunkEvents;
    // The handlers refer to locals of this pass, so they are set anew for each case. FTotChunks
    // must already be right when this one runs.
    mgr.FOnGetUpdData = [&](TUpgrMng* m) {
      ++dataEvents;
      EXPECT_EQ(m->FTotChunks, tc.chunks);
    };
    mgr.FOnGetUpdChunk = [&](TUpgrMng* m) { chunkEvents.push_back(m->FChunkToSend); };

    uint32_t size = 0;
    int32_t chunks = 0, version = 0;
    ASSERT_TRUE(mgr.GetTransferData(size, chunks, version)) << mgr.FLastError;
    EXPECT_EQ(size, tc.bytes);
    EXPECT_EQ(chunks, tc.chunks);
    EXPECT_EQ(version, 4242);
    EXPECT_EQ(dataEvents, 1);
    EXPECT_TRUE(mgr.FUpdFileOpened);

    std::string joined;
    std::vector<uint8_t> data;
    int32_t index = -1;
    for (int32_t i = 0; i < tc.chunks; ++i) {
      EXPECT_FALSE(mgr.TransferFileDataTerminated());
      ASSERT_EQ(mgr.GetTransferChunk(index, data), TChunk::Chunk);
      EXPECT_EQ(index, i);
      EXPECT_EQ(data.size(), i + 1 == tc.chunks ? tc.last : 4096u);
      joined.append(data.begin(), data.end());
    }
    // The end is known as soon as the last chunk is handed out, before any call returns Done; the
    // script's loop can stop without one extra request.
    EXPECT_TRUE(mgr.TransferFileDataTerminated());
    EXPECT_EQ(joined, file);
    std::vector<int32_t> expected;
    // The event sees chunks counted from 1, while the index returned with the data counts from 0.
    for (int32_t i = 1; i <= tc.chunks; ++i) expected.push_back(i);
    EXPECT_EQ(chunkEvents, expected);
    EXPECT_EQ(mgr.GetTransferChunk(index, data), TChunk::Done);
    EXPECT_TRUE(data.empty());
    EXPECT_FALSE(mgr.FUpdFileOpened);
  }
}

// The transfer is announced as 3 chunks before the file is cut. With 5000 bytes left the second
// chunk has only 904 of its 4096 bytes, and with 4096 left it has none; both must fail at index 1
// after a good first chunk.
TEST_F(UpgrMngTest, AFileThatShrinksWhileSentIsAReadError) {
  for (const size_t left : {size_t{5000}, size_t{4096}}) {
    SCOPED_TRACE(left);
    WritePadded(3 * 4096);
    Load();
    uint32_t size = 0;
    int32_t chunks = 0, version = 0;
    ASSERT_TRUE(mgr.GetTransferData(size, chunks, version));
    std::filesystem::resize_file(path, left);
    int32_t index = 0;
    std::vector<uint8_t> data;
    ASSERT_EQ(mgr.GetTransferChunk(index, data), TChunk::Chunk);
    EXPECT_EQ(mgr.GetTransferChunk(index, data), TChunk::ReadError);
    EXPECT_NE(mgr.FLastError.find("came back short at chunk 1"), std::string::npos)
        << mgr.FLastError;
    // It stays failed: the rest of the file is never sent as if nothing happened.
    EXPECT_EQ(mgr.GetTransferChunk(index, data), TChunk::ReadError);
  }
}

TEST_F(UpgrMngTest, NothingToAnnounceGivesZeroAndFalse) {
  uint32_t size = 1;
  int32_t chunks = 1, version = 1;
  EXPECT_FALSE(mgr.GetTransferData(size, chunks, version)) << "no package loaded";

  WritePadded(8192);
  Load();
  // The package stays loaded, so the failure shows that the announcement looks at the file again
  // and does not rely on what the load saw.
  std::filesystem::remove(path);
  size = 1;
  chunks = 1;
  EXPECT_FALSE(mgr.GetTransferData(size, chunks, version));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(chunks, 0);
  EXPECT_NE(mgr.FLastError.find("is gone"), std::string::npos) << mgr.FLastError;

  // Grown past what a double word of size and a word of chunks can announce.
  WritePadded(8192);
  Load();
  // One byte too many would need 65536 chunks, one more than a word can hold.
  std::filesystem::resize_file(path, UPD_MAX_PACKAGE_BYTES + 1);
  EXPECT_FALSE(mgr.GetTransferData(size, chunks, version));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(chunks, 0);
  EXPECT_NE(mgr.FLastError.find("more than can be sent"), std::string::npos) << mgr.FLastError;
  // At the limit the count still fits a word.
  std::filesystem::resize_file(path, UPD_MAX_PACKAGE_BYTES);
  ASSERT_TRUE(mgr.GetTransferData(size, chunks, version)) << mgr.FLastError;
  EXPECT_EQ(chunks, 65535);
  EXPECT_EQ(size, UPD_MAX_PACKAGE_BYTES);
}

// The manager behind the host's transfer commands.
class UpgrMngHost : public HostFixture {
 protected:
  UpgrMngHost() { host.FUpdateSource = &mgr; }
  // The manager is destroyed before the host in the base class, so the host's pointer is cleared
  // first and cannot dangle while the base is torn down.
  ~UpgrMngHost() override { host.FUpdateSource = nullptr; }
  void AddUpdateScript() {
    for (const char* name : {"U_Init Transfer file", "F_Do", "U_Transfer file data",
                             "F_Do until end transfer file data", "U_Transfer file finished"}) {
      Add(name);
    }
  }

  TempDir dir;
  std::filesystem::path path = dir / "pkg.bin";
  TUpgrMng mgr{UpdateRegistry()};
};

TEST_F(UpgrMngHost, ThePackageArrivesWholeUnderItsMainVersion) {
  std::string file = GoldenPackage().Bytes;
  // 9000 bytes travel as 4096 + 4096 + 808, hence the 3 chunk requests expected below.
  file.resize(9000, 'x');
  WriteFile(path, file);
  ASSERT_TRUE(mgr.LoadCatalogFile(path));
  AddUpdateScript();
  Run(Ack);
  EXPECT_TRUE(ErrorTexts().empty());
  EXPECT_TRUE(fatals.empty());
  const std::vector<TFrame> inits = RequestsOn(8, 'I');
  ASSERT_EQ(inits.size(), 1u);
  EXPECT_NE(inits[0].Data.find("4242.bin"), std::string::npos);
  std::string received;
  const std::vector<TFrame> chunks = RequestsOn(8, 'C');
  ASSERT_EQ(chunks.size(), 3u);
  // This appends from offset 4 to the end, leaving out the 4 bytes in front of the file data in
  // each request.
  for (const TFrame& c : chunks) received.append(c.Data, 4);
  EXPECT_EQ(received, file);
}

TEST_F(UpgrMngHost, AVanishedPackageSendsNothing) {
  WriteFile(path, GoldenPackage().Bytes);
  ASSERT_TRUE(mgr.LoadCatalogFile(path));
  std::filesystem::remove(path);
  AddUpdateScript();
  Run(Ack);
  // Even the opening request must be held back, because without the file there is no size to
  // announce; the script ends with one fatal error.
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(fatals.size(), 1u);
}

}  // namespace
}  // namespace lumet::test
