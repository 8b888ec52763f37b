/*
 * Hands a picked package file to the transfer as fixed-size chunks, read straight from disk.
 * LoadCatalogFile parses the catalogue and keeps the path; GetTransferData reopens that path,
 * measures it afresh and resets the counters; GetTransferChunk then reads sequentially until the
 * chunks run out. FChunkToSend and FTotChunks carry the progress between calls, so GetTransferData
 * must succeed before chunks can flow.
 */
#include "update/upgr_mng.h"

#include <algorithm>
#include <system_error>

namespace lumet {

TUpgrMng::TUpgrMng(const TTypeRegistry& registry)
    : FRegistry(&registry), FBuffer(UPD_CHUNK_BYTES) {}

TUpgrMng::~TUpgrMng() = default;

TResult TUpgrMng::LoadCatalogFile(const std::filesystem::path& fileName) {
  CloseFile();
  FPkgMng.reset();
  // With both counters at 0 the transfer counts as terminated, and GetTransferChunk answers Done
  // until GetTransferData sets a new total.
  FTotChunks = 0;
  FChunkToSend = 0;
  return LoadPackageFile(fileName, *FRegistry, TPkgLoad::CatalogOnly, FPkgMng);
}

void TUpgrMng::CloseFile() {
  if (FFile.is_open()) FFile.close();
  // Resets the end-of-file and fail flags that a short read or failed open leaves on the stream.
  FFile.clear();
  FUpdFileOpened = false;
}

bool TUpgrMng::GetTransferData(uint32_t& size, int32_t& chunks, int32_t& mainVersion) {
  size = 0;
  chunks = 0;
  mainVersion = 0;
  FLastError.clear();
  if (FPkgMng == nullptr) {
    FLastError = "No update package is loaded: pick a package first";
    return false;
  }
  const std::filesystem::path path = FPkgMng->FFileName;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    FLastError = "Update package \"" + path.string() + "\" is gone: pick it again";
    return false;
  }
  CloseFile();
  const uint64_t fileSize = std::filesystem::file_size(path, ec);
  if (ec || fileSize == 0) {
    FLastError = "Update package \"" + path.string() + "\" is empty or unreadable: pick it again";
    return false;
  }
  if (fileSize > UPD_MAX_PACKAGE_BYTES) {
    FLastError = "Update package \"" + path.string() + "\" has grown to " +
                 std::to_string(fileSize) + " bytes, more than can be sent (" +
                 std::to_string(UPD_MAX_PACKAGE_BYTES) + "): pick it again";
    return false;
  }
  FFile.open(path, std::ios::binary);
  if (!FFile) {
    FLastError = "Update package \"" + path.string() + "\" cannot be opened: check its access";
    CloseFile();
    return false;
  }
  FUpdFileOpened = true;
  FUpdFileSize = fileSize;
  // Rounds up so a partial tail gets its own chunk: 4097 bytes make 2 chunks, 8192 also make 2.
  // The size limit checked above keeps this within 65535.
  FTotChunks = static_cast<int32_t>((fileSize + UPD_CHUNK_BYTES - 1) / UPD_CHUNK_BYTES);
  FChunkToSend = 0;
  size = static_cast<uint32_t>(fileSize);
  chunks = FTotChunks;
  mainVersion = FPkgMng->FMainVersion;
  if (FOnGetUpdData) FOnGetUpdData(this);
  return true;
}

THostUpdateSource::TChunkResult TUpgrMng::GetTransferChunk(int32_t& chunkNum,
                                                           std::vector<uint8_t>& data) {
  chunkNum = FChunkToSend;
  data.clear();
  if (FChunkToSend >= FTotChunks) {
    CloseFile();
    return TChunkResult::Done;
  }
  // Used only to size the chunk, since the file is never seeked. For 10000 bytes, chunk 2 starts
  // at 8192 and wants 1808.
  const uint64_t offset = static_cast<uint64_t>(FChunkToSend) * UPD_CHUNK_BYTES;
  const size_t want =
      static_cast<size_t>(std::min<uint64_t>(UPD_CHUNK_BYTES, FUpdFileSize - offset));
  size_t got = 0;
  if (FUpdFileOpened) {
    FFile.read(reinterpret_cast<char*>(FBuffer.data()), static_cast<std::streamsize>(want));
    got = static_cast<size_t>(FFile.gcount());
  }
  // FChunkToSend stays put on failure and the file is closed, so further calls return ReadError
  // until GetTransferData restarts the transfer.
  if (got != want) {
    FLastError = "Update package \"" + (FPkgMng ? FPkgMng->FFileName : std::string()) +
                 "\" came back short at chunk " + std::to_string(FChunkToSend) + " (" +
                 std::to_string(got) + " of " + std::to_string(want) +
                 " bytes): it changed while it was sent; send it again";
    CloseFile();
    return TChunkResult::ReadError;
  }
  data.assign(FBuffer.begin(), FBuffer.begin() + static_cast<std::ptrdiff_t>(got));
  // Advanced before the event, so its handler sees how many chunks have been read so far.
  ++FChunkToSend;
  if (FOnGetUpdChunk) FOnGetUpdChunk(this);
  return TChunkResult::Chunk;
}

}  // namespace lumet
