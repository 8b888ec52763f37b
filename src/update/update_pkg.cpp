/*
 * Reads, writes and fills update packages. A package starts with its description, version and four
 * catalogues, followed by a data section with the contents of the items; each catalogue entry
 * finds its content through FItemPt, a position in the stream. Loading a TPkgMng reads the front
 * part, and ReadPackage adds the contents through LoadItemData when asked to. Writing runs the
 * other way: TPkgCatalog::Store lays out the catalogues, writes the data while noting the
 * positions, then writes the catalogues again. Failures travel as exceptions up to the LoadPackage
 * functions, which turn them into a TResult.
 */
#include "update/update_pkg.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "engine/object_stream.h"
#include "engine/stream_errors.h"
#include "engine/type_registry.h"
#include "update/bios.h"

namespace lumet {

namespace {

// Being noreturn, it lets the code after a failed check rely on that check, as TBaseCatalog::Load
// does when it uses `cls`.
[[noreturn]] void Refuse(const std::string& message, int32_t code) {
  throw EObjectStream(message, code);
}

}  // namespace

LUMET_DEFINE_CLASS(TItemUpgrade, TStreamableObject, 17500)
LUMET_DEFINE_CLASS(TItemBios, TItemUpgrade, 17501)
LUMET_DEFINE_CLASS(TCatalogItem, TStreamableObject, 17502)
LUMET_DEFINE_CLASS(TCatalogItemBios, TCatalogItem, 17503)
LUMET_DEFINE_CLASS(TBaseCatalog, TStreamableObject, 17504)
LUMET_DEFINE_CLASS(TPkgMng, TStreamableObject, 17505)
LUMET_DEFINE_CLASS(TPkgCatalog, TStreamableObject, 17506)
LUMET_DEFINE_CLASS(TUpdRange, TStreamableObject, 17507)
LUMET_DEFINE_CLASS(TCatalogItemDisplay, TCatalogItem, 17508)
LUMET_DEFINE_CLASS(TItemDisplay, TItemUpgrade, 17509)
LUMET_DEFINE_CLASS(TCatalogItemProgram, TCatalogItem, 17510)
LUMET_DEFINE_CLASS(TItemProgram, TItemUpgrade, 17511)
LUMET_DEFINE_CLASS(TCatalogItemScripts, TCatalogItem, 17512)
LUMET_DEFINE_CLASS(TItemScript, TItemUpgrade, 17513)

// --- item data ---

void TItemUpgrade::Load(TObjectStream& stream) {
  TStreamableObject::Load(stream);
  stream.ReadLongInt();  // always 0
  std::string fileName = stream.ReadStrLong();
  const int64_t size = stream.ReadInt64();
  // Tested before the bytes are read, so a damaged length cannot ask for a huge buffer.
  if (size < 0 || size > stream.Remaining()) {
    Refuse("Attempt to read " + std::to_string(size) + " bytes of item data with " +
               std::to_string(stream.Remaining()) + " bytes left in the package",
           OSE_BAD_LENGTH);
  }
  // The members change only after the whole record has been read; if a read throws, the item keeps
  // its old content.
  FBytes = stream.ReadBytes(static_cast<size_t>(size));
  FSize = size;
  FFileName = std::move(fileName);
}

void TItemUpgrade::Store(TObjectStream& stream) const {
  TStreamableObject::Store(stream);
  stream.WriteLongInt(0);
  stream.WriteStrLong(FFileName);
  // The length comes from FBytes and not from FSize, so it matches the bytes that follow even if
  // the two differ.
  stream.WriteInt64(static_cast<int64_t>(FBytes.size()));
  if (!FBytes.empty()) stream.Write(FBytes.data(), FBytes.size());
}

TResult TItemBios::FillFromHexFile(const std::filesystem::path& hexFile, uint64_t& dropped) {
  std::vector<uint8_t> image;
  int32_t length = 0;
  const THexParseResult r = TBios::ParseHexFile(hexFile, image, length);
  // Passed on before the result is tested. A parse can succeed with a count above 0, so the caller
  // has to look at `dropped` to learn that part of the file lay beyond the image limit.
  dropped = r.Dropped;
  if (!r) return TResult::Failure(r.Error);
  image.resize(static_cast<size_t>(length));
  FBytes = std::move(image);
  FSize = static_cast<int64_t>(FBytes.size());
  // Just the name, without the folder, goes into the package.
  FFileName = hexFile.filename().string();
  return {};
}

// The item is touched only after the file has been read whole; on every failure it keeps what it
// had.
TResult FillItemFromFile(TItemUpgrade& item, const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) {
    return TResult::Failure("Cannot read \"" + file.string() + "\": " + ec.message() +
                            ". Check the path in the manifest.");
  }
  // The size is checked before the buffer is allocated. A file of exactly the limit is accepted.
  if (size > UPD_MAX_PACKAGE_BYTES) {
    return TResult::Failure("\"" + file.string() + "\" is larger than a package may be (" +
                            std::to_string(UPD_MAX_PACKAGE_BYTES) + " bytes)");
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // read() fails when it gets fewer bytes than asked for, so a file that shrank since its size was
  // taken is refused too.
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    return TResult::Failure("Cannot read \"" + file.string() +
                            "\": the file could not be read whole. Check that it is readable.");
  }
  item.FBytes = std::move(bytes);
  item.FSize = static_cast<int64_t>(size);
  item.FFileName = file.filename().string();
  return {};
}

// --- range ---

void TUpdRange::Load(TObjectStream& stream) {
  TStreamableObject::Load(stream);
  stream.ReadLongInt();  // always 0
  FMachine = stream.ReadStrLong();
  FMinCode = stream.ReadLongInt();
  FMaxCode = stream.ReadLongInt();
  FMinVersion = stream.ReadLongInt();
  FMaxVersion = stream.ReadLongInt();
}

// The four bounds are plain numbers with nothing to tell them apart in the stream, so their order
// here must stay the same as in Load.
void TUpdRange::Store(TObjectStream& stream) const {
  TStreamableObject::Store(stream);
  stream.WriteLongInt(0);
  stream.WriteStrLong(FMachine);
  stream.WriteLongInt(FMinCode);
  stream.WriteLongInt(FMaxCode);
  stream.WriteLongInt(FMinVersion);
  stream.WriteLongInt(FMaxVersion);
}

// --- lists ---

void TPkgList::Read(TObjectStream& stream) {
  // A list is kept in the stream as a plain TCollection record, so that is the class code expected
  // here, not one for TPkgList. An unknown code gives no class, and the message then shows the
  // number.
  const uint16_t code = stream.ReadWord();
  const TClassInfo* cls = stream.Registry().FindClass(code);
  if (cls != &TCollection::StaticClass()) {
    Refuse("Attempt to read class " + std::string(cls ? cls->Name : std::to_string(code)) +
               " from stream where a list of " + ItemClass().Name + " is expected",
           OSE_READ_WRONG_TYPE);
  }
  // Every item takes at least its two-byte type code: a count the bytes left cannot hold is
  // refused before any item is read.
  const int64_t at = stream.GetPosition();
  const int32_t count = stream.ReadLongInt();
  constexpr int64_t REST_OF_HEADER = 6;  // capacity and delta
  // Example: with 26 bytes left, 6 belong to the header and 20 can hold at most 10 items, so a
  // count of 11 is refused. With fewer than 6 bytes left the quotient is 0 or negative, and any
  // positive count is refused.
  if (count > 0 && count > (stream.Remaining() - REST_OF_HEADER) / 2) {
    Refuse("Attempt to read a list of " + std::to_string(count) + " items with " +
               std::to_string(stream.Remaining()) + " bytes left in the package",
           OSE_BAD_LENGTH);
  }
  // The count was only looked at; TCollection::Load reads the header itself and must start at it.
  stream.SetPosition(at);
  TCollection::Load(stream);
}

// The counterpart of Read: the class code by hand, then the collection's own record.
void TPkgList::Write(TObjectStream& stream) const {
  uint16_t code = 0;
  if (!stream.Registry().FindCode(TCollection::StaticClass(), code)) {
    Refuse("Attempt to write unregistered class TCollection to stream", OSE_WRITE_UNREGISTERED);
  }
  stream.WriteWord(code);
  TCollection::Store(stream);
}

// --- catalogue items ---

TCatalogItem::TCatalogItem() { FRange.FParent = this; }
TCatalogItem::~TCatalogItem() = default;

void TCatalogItem::Load(TObjectStream& stream) {
  TStreamableObject::Load(stream);
  stream.ReadLongInt();  // always 0
  FName = stream.ReadStrLong();
  FNewVersion = stream.ReadLongInt();
  FFileName = stream.ReadStrLong();
  FLangId = stream.ReadStrLong();
  FItemPt = stream.ReadInt64();
  std::unique_ptr<TUpdRange> range = stream.Get<TUpdRange>();
  // Copied field by field because FRange is a member whose FParent was set in the constructor; the
  // range read from the stream is a temporary object and goes away at the end.
  FRange.FMachine = std::move(range->FMachine);
  FRange.FMinCode = range->FMinCode;
  FRange.FMaxCode = range->FMaxCode;
  FRange.FMinVersion = range->FMinVersion;
  FRange.FMaxVersion = range->FMaxVersion;
  // This flag is not in the stream. It is the result of a check against one printer, so a freshly
  // loaded item starts without it.
  FReadyToInstall = false;
}

void TCatalogItem::Store(TObjectStream& stream) const {
  TStreamableObject::Store(stream);
  stream.WriteLongInt(0);
  stream.WriteStrLong(FName);
  stream.WriteLongInt(FNewVersion);
  stream.WriteStrLong(FFileName);
  stream.WriteStrLong(FLangId);
  // Positions are written as 64-bit numbers whatever their value, so the entry has the same length
  // before and after the real position is known. TPkgCatalog::Store depends on this.
  stream.WriteInt64(FItemPt);
  stream.Put(FRange);
}

void TCatalogItem::StoreData(TObjectStream& stream) const {
  // An item from a package loaded without its data has no FItemUpgrade. Writing it would produce a
  // package with a hole, so it is refused.
  if (FItemUpgrade == nullptr) {
    Refuse("Item \"" + FName +
               "\" holds no data: load the package with its data before writing it",
           OSE_WRITE_FAILED);
  }
  stream.Put(*FItemUpgrade);
}

void TCatalogItem::LoadData(TObjectStream& stream) {
  std::unique_ptr<TStreamableObject> data = stream.Get(DataClass());
  // The cast is unchecked: it relies on DataClass() naming a TItemUpgrade class and on the stream
  // returning an object of that class.
  FItemUpgrade.reset(static_cast<TItemUpgrade*>(data.release()));
}

// Counts what is held in memory, so it is 0 for an item whose data was not loaded.
uint64_t TCatalogItem::DataSize() const {
  return FItemUpgrade ? FItemUpgrade->FBytes.size() : 0;
}

TCatalogItemScripts::TCatalogItemScripts() = default;

void TCatalogItemScripts::StoreData(TObjectStream& stream) const {
  // The flag tells an empty list of scripts, which may be written, from a list that was never
  // loaded, which may not. The script count alone cannot tell these apart.
  if (!FHasScripts) {
    Refuse("Item \"" + FName +
               "\" holds no scripts: load the package with its data before writing it",
           OSE_WRITE_FAILED);
  }
  FScripts.Write(stream);
}

void TCatalogItemScripts::LoadData(TObjectStream& stream) {
  FScripts.Read(stream);
  // Set after the read, so a list that failed halfway does not count as loaded.
  FHasScripts = true;
}

uint64_t TCatalogItemScripts::DataSize() const {
  uint64_t total = 0;
  for (int i = 0; i < FScripts.Count(); ++i) total += FScripts.At<TItemScript>(i)->FBytes.size();
  return total;
}

void TCatalogItemScripts::AddScript(std::unique_ptr<TItemScript> script) {
  FScripts.Insert(script.release());
  FHasScripts = true;
}

// --- catalogues ---

const TClassInfo* CatalogItemClass(int32_t itemsType) {
  switch (itemsType) {
    case ci_Bios:
      return &TCatalogItemBios::StaticClass();
    case ci_Script:
      return &TCatalogItemScripts::StaticClass();
    case ci_Program:
      return &TCatalogItemProgram::StaticClass();
    case ci_Display:
      return &TCatalogItemDisplay::StaticClass();
    default:
      return nullptr;
  }
}

// For a kind without an item class the list keeps the class it was created with.
TBaseCatalog::TBaseCatalog(TCatItemType type) : FItemsType(type) {
  if (const TClassInfo* cls = CatalogItemClass(type)) FCatalog.SetItemClass(*cls);
}

void TBaseCatalog::Load(TObjectStream& stream) {
  TStreamableObject::Load(stream);
  stream.ReadLongInt();  // always 0
  const int32_t type = stream.ReadLongInt();
  // The number is looked up before it is cast to the enum, so FItemsType receives one of the four
  // known kinds. The list must have its item class before Read, which works with ItemClass().
  const TClassInfo* cls = CatalogItemClass(type);
  if (cls == nullptr) {
    Refuse("Attempt to read a catalogue of unknown kind " + std::to_string(type),
           OSE_READ_WRONG_TYPE);
  }
  FItemsType = static_cast<TCatItemType>(type);
  FCatalog.SetItemClass(*cls);
  FCatalog.Read(stream);
  // Parents are not part of the stream and are linked again here. The compatibility check uses an
  // item's parent to learn its kind.
  for (int i = 0; i < Count(); ++i) Item(i)->FParent = this;
}

void TBaseCatalog::Store(TObjectStream& stream) const {
  TStreamableObject::Store(stream);
  stream.WriteLongInt(0);
  stream.WriteLongInt(FItemsType);
  FCatalog.Write(stream);
}

// Writes the data section of one catalogue: the same frame as Store produces, but with the
// contents in place of the entries. The frame is written by hand, since putting the catalogue
// itself would write its entries. LoadItemData does not read this frame; it jumps to each content
// by its position.
void TBaseCatalog::StoreData(TObjectStream& stream) const {
  uint16_t code = 0;
  if (!stream.Registry().FindCode(StaticClass(), code)) {
    Refuse("Attempt to write unregistered class TBaseCatalog to stream", OSE_WRITE_UNREGISTERED);
  }
  stream.WriteWord(code);
  TStreamableObject::Store(stream);
  stream.WriteLongInt(0);
  stream.WriteLongInt(FItemsType);
  // The list record, its items being the data objects.
  uint16_t listCode = 0;
  if (!stream.Registry().FindCode(TCollection::StaticClass(), listCode)) {
    Refuse("Attempt to write unregistered class TCollection to stream", OSE_WRITE_UNREGISTERED);
  }
  stream.WriteWord(listCode);
  // Count, capacity and delta, with the widths that TPkgList::Read expects. Capacity is raised to
  // the count where needed, so the header never claims less room than it has items.
  stream.WriteLongInt(FCatalog.Count());
  stream.WriteLongInt(std::max(FCatalog.Capacity(), FCatalog.Count()));
  stream.WriteSmallInt(16);
  for (int i = 0; i < Count(); ++i) {
    const TCatalogItem* item = Item(i);
    // Noted before the content is written, so the position is that of its first byte. The entries
    // already in the stream still hold the former value until TPkgCatalog::Store writes them a
    // second time.
    item->FItemPt = stream.GetPosition();
    item->StoreData(stream);
  }
}

void TBaseCatalog::Add(std::unique_ptr<TCatalogItem> item) {
  const TClassInfo* cls = CatalogItemClass(FItemsType);
  // The class must match exactly; a class derived from the right one is refused as well. The item
  // still belongs to the unique_ptr here, so it is destroyed when the exception leaves.
  if (cls == nullptr || &item->ClassType() != cls) {
    throw EListError(std::string("A ") + item->ClassName() +
                     " does not belong in this catalogue");
  }
  item->FParent = this;
  FCatalog.Insert(item.release());
}

namespace {

// The order of the catalogues in the stream. Catalogs() lists them for writing and must keep the
// same order, or Load would refuse what Store wrote.
constexpr std::array<TCatItemType, 4> CATALOG_ORDER = {ci_Bios, ci_Program, ci_Script,
                                                       ci_Display};

}  // namespace

TPkgCatalog::TPkgCatalog()
    : FCatBioses(std::make_unique<TBaseCatalog>(ci_Bios)),
      FCatPrograms(std::make_unique<TBaseCatalog>(ci_Program)),
      FCatScripts(std::make_unique<TBaseCatalog>(ci_Script)),
      FCatDisplays(std::make_unique<TBaseCatalog>(ci_Display)) {
  for (TBaseCatalog* c : Catalogs()) c->FParent = this;
}

// The pointers stay owned by this object and stop being valid when Load replaces the catalogues.
std::vector<TBaseCatalog*> TPkgCatalog::Catalogs() const {
  return {FCatBioses.get(), FCatPrograms.get(), FCatScripts.get(), FCatDisplays.get()};
}

void TPkgCatalog::Load(TObjectStream& stream) {
  TStreamableObject::Load(stream);
  stream.ReadLongInt();  // always 0
  // All four are read and checked before any is taken over, so a failure leaves the current
  // catalogues in place.
  std::array<std::unique_ptr<TBaseCatalog>, 4> read;
  for (size_t i = 0; i < CATALOG_ORDER.size(); ++i) {
    read[i] = stream.Get<TBaseCatalog>();
    if (read[i]->FItemsType != CATALOG_ORDER[i]) {
      Refuse("Catalogue " + std::to_string(i + 1) + " of the package is of kind " +
                 std::to_string(read[i]->FItemsType) + " where kind " +
                 std::to_string(CATALOG_ORDER[i]) + " is expected",
             OSE_READ_WRONG_TYPE);
    }
    read[i]->FParent = this;
  }
  FCatBioses = std::move(read[0]);
  FCatPrograms = std::move(read[1]);
  FCatScripts = std::move(read[2]);
  FCatDisplays = std::move(read[3]);
  // The data section begins right after the last catalogue. LoadItemData takes this as the lowest
  // position an item may name.
  FDataStart = stream.GetPosition();
}

void TPkgCatalog::StoreCatalogSection(TObjectStream& stream) const {
  for (const TBaseCatalog* c : Catalogs()) stream.Put(*c);
}

// The positions are known only once the data is written, yet they belong in front of it. So the
// catalogues are written to take up their space, the data follows, and the catalogues are written
// again over the first copy. If they run from 100 to 900, the data starts at 900 and the second
// pass must end at 900 too.
void TPkgCatalog::Store(TObjectStream& stream) const {
  TStreamableObject::Store(stream);
  stream.WriteLongInt(0);
  const int64_t catalogStart = stream.GetPosition();
  StoreCatalogSection(stream);
  const int64_t dataStart = stream.GetPosition();
  for (const TBaseCatalog* c : Catalogs()) c->StoreData(stream);
  const int64_t end = stream.GetPosition();
  stream.SetPosition(catalogStart);
  StoreCatalogSection(stream);
  // A longer second copy would have overwritten the start of the data, and a shorter one would
  // leave old bytes before it.
  if (stream.GetPosition() != dataStart) {
    Refuse("The package catalogue changed its length while it was written", OSE_WRITE_FAILED);
  }
  // Back to the end, so that whatever is written next does not land on the data.
  stream.SetPosition(end);
}

void TPkgCatalog::LoadItemData(TObjectStream& stream) {
  const int64_t back = stream.GetPosition();
  const int64_t end = stream.GetSize();
  // Each item's data object has its own place in the data section, so together they never
  // read more than the section holds. Items pointing at one object, or at objects inside each
  // other's bytes, would read the same bytes again and again: the places may not overlap.
  // The check comes before each read, so a second item never reads a place already read.
  std::map<int64_t, int64_t> places;  // start -> end of each object read
  auto overlap = [](int64_t at) {
    Refuse("Two items of the package share the data at " + std::to_string(at) +
               ": every item's data has a place of its own",
           OSE_BAD_POSITION);
  };
  for (const TBaseCatalog* c : Catalogs()) {
    for (int i = 0; i < c->Count(); ++i) {
      TCatalogItem* item = c->Item(i);
      // Position 0 stands for an entry without data; the item is left as it is.
      if (item->FItemPt == 0) continue;
      if (item->FItemPt < FDataStart || item->FItemPt >= end) {
        Refuse("Item \"" + item->FName + "\" places its data at " +
                   std::to_string(item->FItemPt) + ", outside the data section (" +
                   std::to_string(FDataStart) + " to " + std::to_string(end) + ")",
               OSE_BAD_POSITION);
      }
      // Because the places read so far do not overlap, only the last one starting at or before
      // this position can reach into it. With 100-200 and 300-400 read, an item at 150 is refused
      // because 200 lies beyond it, while one at 200 may start there.
      const auto next = places.upper_bound(item->FItemPt);
      if (next != places.begin() && std::prev(next)->second > item->FItemPt) {
        overlap(item->FItemPt);
      }
      stream.SetPosition(item->FItemPt);
      item->LoadData(stream);
      // Where an object ends is known only after reading it, so the neighbour above is compared
      // afterwards: an item at 200 that ends at 320 runs into the one at 300. The iterator is
      // still good, as the map is not changed until the next line.
      if (next != places.end() && next->first < stream.GetPosition()) overlap(next->first);
      places.emplace(item->FItemPt, stream.GetPosition());
    }
  }
  // The caller finds the stream where the catalogues ended, not at the last item read.
  stream.SetPosition(back);
}

// --- package ---

TPkgMng::TPkgMng() : FCatalog(std::make_unique<TPkgCatalog>()) { FCatalog->FParent = this; }

void TPkgMng::Load(TObjectStream& stream) {
  TStreamableObject::Load(stream);
  stream.ReadLongInt();  // always 0
  FDescription = stream.ReadStrLong();
  FMainVersion = stream.ReadLongInt();
  FCatalog = stream.Get<TPkgCatalog>();
  // The catalogue object is a new one, so the parent link made in the constructor has to be made
  // again.
  FCatalog->FParent = this;
  FModified = false;
}

// Item positions count from the start of the stream and not of the package, so a package has to be
// read back at the position where it was written.
void TPkgMng::Store(TObjectStream& stream) const {
  TStreamableObject::Store(stream);
  stream.WriteLongInt(0);
  stream.WriteStrLong(FDescription);
  stream.WriteLongInt(FMainVersion);
  stream.Put(*FCatalog);
}

// The items stay owned by their catalogues; the pointers must not be used after the package is
// gone or loaded again.
std::vector<TCatalogItem*> TPkgMng::AllItems() const {
  std::vector<TCatalogItem*> items;
  for (const TBaseCatalog* c : FCatalog->Catalogs()) {
    for (int i = 0; i < c->Count(); ++i) items.push_back(c->Item(i));
  }
  return items;
}

// Throws on damaged input. Without WithData the entries can be shown and checked, but the package
// cannot be written again until its items have been given their data.
std::unique_ptr<TPkgMng> ReadPackage(TObjectStream& stream, TPkgLoad mode) {
  std::unique_ptr<TPkgMng> package = stream.Get<TPkgMng>();
  if (mode == TPkgLoad::WithData) package->FCatalog->LoadItemData(stream);
  return package;
}

namespace {

// Reads the package from the stream and names `what` in a failure.
TResult ReadPackageFrom(TObjectStream& stream, const std::string& what, TPkgLoad mode,
                        std::unique_ptr<TPkgMng>& package) {
  // `package` is assigned only when ReadPackage returns, so after a failure it still holds what
  // the caller put there; both callers reset it first.
  try {
    package = ReadPackage(stream, mode);
    return {};
  } catch (const EStreamError& e) {
    return TResult::Failure(what + " cannot be read: " + e.what() +
                            ". The file is damaged or not a package; pick another one.");
  } catch (const EListError& e) {
    return TResult::Failure(what + " cannot be read: " + e.what() +
                            ". The file is damaged or not a package; pick another one.");
  }
}

std::string TooLarge(const std::string& what, uint64_t size) {
  return what + " is " + std::to_string(size) + " bytes long; a package of more than " +
         std::to_string(UPD_MAX_PACKAGE_BYTES) +
         " bytes cannot be sent to a printer. Build a smaller package.";
}

}  // namespace

TResult LoadPackageFile(const std::filesystem::path& fileName, const TTypeRegistry& registry,
                        TPkgLoad mode, std::unique_ptr<TPkgMng>& package) {
  package.reset();
  const std::string what = "Update package \"" + fileName.string() + "\"";
  std::error_code ec;
  // Size and existence are checked before the file is opened, so an oversized one is turned away
  // without being read.
  const auto size = std::filesystem::file_size(fileName, ec);
  if (ec) {
    return TResult::Failure(what + " cannot be opened: " + ec.message() +
                            ". Pick an existing package file.");
  }
  if (size > UPD_MAX_PACKAGE_BYTES) return TResult::Failure(TooLarge(what, size));
  try {
    TObjectStream stream(fileName, fmOpenRead, registry);
    // Errors while reading come back as a result from here; the handler below is for a stream that
    // cannot be opened.
    TResult r = ReadPackageFrom(stream, what, mode, package);
    if (r) package->FFileName = fileName.string();
    return r;
  } catch (const EStreamError& e) {
    return TResult::Failure(what + " cannot be opened: " + e.what() +
                            ". Check that the file is readable.");
  }
}

// Works like LoadPackageFile, but leaves FFileName unset because the bytes have no file.
TResult LoadPackageBytes(std::string_view bytes, const TTypeRegistry& registry, TPkgLoad mode,
                         std::unique_ptr<TPkgMng>& package) {
  package.reset();
  const std::string what = "Update package";
  if (bytes.size() > UPD_MAX_PACKAGE_BYTES) return TResult::Failure(TooLarge(what, bytes.size()));
  TObjectStream stream(bytes, registry);
  return ReadPackageFrom(stream, what, mode, package);
}

// Writes into a fresh stream, so the package starts at position 0, where the load functions expect
// it. Exceptions are not caught here: an item without data makes StoreData throw, and the caller
// has to deal with it.
std::vector<uint8_t> PackageBytes(const TPkgMng& package, const TTypeRegistry& registry) {
  TObjectStream stream(registry);
  stream.Put(package);
  return stream.Bytes();
}

}  // namespace lumet
