// The update package: one file that carries the printer's control program, board firmwares,
// display firmwares and sets of scripts, each item with the machine, machine-code range and
// machine-version range it is meant for.
//
// The file is one TPkgMng object. Its TPkgCatalog holds a catalogue section (four TBaseCatalog
// objects, bioses, programs, scripts, displays, whose items carry only names, versions, ranges
// and ItemPt) followed by a data section (the same four catalogues again, each item replaced by
// its data object). ItemPt is the absolute position of an item's data object.
//
// Packages come from anywhere, so reading is strict: the catalogue section is read first, every
// catalogue must be the one its position calls for and hold only its kind of item; then, when
// the data is wanted, each item's ItemPt must fall inside the data section and name a data
// object of the item's own kind. Every length and count is checked against the bytes left
// (the object stream refuses short reads). The FileName fields are names to show, never paths
// to write to. A package carries no signature and its format has no room for one: nothing here
// executes package content.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/collection.h"
#include "engine/streamable.h"
#include "platform/result.h"

namespace lumet {

class TTypeRegistry;

// The catalogue kinds, as stored.
enum TCatItemType : int32_t {
  ci_None = 0,
  ci_Bios = 1,
  ci_Script = 2,
  ci_Program = 3,
  ci_Display = 4,
};

// The whole package travels in chunks of this size, and the transfer announces the size as a
// double word and the chunk count as a word: a larger file cannot be sent without wrapping.
constexpr uint32_t UPD_CHUNK_BYTES = 4096;
constexpr uint64_t UPD_MAX_CHUNKS = 65535;
constexpr uint64_t UPD_MAX_PACKAGE_BYTES = UPD_MAX_CHUNKS * UPD_CHUNK_BYTES;  // 268,431,360

// The data of one item. Record: 4-byte 0, FileName (long string), Size (8 bytes), Size bytes.
class TItemUpgrade : public TStreamableObject {
  LUMET_CLASS(TItemUpgrade)
 public:
  // Refuses a negative Size or one beyond the bytes left before anything is allocated.
  void Load(TObjectStream& stream) override;
  void Store(TObjectStream& stream) const override;

  std::vector<uint8_t> FBytes;
  int64_t FSize = 0;       // written from FBytes; equal to its length once loaded
  std::string FFileName;   // the source file's name, for display only
};

// Firmware of a board, filled from an Intel HEX file.
class TItemBios : public TItemUpgrade {
  LUMET_CLASS(TItemBios)
 public:
  // The board image of the HEX file (TBios::ParseHexFile); FFileName := the file's name.
  // `dropped` gets the count of data bytes that fell beyond the image. False with the parser's
  // message when the file is not a sound HEX file.
  TResult FillFromHexFile(const std::filesystem::path& hexFile, uint64_t& dropped);
};
class TItemDisplay : public TItemUpgrade {
  LUMET_CLASS(TItemDisplay)
};
class TItemProgram : public TItemUpgrade {
  LUMET_CLASS(TItemProgram)
};
class TItemScript : public TItemUpgrade {
  LUMET_CLASS(TItemScript)
};

// A file's whole content as an item's data; FFileName := its name without the folder.
TResult FillItemFromFile(TItemUpgrade& item, const std::filesystem::path& file);

class TCatalogItem;

// For which printers an item is meant.
class TUpdRange : public TStreamableObject {
  LUMET_CLASS(TUpdRange)
 public:
  void Load(TObjectStream& stream) override;
  void Store(TObjectStream& stream) const override;

  TCatalogItem* FParent = nullptr;  // not streamed
  std::string FMachine;
  int32_t FMinCode = 0;
  int32_t FMaxCode = 0;
  int32_t FMinVersion = 0;
  int32_t FMaxVersion = 0;
};

// A list record (written under the collection's code) whose items must all be of one class.
class TPkgList : public TCollection {
 public:
  explicit TPkgList(const TClassInfo& itemClass) : FItemClass(&itemClass) {}
  void SetItemClass(const TClassInfo& itemClass) { FItemClass = &itemClass; }
  // The list's code, then its record; every item must be of the item class.
  void Read(TObjectStream& stream);
  void Write(TObjectStream& stream) const;
  template <class T>
  T* At(int index) const {
    return static_cast<T*>(Get(index));
  }

 protected:
  const TClassInfo& ItemClass() const override { return *FItemClass; }

 private:
  const TClassInfo* FItemClass;
};

class TBaseCatalog;

// One item of a catalogue. Its catalogue-mode record: 4-byte 0, Name, NewVersion, FileName,
// LangId, ItemPt (8 bytes), the TUpdRange object.
class TCatalogItem : public TStreamableObject {
  LUMET_CLASS(TCatalogItem)
 public:
  TCatalogItem();
  ~TCatalogItem() override;

  void Load(TObjectStream& stream) override;
  void Store(TObjectStream& stream) const override;

  // The class of the data object this kind of item holds.
  virtual const TClassInfo& DataClass() const { return TItemUpgrade::StaticClass(); }
  virtual bool HasData() const { return FItemUpgrade != nullptr; }
  // The data object with its type code (data mode); refused when the item has none.
  virtual void StoreData(TObjectStream& stream) const;
  // Reads the data object at the stream's position; it must be of DataClass.
  virtual void LoadData(TObjectStream& stream);
  // Bytes of data the item holds (for listings).
  virtual uint64_t DataSize() const;

  TBaseCatalog* FParent = nullptr;  // not streamed
  std::string FName;
  int32_t FNewVersion = 0;
  std::string FFileName;  // for display only
  std::unique_ptr<TItemUpgrade> FItemUpgrade;  // absent until the data is read
  // Position of the data object; rewritten when the package is stored.
  mutable int64_t FItemPt = 0;
  TUpdRange FRange;
  std::string FLangId;
  bool FReadyToInstall = false;  // not streamed
};

class TCatalogItemBios : public TCatalogItem {
  LUMET_CLASS(TCatalogItemBios)
 public:
  const TClassInfo& DataClass() const override { return TItemBios::StaticClass(); }
};
class TCatalogItemDisplay : public TCatalogItem {
  LUMET_CLASS(TCatalogItemDisplay)
 public:
  const TClassInfo& DataClass() const override { return TItemDisplay::StaticClass(); }
};
class TCatalogItemProgram : public TCatalogItem {
  LUMET_CLASS(TCatalogItemProgram)
 public:
  const TClassInfo& DataClass() const override { return TItemProgram::StaticClass(); }
};
// Its data object is the list of its scripts instead of FItemUpgrade.
class TCatalogItemScripts : public TCatalogItem {
  LUMET_CLASS(TCatalogItemScripts)
 public:
  TCatalogItemScripts();
  const TClassInfo& DataClass() const override { return TItemScript::StaticClass(); }
  bool HasData() const override { return FHasScripts; }
  void StoreData(TObjectStream& stream) const override;
  void LoadData(TObjectStream& stream) override;
  uint64_t DataSize() const override;
  // Takes the script; the item then has data.
  void AddScript(std::unique_ptr<TItemScript> script);

  TPkgList FScripts{TItemScript::StaticClass()};
  bool FHasScripts = false;  // the list was read or filled
};

// The catalogue item class a catalogue kind holds; nullptr for ci_None and unknown kinds.
const TClassInfo* CatalogItemClass(int32_t itemsType);

// One catalogue: record 4-byte 0, ItemsType, the list of items (catalogue mode) or of their
// data objects (data mode).
class TBaseCatalog : public TStreamableObject {
  LUMET_CLASS(TBaseCatalog)
 public:
  TBaseCatalog() = default;
  explicit TBaseCatalog(TCatItemType type);

  // Catalogue mode. The list may hold only the item class ItemsType names.
  void Load(TObjectStream& stream) override;
  void Store(TObjectStream& stream) const override;
  // Data mode, with the type code first; each item's FItemPt := where its data object starts.
  void StoreData(TObjectStream& stream) const;

  int Count() const { return FCatalog.Count(); }
  TCatalogItem* Item(int index) const { return FCatalog.At<TCatalogItem>(index); }
  // Takes the item, which must be of this catalogue's kind.
  void Add(std::unique_ptr<TCatalogItem> item);

  TStreamableObject* FParent = nullptr;  // not streamed
  TCatItemType FItemsType = ci_None;

 private:
  TPkgList FCatalog{TCatalogItem::StaticClass()};
};

class TPkgCatalog : public TStreamableObject {
  LUMET_CLASS(TPkgCatalog)
 public:
  TPkgCatalog();

  // The catalogue section only; FDataStart := where the data section begins.
  void Load(TObjectStream& stream) override;
  // Catalogue section, data section, then the catalogue section again at its place with the
  // final ItemPt values (same length), leaving the stream at the end of the data section.
  void Store(TObjectStream& stream) const override;
  // Reads the data object of every item whose ItemPt is not 0. Each ItemPt must lie in the data
  // section [FDataStart, end of stream) and name a data object of the item's kind, and no two
  // objects read may overlap. The stream position is left where it was.
  void LoadItemData(TObjectStream& stream);

  // In storing order: bioses, programs, scripts, displays.
  std::vector<TBaseCatalog*> Catalogs() const;

  TStreamableObject* FParent = nullptr;  // not streamed
  std::unique_ptr<TBaseCatalog> FCatBioses;
  std::unique_ptr<TBaseCatalog> FCatPrograms;
  std::unique_ptr<TBaseCatalog> FCatScripts;
  std::unique_ptr<TBaseCatalog> FCatDisplays;
  int64_t FDataStart = 0;  // after Load

 private:
  void StoreCatalogSection(TObjectStream& stream) const;
};

// The package. Record: 4-byte 0, Description, MainVersion, the TPkgCatalog object.
class TPkgMng : public TStreamableObject {
  LUMET_CLASS(TPkgMng)
 public:
  TPkgMng();

  void Load(TObjectStream& stream) override;
  void Store(TObjectStream& stream) const override;

  // Every item in storing order (bioses, programs, scripts, displays).
  std::vector<TCatalogItem*> AllItems() const;

  TStreamableObject* FParent = nullptr;  // not streamed
  std::unique_ptr<TPkgCatalog> FCatalog;
  bool FModified = false;
  std::string FDescription;
  int32_t FMainVersion = 0;
  int32_t FRequireVersion = 0;  // not streamed
  std::string FFileName;        // where it was loaded from; not streamed
};

// How much of a package a load reads.
enum class TPkgLoad { CatalogOnly, WithData };

// Reads a package from the stream's position (one TPkgMng object) and, for WithData, every
// item's data. Throws EStreamError / EListError with what is wrong.
std::unique_ptr<TPkgMng> ReadPackage(TObjectStream& stream, TPkgLoad mode);

// Reads a package file. Refuses a file larger than UPD_MAX_PACKAGE_BYTES (it could not be
// sent). On failure `package` is empty and the message names the file and what to do.
TResult LoadPackageFile(const std::filesystem::path& fileName, const TTypeRegistry& registry,
                        TPkgLoad mode, std::unique_ptr<TPkgMng>& package);

// The same from a package's bytes in memory.
TResult LoadPackageBytes(std::string_view bytes, const TTypeRegistry& registry, TPkgLoad mode,
                         std::unique_ptr<TPkgMng>& package);

// The package's bytes as a file holds them (every item must hold its data).
std::vector<uint8_t> PackageBytes(const TPkgMng& package, const TTypeRegistry& registry);

}  // namespace lumet
