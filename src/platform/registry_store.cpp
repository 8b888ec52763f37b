/*
 * Keeps registry keys as a tree in memory and, in the file backend, as a text file for each root.
 * The operations of RegistryStore pass a callback to Read or Modify, which each backend implements
 * with its own locking; the callback of Modify reports whether it changed the tree, and the file
 * is rewritten only if it did. The file backend caches the parsed tree and compares file stamps to
 * notice when it is out of date. ProgramRegistry hands out the store of a root, unless a
 * ScopedProgramRegistry has put another in its place.
 */
#include "platform/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/registry_text.h"
#include "platform/text.h"

namespace lumet {

// Every lookup, insert and delete in RegKey folds names through here, so the map keys agree
// whatever spelling a caller uses.
std::string RegFoldCase(std::string_view name) { return LowerCaseAscii(name); }

// ---------------------------------------------------------------------------------------------
// RegKey

RegKey::RegKey(const RegKey& other)
    : FName(other.FName), FValues(other.FValues), FValueIndex(other.FValueIndex) {
  // Subkeys are held by unique pointers, so each one is cloned, and its own subkeys with it
  // through this same constructor. The copy shares nothing with the original.
  for (const auto& [folded, sub] : other.FSubKeys) {
    FSubKeys.emplace(folded, std::make_unique<RegKey>(*sub));
  }
}

RegKey& RegKey::operator=(const RegKey& other) {
  if (this != &other) {
    // Copying first leaves this key untouched if the copy throws. It also allows assigning a key
    // from one of its own subkeys, which would otherwise be destroyed while still being read.
    RegKey copy(other);
    FName = std::move(copy.FName);
    FValues = std::move(copy.FValues);
    FValueIndex = std::move(copy.FValueIndex);
    FSubKeys = std::move(copy.FSubKeys);
  }
  return *this;
}

RegKey* RegKey::FindSubKey(std::string_view name) {
  auto it = FSubKeys.find(RegFoldCase(name));
  return it == FSubKeys.end() ? nullptr : it->second.get();
}

const RegKey* RegKey::FindSubKey(std::string_view name) const {
  auto it = FSubKeys.find(RegFoldCase(name));
  return it == FSubKeys.end() ? nullptr : it->second.get();
}

RegKey& RegKey::CreateSubKey(std::string_view name) {
  auto& slot = FSubKeys[RegFoldCase(name)];
  // An existing subkey is returned as it is and keeps the spelling it was created with.
  if (!slot) slot = std::make_unique<RegKey>(std::string(name));
  return *slot;
}

bool RegKey::DeleteSubKey(std::string_view name) { return FSubKeys.erase(RegFoldCase(name)) > 0; }

std::vector<const RegKey*> RegKey::SubKeys() const {
  std::vector<const RegKey*> out;
  out.reserve(FSubKeys.size());
  for (const auto& [folded, sub] : FSubKeys) out.push_back(sub.get());
  return out;
}

const RegValue* RegKey::FindValue(std::string_view name) const {
  auto it = FValueIndex.find(RegFoldCase(name));
  // The index holds positions in FValues, not pointers. The pointer returned here goes stale once
  // a value is added or deleted.
  return it == FValueIndex.end() ? nullptr : &FValues[it->second].second;
}

void RegKey::SetValue(std::string_view name, RegValue value) {
  // The position is that of the next free slot: with two values present a new one gets 2. If the
  // name is known, emplace changes nothing and the old position is used, so the value keeps its
  // place and its first spelling.
  auto [it, added] = FValueIndex.emplace(RegFoldCase(name), FValues.size());
  if (added) {
    FValues.emplace_back(std::string(name), std::move(value));
  } else {
    FValues[it->second].second = std::move(value);
  }
}

bool RegKey::DeleteValue(std::string_view name) {
  auto it = FValueIndex.find(RegFoldCase(name));
  if (it == FValueIndex.end()) return false;
  const size_t removed = it->second;
  FValues.erase(FValues.begin() + static_cast<std::ptrdiff_t>(removed));
  FValueIndex.erase(it);
  // Erasing moves the later values down by one, and their positions must follow. With A, B, C at
  // 0, 1, 2, deleting B leaves C at 1.
  for (auto& [folded, index] : FValueIndex) {
    if (index > removed) --index;
  }
  return true;
}

bool RegKey::operator==(const RegKey& other) const {
  // Values are compared as a sequence and names as spelled, so another order or another letter
  // case makes two keys unequal.
  if (FName != other.FName || FValues != other.FValues) return false;
  if (FSubKeys.size() != other.FSubKeys.size()) return false;
  // The sizes are equal by now, so b cannot run past its end while a is checked.
  for (auto a = FSubKeys.begin(), b = other.FSubKeys.begin(); a != FSubKeys.end(); ++a, ++b) {
    if (a->first != b->first || !(*a->second == *b->second)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Paths

bool IsValidRegKeyName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  // Taken as unsigned so that bytes from 0x80 up, as in UTF-8 names, do not turn negative where
  // char is signed and get refused as control characters.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == ']' || c == '\\') return false;
  }
  return true;
}

// Tells the root from a bad path: an empty path gives an empty list, an invalid one gives nullopt.
// A leading, trailing or doubled backslash makes an empty part and so fails. The depth is checked
// before a part is added, so exactly MAX_REG_KEY_DEPTH parts still pass.
std::optional<std::vector<std::string>> SplitRegPath(std::string_view path) {
  std::vector<std::string> parts;
  if (path.empty()) return parts;
  size_t pos = 0;
  while (true) {
    size_t end = path.find('\\', pos);
    std::string_view part = path.substr(pos, end == std::string_view::npos ? end : end - pos);
    if (!IsValidRegKeyName(part) || parts.size() == MAX_REG_KEY_DEPTH) return std::nullopt;
    parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return parts;
}

namespace {

// An invalid path and a missing key both give null; an empty path gives the root itself.
const RegKey* Walk(const RegKey& root, std::string_view path) {
  auto parts = SplitRegPath(path);
  if (!parts) return nullptr;
  const RegKey* key = &root;
  for (const auto& p : *parts) {
    key = key->FindSubKey(p);
    if (!key) return nullptr;
  }
  return key;
}

RegKey* Walk(RegKey& root, std::string_view path) {
  // Casting const away is allowed here because the tree was passed in as non-const.
  return const_cast<RegKey*>(Walk(static_cast<const RegKey&>(root), path));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// RegistryStore

bool RegistryStore::KeyExists(std::string_view path) {
  bool found = false;
  // The callback runs while the backend holds its lock, and that mutex is not recursive, so a
  // callback must not call the store again.
  Read([&](const RegKey& root) { found = Walk(root, path) != nullptr; });
  return found;
}

std::vector<std::string> RegistryStore::SubKeyNames(std::string_view path) {
  std::vector<std::string> names;
  Read([&](const RegKey& root) {
    if (const RegKey* key = Walk(root, path)) {
      // Names are copied out because the tree may change as soon as Read returns.
      for (const RegKey* sub : key->SubKeys()) names.push_back(sub->Name());
    }
  });
  return names;
}

std::vector<std::string> RegistryStore::ValueNames(std::string_view path) {
  std::vector<std::string> names;
  Read([&](const RegKey& root) {
    if (const RegKey* key = Walk(root, path)) {
      for (const auto& v : key->Values()) names.push_back(v.first);
    }
  });
  return names;
}

std::optional<RegValue> RegistryStore::GetValue(std::string_view path, std::string_view name) {
  std::optional<RegValue> value;
  Read([&](const RegKey& root) {
    if (const RegKey* key = Walk(root, path)) {
      if (const RegValue* v = key->FindValue(name)) value = *v;
    }
  });
  return value;
}

// Creates the missing keys along the path and also returns true when all were there already; only
// an invalid path gives false.
bool RegistryStore::CreateKey(std::string_view path) {
  auto parts = SplitRegPath(path);
  if (!parts) return false;
  Modify([&](RegKey& root) {
    RegKey* key = &root;
    bool created = false;
    for (const auto& p : *parts) {
      RegKey* next = key->FindSubKey(p);
      if (!next) {
        next = &key->CreateSubKey(p);
        created = true;
      }
      key = next;
    }
    return created;
  });
  return true;
}

void RegistryStore::SetValue(std::string_view path, std::string_view name, RegValue value) {
  Modify([&](RegKey& root) {
    RegKey* key = Walk(root, path);
    if (!key) throw ERegistryException("registry key \"" + std::string(path) + "\" does not exist");
    const RegValue* old = key->FindValue(name);
    // Storing an equal value counts as no change, which spares the file backend a rewrite.
    if (old && *old == value) return false;
    key->SetValue(name, std::move(value));
    return true;
  });
}

void RegistryStore::SetValues(std::string_view path,
                              std::vector<std::pair<std::string, RegValue>> values) {
  if (values.empty()) return;
  Modify([&](RegKey& root) {
    RegKey* key = Walk(root, path);
    if (!key) throw ERegistryException("registry key \"" + std::string(path) + "\" does not exist");
    bool changed = false;
    // Applied in order, so when a name occurs twice the later value wins. The whole batch costs
    // one Modify.
    for (auto& [name, value] : values) {
      const RegValue* old = key->FindValue(name);
      if (old && *old == value) continue;
      key->SetValue(name, value);
      changed = true;
    }
    return changed;
  });
}

bool RegistryStore::DeleteValue(std::string_view path, std::string_view name) {
  bool deleted = false;
  Modify([&](RegKey& root) {
    RegKey* key = Walk(root, path);
    deleted = key && key->DeleteValue(name);
    return deleted;
  });
  return deleted;
}

bool RegistryStore::DeleteKey(std::string_view path) {
  auto parts = SplitRegPath(path);
  // An empty list is the root, which has no parent to be deleted from.
  if (!parts || parts->empty()) return false;
  bool deleted = false;
  Modify([&](RegKey& root) {
    RegKey* parent = &root;
    // Stops one part short of the end: for A\B\C it reaches B, and C is then removed there with
    // everything below it.
    for (size_t i = 0; parent && i + 1 < parts->size(); ++i) parent = parent->FindSubKey((*parts)[i]);
    deleted = parent && parent->DeleteSubKey(parts->back());
    return deleted;
  });
  return deleted;
}

RegKey RegistryStore::Snapshot() {
  RegKey copy;
  Read([&](const RegKey& root) { copy = root; });
  return copy;
}

// ---------------------------------------------------------------------------------------------
// MemoryRegistryStore

void MemoryRegistryStore::Read(const std::function<void(const RegKey&)>& use) {
  std::lock_guard<std::mutex> guard(FLock);
  use(FRoot);
}

void MemoryRegistryStore::Modify(const std::function<bool(RegKey&)>& change) {
  std::lock_guard<std::mutex> guard(FLock);
  // Applied to a copy so that a change that throws halfway leaves the tree as it was, like the
  // file backend.
  RegKey work(FRoot);
  // When the callback reports no change, or throws, the copy is simply discarded.
  if (change(work)) FRoot = std::move(work);
}

// ---------------------------------------------------------------------------------------------
// FileRegistryStore

namespace {

std::string ErrnoText(const std::string& what, const std::filesystem::path& p) {
  return what + " " + p.string() + ": " + std::strerror(errno);
}

// Holds an exclusive lock on the lock file beside the registry file. flock() locks belong to
// the open file, so two stores of one process exclude each other as two processes do, and the
// lock goes away with a process that dies holding it.
class FileLock {
 public:
  // Locks a file of its own because a save replaces the registry file, and a lock on the replaced
  // file would no longer keep others out. The lock file stays on disk after release.
  explicit FileLock(const std::filesystem::path& p) {
    FFd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (FFd < 0) throw ERegistryException(ErrnoText("cannot open lock file", p));
    // A signal can interrupt the wait, so EINTR tries again.
    while (::flock(FFd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(FFd);
        throw ERegistryException(ErrnoText("cannot lock", p));
      }
    }
  }
  ~FileLock() {
    ::flock(FFd, LOCK_UN);
    ::close(FFd);
  }
  // A copy would close the same descriptor and end the lock while the other object still counts on
  // it.
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int FFd = -1;
};

}  // namespace

// Touches no file; loading waits for the first Read or Modify. The base class is built first, so
// RootName() is ready for FCache.
FileRegistryStore::FileRegistryStore(std::string rootName, std::filesystem::path file)
    : RegistryStore(std::move(rootName)), FFile(std::move(file)), FCache(RootName()) {}

// Identifies the file's present state by device, inode, size and times. A replaced file is a
// different inode, so a change shows even when the size stays the same. If stat fails, the default
// stamp is returned.
FileRegistryStore::Stamp FileRegistryStore::CurrentStamp() const {
  struct stat st {};
  Stamp s;
  if (::stat(FFile.c_str(), &st) != 0) return s;
  s.Exists = true;
  s.Dev = static_cast<uint64_t>(st.st_dev);
  s.Ino = static_cast<uint64_t>(st.st_ino);
  s.Size = static_cast<uint64_t>(st.st_size);
  s.MTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.CTimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

RegKey FileRegistryStore::LoadFile(Stamp& stamp) const {
  const int fd = ::open(FFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file counts as an empty registry, with the same default stamp CurrentStamp
    // gives it. Other errors throw, since Modify would otherwise save an empty tree over a file it
    // could not read.
    if (errno == ENOENT) {
      stamp = Stamp{};
      return RegKey(RootName());
    }
    throw ERegistryException(ErrnoText("cannot read", FFile));
  }
  std::string text;
  char buf[65536];
  while (true) {
    // One read may return less than the buffer holds, so the loop goes on until 0 marks the end of
    // the file.
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      throw ERegistryException(ErrnoText("cannot read", FFile));
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  // The stamp of what was read: taken from the open file, so a replacement that lands
  // meanwhile is seen as a change at the next read.
  struct stat st {};
  ::fstat(fd, &st);
  ::close(fd);
  stamp.Exists = true;
  stamp.Dev = static_cast<uint64_t>(st.st_dev);
  stamp.Ino = static_cast<uint64_t>(st.st_ino);
  stamp.Size = static_cast<uint64_t>(st.st_size);
  stamp.MTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.CTimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  try {
    return ParseRegText(text, RootName());
  } catch (const ERegistryException& e) {
    throw ERegistryException("registry file " + FFile.string() + ", " + e.what());
  }
}

void FileRegistryStore::WriteFile(const RegKey& root) {
  const TFileResult r = WriteFileAtomic(FFile, FormatRegText(root, RootName()),
                                        std::filesystem::perms::owner_read |
                                            std::filesystem::perms::owner_write);
  if (!r) throw ERegistryException(r.Message());
}

// Takes no file lock: saves replace the file atomically, so a reader meets either the old content
// or the new. The mutex protects the cache and its stamp between threads.
void FileRegistryStore::Read(const std::function<void(const RegKey&)>& use) {
  std::lock_guard<std::mutex> guard(FLock);
  const Stamp now = CurrentStamp();
  if (!FLoaded || !(now == FStamp)) {
    Stamp loaded;
    // If loading throws, FStamp and FLoaded keep their earlier values, so the next Read tries
    // again.
    FCache = LoadFile(loaded);
    FStamp = loaded;
    FLoaded = true;
  }
  use(FCache);
}

void FileRegistryStore::Modify(const std::function<bool(RegKey&)>& change) {
  std::lock_guard<std::mutex> guard(FLock);
  std::error_code ec;
  const std::filesystem::path dir = FFile.parent_path();
  // Only a folder created here is narrowed to its owner; an existing one keeps its permissions.
  if (!dir.empty() && !std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) throw ERegistryException("cannot create " + dir.string() + ": " + ec.message());
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
  }
  std::filesystem::path lockPath = FFile;
  // Plain concatenation, since /= would name a file inside the registry file: x.reg becomes
  // x.reg.lock.
  lockPath += ".lock";
  // Held from the load through the save, so that of two processes changing the registry the second
  // starts from the first one's result.
  FileLock lock(lockPath);
  // Always the tree on disk, never the cache: another process may have written since.
  Stamp loaded;
  RegKey work = LoadFile(loaded);
  // A callback that returns false must leave the tree as it was, because that tree becomes the
  // cache without being written.
  if (!change(work)) {
    FCache = std::move(work);
    FStamp = loaded;
    FLoaded = true;
    return;
  }
  // If the save throws, the cache and its stamp stay as they were before the call.
  WriteFile(work);
  FCache = std::move(work);
  // The save made a new file, so the stamp from the load no longer fits. Taking it under the file
  // lock keeps another Modify from slipping in between.
  FStamp = CurrentStamp();
  FLoaded = true;
}

// ---------------------------------------------------------------------------------------------
// Program-wide roots

std::string RegRootName(RegRoot root) {
  return root == RegRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// The first variable that is set and not empty decides: with only HOME=/home/u the result is
// /home/u/.config/lumet/registry. With none of them it is a path relative to the current
// directory.
std::filesystem::path RegistryDir() {
  if (const char* dir = std::getenv("LUMET_REGISTRY_DIR"); dir && *dir) return dir;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    return std::filesystem::path(xdg) / "lumet" / "registry";
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".config" / "lumet" / "registry";
  }
  return std::filesystem::path(".lumet") / "registry";
}

namespace {

// Files owns its stores, which are made on demand and kept; Override only borrows. Lock guards
// both arrays.
struct ProgramRoots {
  std::mutex Lock;
  std::unique_ptr<RegistryStore> Files[2];
  RegistryStore* Override[2] = {nullptr, nullptr};
};

ProgramRoots& Roots() {
  // Built on first use, so it also works when called while other static objects are being set up.
  static ProgramRoots roots;
  return roots;
}

size_t Index(RegRoot root) { return root == RegRoot::LocalMachine ? 1 : 0; }

}  // namespace

RegistryStore& ProgramRegistry(RegRoot root) {
  ProgramRoots& r = Roots();
  std::lock_guard<std::mutex> guard(r.Lock);
  const size_t i = Index(root);
  // The reference outlives the lock, and a TRegistry keeps it. One made before an override goes on
  // using the earlier store, and one made during it must not outlive the overriding store.
  if (r.Override[i]) return *r.Override[i];
  if (!r.Files[i]) {
    const std::string name = RegRootName(root);
    // The folder is worked out once for each root, so changing the environment later does not move
    // a store already made.
    r.Files[i] = std::make_unique<FileRegistryStore>(name, RegistryDir() / (name + ".reg"));
  }
  return *r.Files[i];
}

ScopedProgramRegistry::ScopedProgramRegistry(RegRoot root, RegistryStore& store) : FRoot(root) {
  ProgramRoots& r = Roots();
  std::lock_guard<std::mutex> guard(r.Lock);
  // Remembering the earlier override lets scopes nest. They must end in reverse order, or a
  // destructor would put back a store whose scope is already over.
  FPrevious = r.Override[Index(root)];
  r.Override[Index(root)] = &store;
}

ScopedProgramRegistry::~ScopedProgramRegistry() {
  ProgramRoots& r = Roots();
  std::lock_guard<std::mutex> guard(r.Lock);
  r.Override[Index(FRoot)] = FPrevious;
}

}  // namespace lumet
