// The printer's update history: every package it installed, oldest first. The identity reply
// reports the Version of the newest entry as the printer's last update.
//
// Record of the history: 4-byte 0, then the list of TUpdateHistoryItem objects; an item's
// record: 4-byte 0, FileName (long string), Version (4 bytes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/collection.h"
#include "engine/streamable.h"
#include "platform/result.h"
#include "update/update_pkg.h"

namespace lumet {

class TTypeRegistry;

class TUpdateHistoryItem : public TStreamableObject {
  LUMET_CLASS(TUpdateHistoryItem)
 public:
  void Load(TObjectStream& stream) override;
  void Store(TObjectStream& stream) const override;

  std::string FFileName;
  uint32_t FVersion = 0;
};

class TUpdateHistoryMng : public TStreamableObject {
  LUMET_CLASS(TUpdateHistoryMng)
 public:
  void Load(TObjectStream& stream) override;
  void Store(TObjectStream& stream) const override;

  int Count() const { return FHistoryItems.Count(); }
  TUpdateHistoryItem* Item(int index) const { return FHistoryItems.At<TUpdateHistoryItem>(index); }
  // The newest entry, or nullptr when the history is empty.
  const TUpdateHistoryItem* GetLastItem() const;
  // Appends an entry as the newest.
  void Add(std::string fileName, uint32_t version);

  // Reads the history kept in a file. A missing file is an empty history (no message); a file
  // that cannot be read leaves the history empty and says so.
  TResult LoadFromFile(const std::filesystem::path& fileName, const TTypeRegistry& registry);
  // Writes it through a temporary file renamed into place.
  TResult SaveToFile(const std::filesystem::path& fileName, const TTypeRegistry& registry) const;

 private:
  TPkgList FHistoryItems{TUpdateHistoryItem::StaticClass()};
};

}  // namespace lumet
