// The printer tab's update manager: the package the user picked (its catalogue only) and the
// source the file-transfer commands read it from, whole and unchanged, in 4096-byte chunks.
//
// The transfer announces the size as a double word and the chunk count as a word, so a file of
// more than UPD_MAX_PACKAGE_BYTES is refused on load and again when the transfer starts (the
// file may have grown meanwhile): a wrapped size or count is never announced. A chunk that comes
// back short before the end of the file is a read error, never a truncated chunk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostcmd/host_module.h"
#include "platform/result.h"
#include "update/update_pkg.h"

namespace lumet {

class TTypeRegistry;

class TUpgrMng : public THostUpdateSource {
 public:
  using TEvent = std::function<void(TUpgrMng* sender)>;

  // `registry` must hold the engine's and the update family's classes; it must outlive this.
  explicit TUpgrMng(const TTypeRegistry& registry);
  ~TUpgrMng() override;

  // Replaces the current package by the catalogue of the file (its item data is not read). On
  // failure there is no package and the message says why.
  TResult LoadCatalogFile(const std::filesystem::path& fileName);

  // THostUpdateSource. GetTransferData: size and chunks 0 and false when there is no package,
  // its file is gone or empty, or it has grown beyond what can be announced (FLastError says
  // which); otherwise opens the file and raises OnGetUpdData.
  bool GetTransferData(uint32_t& size, int32_t& chunks, int32_t& mainVersion) override;
  TChunkResult GetTransferChunk(int32_t& chunkNum, std::vector<uint8_t>& data) override;
  bool TransferTerminated() const override { return TransferFileDataTerminated(); }
  bool TransferFileDataTerminated() const { return FChunkToSend >= FTotChunks; }

  TPkgMng* PkgMng() const { return FPkgMng.get(); }

  TEvent FOnGetUpdData;
  TEvent FOnGetUpdChunk;

  bool FUpdFileOpened = false;
  uint64_t FUpdFileSize = 0;
  int32_t FTotChunks = 0;
  int32_t FChunkToSend = 0;
  std::string FLastError;  // why the last GetTransferData or chunk failed

 private:
  void CloseFile();

  const TTypeRegistry* FRegistry;
  std::unique_ptr<TPkgMng> FPkgMng;
  std::ifstream FFile;
  std::vector<uint8_t> FBuffer;
};

}  // namespace lumet
