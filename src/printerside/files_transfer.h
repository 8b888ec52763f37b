// Remote folders and files. The host names a folder of the printer's disk to list; the printer
// keeps that name. Listing the folder, returning the lists and moving the queued files are not
// part of the protocol yet: the lists and the queue exist so both sides have a place for them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/collection.h"
#include "engine/streamable.h"

namespace lumet {

enum TTransferMode : int32_t { TM_NONE = 0, TM_UPLOAD = 1, TM_DOWNLOAD = 2 };

// The kind of list a returned chunk carries.
enum TDirFilesDataType : uint8_t { DFDT_DIRS = 0, DFDT_FILES = 1 };

// One file queued for transfer.
class TFileTransferItem : public TStreamableObject {
  LUMET_CLASS(TFileTransferItem)
 public:
  TFileTransferItem() = default;
  TFileTransferItem(std::string source, std::string dest, TTransferMode mode)
      : FSource(std::move(source)), FDest(std::move(dest)), FTransferMode(mode) {}

  // Record: FSource and FDest as long strings, FTransferMode as a 4-byte integer. A mode other
  // than the three known ones fails the load.
  void Load(TObjectStream& stream) override;
  void Store(TObjectStream& stream) const override;

  std::string FSource;
  std::string FDest;
  TTransferMode FTransferMode = TM_NONE;
};

class TFilesTransferMng;
using TFilesTransferNotify = std::function<void(TFilesTransferMng* sender)>;

class TFilesTransferMng {
 public:
  TFilesTransferMng();
  TFilesTransferMng(const TFilesTransferMng&) = delete;
  TFilesTransferMng& operator=(const TFilesTransferMng&) = delete;

  // Queues a file (the collection owns the item).
  void AddFileToTransfer(const std::string& source, const std::string& destination,
                         TTransferMode mode);
  // Host side: remembers the folder to list and raises FOnGetRemoteDirsFilesInit.
  void GetRemoteDirsFiles(const std::string& directory);
  // Host side: a returned list chunk. The return of lists is not defined yet, so nothing is
  // done with it.
  void DirsFilesReceivedChunk(const std::string& data, TDirFilesDataType kind) {}
  // Printer side: forgets the lists to send.
  void ClearLists();

  TCollection FFilesToTransfer;  // of TFileTransferItem, owned
  std::string FRemoteDir;         // host side: the printer folder to list
  TFilesTransferNotify FOnGetRemoteDirsFilesInit;
  std::string FDirToRetrieve;     // printer side: the folder a host asked for
  std::vector<std::string> FSL_Dirs_To_Send;
  std::vector<std::string> FSL_Files_To_Send;
};

}  // namespace lumet
