/*
 * Keeps the list of installed updates and moves it between memory and a file through the object
 * stream. Add puts new entries at the end, which is where GetLastItem looks, so list order is the
 * order of installation. Load and Store handle the records, while LoadFromFile and SaveToFile wrap
 * them and turn stream errors into a TResult for the caller.
 */
#include "update/update_history.h"

#include <system_error>
#include <utility>

#include "engine/object_stream.h"
#include "engine/stream_errors.h"
#include "platform/atomic_file.h"

namespace lumet {

LUMET_DEFINE_CLASS(TUpdateHistoryItem, TStreamableObject, 17514)
LUMET_DEFINE_CLASS(TUpdateHistoryMng, TStreamableObject, 17515)

void TUpdateHistoryItem::Load(TObjectStream& stream) {
  TStreamableObject::Load(stream);
  stream.ReadLongInt();  // always 0
  FFileName = stream.ReadStrLong();
  FVersion = stream.ReadDWord();
}

// Fields go out in the order Load reads them; a change to one needs the same change in the other.
void TUpdateHistoryItem::Store(TObjectStream& stream) const {
  TStreamableObject::Store(stream);
  stream.WriteLongInt(0);
  stream.WriteStrLong(FFileName);
  stream.WriteDWord(FVersion);
}

void TUpdateHistoryMng::Load(TObjectStream& stream) {
  TStreamableObject::Load(stream);
  stream.ReadLongInt();  // always 0
  FHistoryItems.Read(stream);
}

void TUpdateHistoryMng::Store(TObjectStream& stream) const {
  TStreamableObject::Store(stream);
  stream.WriteLongInt(0);
  FHistoryItems.Write(stream);
}

const TUpdateHistoryItem* TUpdateHistoryMng::GetLastItem() const {
  return Count() == 0 ? nullptr : Item(Count() - 1);
}

void TUpdateHistoryMng::Add(std::string fileName, uint32_t version) {
  auto item = std::make_unique<TUpdateHistoryItem>();
  item->FFileName = std::move(fileName);
  item->FVersion = version;
  // The list takes over ownership of the entry.
  FHistoryItems.Insert(item.release());
}

TResult TUpdateHistoryMng::LoadFromFile(const std::filesystem::path& fileName,
                                        const TTypeRegistry& registry) {
  // Emptied before anything can fail, so each outcome other than a successful read leaves an empty
  // history.
  FHistoryItems.FreeAll();
  std::error_code ec;
  if (!std::filesystem::exists(fileName, ec)) return {};
  try {
    TObjectStream stream(fileName, fmOpenRead, registry);
    // Read into a separate object, so a file that breaks off halfway leaves no partial list here.
    // The entries are then taken from the front one by one, which keeps the oldest first.
    std::unique_ptr<TUpdateHistoryMng> read = stream.Get<TUpdateHistoryMng>();
    FHistoryItems.FreeAll();
    while (read->Count() > 0) FHistoryItems.Insert(read->FHistoryItems.AtDelete(0));
    return {};
  } catch (const EStreamError& e) {
    return TResult::Failure("Update history \"" + fileName.string() + "\" cannot be read (" +
                            e.what() + "); starting with an empty history. Delete the file "
                            "if this repeats.");
  } catch (const EListError& e) {
    return TResult::Failure("Update history \"" + fileName.string() + "\" cannot be read (" +
                            e.what() + "); starting with an empty history. Delete the file "
                            "if this repeats.");
  }
}

TResult TUpdateHistoryMng::SaveToFile(const std::filesystem::path& fileName,
                                      const TTypeRegistry& registry) const {
  try {
    // The whole record is built in memory first; if that throws, the file on disk has not been
    // touched.
    TObjectStream stream(registry);
    stream.Put(*this);
    const TFileResult r = WriteFileAtomic(fileName, stream.Bytes().data(), stream.Bytes().size());
    if (!r) return TResult::Failure(r.Message());
    return {};
  } catch (const EStreamError& e) {
    return TResult::Failure("Update history cannot be written: " + std::string(e.what()));
  }
}

}  // namespace lumet
