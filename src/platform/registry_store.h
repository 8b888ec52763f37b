// Our stand-in for the system registry: keys holding subkeys and typed values, one tree per
// root (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE). Names are case-insensitive and keep the case
// they were created with; subkeys list in case-insensitive order, values in creation order.
//
// Two backends: MemoryRegistryStore for tests and FileRegistryStore, one text file per root in
// .reg syntax. The converter and korvel share the machine-wide root, so every write of the file
// happens under a lock file on a freshly re-read tree and lands by renaming a temporary file, and
// every read first reloads the file when another process replaced it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumet {

class ERegistryException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value exists with another type than the reader asked for.
class ERegistryInvalidType : public ERegistryException {
 public:
  using ERegistryException::ERegistryException;
};

enum class RegType { String, ExpandString, DWord, Binary };

struct RegValue {
  RegType Type = RegType::String;
  std::string Text;            // String, ExpandString: the bytes as stored (UTF-8)
  uint32_t Number = 0;         // DWord
  std::vector<uint8_t> Bytes;  // Binary

  static RegValue String(std::string s) { return {RegType::String, std::move(s), 0, {}}; }
  static RegValue ExpandString(std::string s) {
    return {RegType::ExpandString, std::move(s), 0, {}};
  }
  static RegValue DWord(uint32_t v) { return {RegType::DWord, {}, v, {}}; }
  static RegValue Binary(std::vector<uint8_t> b) { return {RegType::Binary, {}, 0, std::move(b)}; }

  bool operator==(const RegValue&) const = default;
};

// ASCII case folding, the comparison used for every key and value name.
std::string RegFoldCase(std::string_view name);

// One key of a tree.
class RegKey {
 public:
  explicit RegKey(std::string name = {}) : FName(std::move(name)) {}
  RegKey(const RegKey& other);
  RegKey& operator=(const RegKey& other);

  const std::string& Name() const { return FName; }

  RegKey* FindSubKey(std::string_view name);
  const RegKey* FindSubKey(std::string_view name) const;
  // The existing subkey of that name (whatever its case), or a new one.
  RegKey& CreateSubKey(std::string_view name);
  bool DeleteSubKey(std::string_view name);
  // Subkeys in case-insensitive order.
  std::vector<const RegKey*> SubKeys() const;

  const RegValue* FindValue(std::string_view name) const;
  // Replaces the data of an existing value (keeping its name's case) or appends a new value.
  void SetValue(std::string_view name, RegValue value);
  bool DeleteValue(std::string_view name);
  // Values in creation order.
  const std::vector<std::pair<std::string, RegValue>>& Values() const { return FValues; }

  bool operator==(const RegKey& other) const;

 private:
  std::string FName;
  std::vector<std::pair<std::string, RegValue>> FValues;
  std::map<std::string, size_t> FValueIndex;                // folded name -> FValues index
  std::map<std::string, std::unique_ptr<RegKey>> FSubKeys;  // by folded name
};

// Key paths are relative to the root, components separated by "\". A component is 1 to 255
// bytes without control characters and without "]" (it would end a key line of the file). A
// path has at most MAX_REG_KEY_DEPTH components, which also bounds the recursion over a tree
// read from a file.
constexpr size_t MAX_REG_KEY_DEPTH = 512;
bool IsValidRegKeyName(std::string_view name);
// Splits a path into its components; nullopt when a component is not a valid key name or the
// path is too deep. The empty path is the root and gives no components.
std::optional<std::vector<std::string>> SplitRegPath(std::string_view path);

// One root's tree behind a storage backend. Reads and writes are whole operations; a write is
// applied to the current stored tree, so writers in other processes lose nothing.
class RegistryStore {
 public:
  explicit RegistryStore(std::string rootName) : FRootName(std::move(rootName)) {}
  virtual ~RegistryStore() = default;
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  // "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE": the name the file's key lines start with.
  const std::string& RootName() const { return FRootName; }

  bool KeyExists(std::string_view path);
  // Names of the subkeys, case-insensitive order; empty when the key does not exist.
  std::vector<std::string> SubKeyNames(std::string_view path);
  std::vector<std::string> ValueNames(std::string_view path);
  std::optional<RegValue> GetValue(std::string_view path, std::string_view name);

  // Creates the key and its missing parents. False when the path holds an invalid name.
  bool CreateKey(std::string_view path);
  // The key must exist (ERegistryException otherwise).
  void SetValue(std::string_view path, std::string_view name, RegValue value);
  // Several values of one key in one write, in order: other processes see all or none.
  void SetValues(std::string_view path, std::vector<std::pair<std::string, RegValue>> values);
  bool DeleteValue(std::string_view path, std::string_view name);
  // Deletes a key with everything below it; the root cannot be deleted.
  bool DeleteKey(std::string_view path);

  // A copy of the whole current tree.
  RegKey Snapshot();

 protected:
  // Calls `use` with the current tree (a file backend reloads it first when it changed).
  virtual void Read(const std::function<void(const RegKey&)>& use) = 0;
  // Applies `change` to the current stored tree and stores the result when it returns true.
  virtual void Modify(const std::function<bool(RegKey&)>& change) = 0;

 private:
  std::string FRootName;
};

class MemoryRegistryStore final : public RegistryStore {
 public:
  explicit MemoryRegistryStore(std::string rootName = "HKEY_CURRENT_USER")
      : RegistryStore(std::move(rootName)), FRoot(RootName()) {}

 protected:
  void Read(const std::function<void(const RegKey&)>& use) override;
  void Modify(const std::function<bool(RegKey&)>& change) override;

 private:
  std::mutex FLock;
  RegKey FRoot;
};

// The tree of one root in `file`; a missing file is an empty tree. A file that does not parse
// makes every operation fail with its line number instead of being overwritten.
class FileRegistryStore final : public RegistryStore {
 public:
  FileRegistryStore(std::string rootName, std::filesystem::path file);

  const std::filesystem::path& FilePath() const { return FFile; }

 protected:
  void Read(const std::function<void(const RegKey&)>& use) override;
  void Modify(const std::function<bool(RegKey&)>& change) override;

 private:
  struct Stamp {
    bool Exists = false;
    uint64_t Dev = 0, Ino = 0, Size = 0;
    int64_t MTimeNs = 0, CTimeNs = 0;
    bool operator==(const Stamp&) const = default;
  };
  Stamp CurrentStamp() const;
  RegKey LoadFile(Stamp& stamp) const;
  void WriteFile(const RegKey& root);

  std::filesystem::path FFile;
  std::mutex FLock;
  bool FLoaded = false;
  Stamp FStamp;
  RegKey FCache;
};

// The two roots the system uses.
enum class RegRoot { CurrentUser, LocalMachine };
std::string RegRootName(RegRoot root);

// Folder of the registry files: $LUMET_REGISTRY_DIR when set, else the user's configuration
// folder ($XDG_CONFIG_HOME or ~/.config) + "lumet/registry".
std::filesystem::path RegistryDir();

// The store of a root for the whole program: a FileRegistryStore in RegistryDir() unless a
// ScopedProgramRegistry points it elsewhere (tests).
RegistryStore& ProgramRegistry(RegRoot root);

class ScopedProgramRegistry {
 public:
  ScopedProgramRegistry(RegRoot root, RegistryStore& store);
  ~ScopedProgramRegistry();
  ScopedProgramRegistry(const ScopedProgramRegistry&) = delete;
  ScopedProgramRegistry& operator=(const ScopedProgramRegistry&) = delete;

 private:
  RegRoot FRoot;
  RegistryStore* FPrevious;
};

}  // namespace lumet
