// The registry object the configuration code works with: a root, a currently open key and
// typed reads and writes on it, over a RegistryStore.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_store.h"

namespace lumet {

constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

class TRegistry {
 public:
  // Over the program's store of `root`.
  explicit TRegistry(RegRoot root = RegRoot::CurrentUser, uint32_t access = KEY_ALL_ACCESS);
  explicit TRegistry(RegistryStore& store, uint32_t access = KEY_ALL_ACCESS);

  RegistryStore& Store() { return *FStore; }
  // Path of the open key below the root; empty while the root itself is open.
  const std::string& CurrentPath() const { return FCurrentPath; }
  bool HasOpenKey() const { return FOpen; }

  // A key starting with "\" is taken from the root, any other from the open key. With
  // canCreate a missing key is created (not when the access is read-only). False when the key
  // does not exist and is not created, or when its name is invalid.
  bool OpenKey(std::string_view key, bool canCreate);
  bool OpenKeyReadOnly(std::string_view key);
  void CloseKey();

  bool KeyExists(std::string_view key);
  bool ValueExists(std::string_view name);
  std::optional<RegType> GetDataType(std::string_view name);
  std::vector<std::string> GetKeyNames();
  std::vector<std::string> GetValueNames();

  // Reads raise ERegistryException for a missing value and ERegistryInvalidType for a value of
  // another type: String/ExpandString for strings, DWord for integers and booleans, Binary for
  // binary data.
  std::string ReadString(std::string_view name);
  int32_t ReadInteger(std::string_view name);
  bool ReadBool(std::string_view name);  // any non-zero value is true
  std::vector<uint8_t> ReadBinaryData(std::string_view name);
  // An 8-byte binary holding a little-endian IEEE-754 double; any other size is the wrong type.
  double ReadFloat(std::string_view name);

  void WriteString(std::string_view name, std::string_view value);
  void WriteExpandString(std::string_view name, std::string_view value);
  void WriteInteger(std::string_view name, int32_t value);
  void WriteBool(std::string_view name, bool value);  // 0 or 1
  void WriteBinaryData(std::string_view name, const std::vector<uint8_t>& data);
  void WriteFloat(std::string_view name, double value);
  bool DeleteValue(std::string_view name);

  // Between BeginUpdate and EndUpdate the writes are collected and EndUpdate stores them in
  // one write of the store, so a whole configuration lands at once (and a file store is
  // rewritten once, not once per value). Opening or closing a key ends the update too; writes
  // still pending when the object dies are dropped.
  void BeginUpdate();
  void EndUpdate();

 private:
  std::optional<std::string> Resolve(std::string_view key) const;
  RegValue Get(std::string_view name);
  void Put(std::string_view name, RegValue value);

  RegistryStore* FStore;
  uint32_t FAccess;
  bool FOpen = false;
  bool FReadOnly = false;
  std::string FCurrentPath;
  bool FUpdating = false;
  std::vector<std::pair<std::string, RegValue>> FPending;
};

// Typed reads that give `def` when the value does not exist. A value of another type is not
// "absent": it raises ERegistryInvalidType.
std::string RegReadString(TRegistry& reg, std::string_view name, const std::string& def);
bool RegReadBool(TRegistry& reg, std::string_view name, bool def);
double RegReadFloat(TRegistry& reg, std::string_view name, double def);
int32_t RegReadInteger(TRegistry& reg, std::string_view name, int32_t def);

}  // namespace lumet
