/*
 * Keeps the queue of file transfers and the folder a host wants listed; nothing here moves a file
 * or reads a folder. AddFileToTransfer hands a new item to the queue, which owns it. Store and
 * Load must keep the same field order, since the record has no field names.
 */
#include "printerside/files_transfer.h"

#include "engine/object_stream.h"
#include "engine/stream_errors.h"

namespace lumet {

// Queued transfers are never written to a file of their own, so the class has no type code.
LUMET_DEFINE_CLASS(TFileTransferItem, TStreamableObject, 0)

void TFileTransferItem::Load(TObjectStream& stream) {
  FSource = stream.ReadStrLong();
  FDest = stream.ReadStrLong();
  const int32_t mode = stream.ReadLongInt();
  // The range is tested on the plain integer before the cast: 3 or -1 throws and leaves
  // FTransferMode as it was.
  if (mode < TM_NONE || mode > TM_DOWNLOAD) {
    throw EObjectStream("Attempt to read a file transfer of unknown mode " + std::to_string(mode),
                        OSE_READ_WRONG_TYPE);
  }
  FTransferMode = static_cast<TTransferMode>(mode);
}

void TFileTransferItem::Store(TObjectStream& stream) const {
  stream.WriteStrLong(FSource);
  stream.WriteStrLong(FDest);
  stream.WriteLongInt(FTransferMode);
}

TFilesTransferMng::TFilesTransferMng() : FFilesToTransfer(100) {}

void TFilesTransferMng::AddFileToTransfer(const std::string& source,
                                          const std::string& destination, TTransferMode mode) {
  FFilesToTransfer.Insert(new TFileTransferItem(source, destination, mode));
}

void TFilesTransferMng::GetRemoteDirsFiles(const std::string& directory) {
  FRemoteDir = directory;
  if (FOnGetRemoteDirsFilesInit) FOnGetRemoteDirsFilesInit(this);
}

void TFilesTransferMng::ClearLists() {
  FSL_Dirs_To_Send.clear();
  FSL_Files_To_Send.clear();
}

}  // namespace lumet
