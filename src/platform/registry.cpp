/*
 * Gives typed access to one open key of a RegistryStore. Opening a key resolves its path, checks
 * or creates it in the store and remembers only the path text, so each later read or write looks
 * the key up again. Typed reads go through Get; typed writes go through Put, which refuses a
 * read-only key and either stores at once or queues the value until EndUpdate. The store is
 * borrowed and must outlive the object.
 */
#include "platform/registry.h"

#include <cstring>

namespace lumet {

TRegistry::TRegistry(RegRoot root, uint32_t access)
    : FStore(&ProgramRegistry(root)), FAccess(access) {}

TRegistry::TRegistry(RegistryStore& store, uint32_t access) : FStore(&store), FAccess(access) {}

// Yields a path from the root without a backslash at either end, or nothing when a part of it is
// invalid. With A\B open, "C\" gives A\B\C and "\C" gives C. An empty key means the open key, and
// a lone backslash means the root.
std::optional<std::string> TRegistry::Resolve(std::string_view key) const {
  std::string path;
  if (!key.empty() && key.front() == '\\') {
    key.remove_prefix(1);
  } else {
    path = FCurrentPath;
  }
  if (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  if (!key.empty()) {
    if (!path.empty()) path += '\\';
    path += key;
  }
  if (!SplitRegPath(path)) return std::nullopt;
  return path;
}

bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
  // Queued writes belong to the key open until now, so they are stored before FCurrentPath can
  // change, even if this open then fails.
  EndUpdate();
  auto path = Resolve(key);
  if (!path) return false;
  const bool writable = (FAccess & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0;
  if (!FStore->KeyExists(*path)) {
    if (!canCreate || !writable || !FStore->CreateKey(*path)) return false;
  }
  // The state changes only once the key is known to exist, so a failed open leaves the earlier key
  // open.
  FCurrentPath = *path;
  FOpen = true;
  FReadOnly = !writable;
  return true;
}

bool TRegistry::OpenKeyReadOnly(std::string_view key) {
  EndUpdate();
  auto path = Resolve(key);
  if (!path || !FStore->KeyExists(*path)) return false;
  FCurrentPath = *path;
  FOpen = true;
  FReadOnly = true;
  return true;
}

void TRegistry::CloseKey() {
  EndUpdate();
  FOpen = false;
  FReadOnly = false;
  FCurrentPath.clear();
}

bool TRegistry::KeyExists(std::string_view key) {
  auto path = Resolve(key);
  return path && FStore->KeyExists(*path);
}

bool TRegistry::ValueExists(std::string_view name) {
  return FStore->GetValue(FCurrentPath, name).has_value();
}

std::optional<RegType> TRegistry::GetDataType(std::string_view name) {
  auto v = FStore->GetValue(FCurrentPath, name);
  if (!v) return std::nullopt;
  return v->Type;
}

std::vector<std::string> TRegistry::GetKeyNames() { return FStore->SubKeyNames(FCurrentPath); }

std::vector<std::string> TRegistry::GetValueNames() { return FStore->ValueNames(FCurrentPath); }

RegValue TRegistry::Get(std::string_view name) {
  auto v = FStore->GetValue(FCurrentPath, name);
  if (!v) throw ERegistryException("registry value \"" + std::string(name) + "\" does not exist");
  return std::move(*v);
}

namespace {

[[noreturn]] void InvalidType(std::string_view name) {
  throw ERegistryInvalidType("Invalid registry data type: \"" + std::string(name) + "\"");
}

}  // namespace

std::string TRegistry::ReadString(std::string_view name) {
  RegValue v = Get(name);
  if (v.Type != RegType::String && v.Type != RegType::ExpandString) InvalidType(name);
  return std::move(v.Text);
}

int32_t TRegistry::ReadInteger(std::string_view name) {
  RegValue v = Get(name);
  if (v.Type != RegType::DWord) InvalidType(name);
  // The bits are kept and only the sign is read anew: a stored 0xFFFFFFFF comes back as -1, the
  // reverse of the cast in WriteInteger.
  return static_cast<int32_t>(v.Number);
}

bool TRegistry::ReadBool(std::string_view name) { return ReadInteger(name) != 0; }

std::vector<uint8_t> TRegistry::ReadBinaryData(std::string_view name) {
  RegValue v = Get(name);
  if (v.Type != RegType::Binary) InvalidType(name);
  return std::move(v.Bytes);
}

double TRegistry::ReadFloat(std::string_view name) {
  RegValue v = Get(name);
  if (v.Type != RegType::Binary || v.Bytes.size() != 8) InvalidType(name);
  uint64_t bits = 0;
  // Starts at byte 7, the most significant, so the result does not depend on the machine's byte
  // order. For 1.0 the bytes are six zeros, F0 and 3F, which build 0x3FF0000000000000.
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | v.Bytes[static_cast<size_t>(i)];
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

void TRegistry::Put(std::string_view name, RegValue value) {
  if (FReadOnly) {
    throw ERegistryException("registry key \"" + FCurrentPath + "\" is open read-only");
  }
  if (FUpdating) {
    // Reads go straight to the store and do not see a queued value. A key that has vanished
    // meanwhile is noticed only when EndUpdate stores the batch.
    FPending.emplace_back(std::string(name), std::move(value));
  } else {
    FStore->SetValue(FCurrentPath, name, std::move(value));
  }
}

void TRegistry::BeginUpdate() { FUpdating = true; }

void TRegistry::EndUpdate() {
  FUpdating = false;
  if (FPending.empty()) return;
  // The queue is emptied before the store is called, so if SetValues throws, the batch is dropped
  // and a later OpenKey or CloseKey does not send it again.
  auto pending = std::move(FPending);
  FPending.clear();
  FStore->SetValues(FCurrentPath, std::move(pending));
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
  Put(name, RegValue::String(std::string(value)));
}

void TRegistry::WriteExpandString(std::string_view name, std::string_view value) {
  Put(name, RegValue::ExpandString(std::string(value)));
}

void TRegistry::WriteInteger(std::string_view name, int32_t value) {
  Put(name, RegValue::DWord(static_cast<uint32_t>(value)));
}

void TRegistry::WriteBool(std::string_view name, bool value) { WriteInteger(name, value ? 1 : 0); }

void TRegistry::WriteBinaryData(std::string_view name, const std::vector<uint8_t>& data) {
  Put(name, RegValue::Binary(data));
}

void TRegistry::WriteFloat(std::string_view name, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  std::vector<uint8_t> bytes(8);
  for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  Put(name, RegValue::Binary(std::move(bytes)));
}

bool TRegistry::DeleteValue(std::string_view name) {
  if (FReadOnly) {
    throw ERegistryException("registry key \"" + FCurrentPath + "\" is open read-only");
  }
  return FStore->DeleteValue(FCurrentPath, name);
}

std::string RegReadString(TRegistry& reg, std::string_view name, const std::string& def) {
  return reg.ValueExists(name) ? reg.ReadString(name) : def;
}

bool RegReadBool(TRegistry& reg, std::string_view name, bool def) {
  return reg.ValueExists(name) ? reg.ReadBool(name) : def;
}

double RegReadFloat(TRegistry& reg, std::string_view name, double def) {
  return reg.ValueExists(name) ? reg.ReadFloat(name) : def;
}

int32_t RegReadInteger(TRegistry& reg, std::string_view name, int32_t def) {
  return reg.ValueExists(name) ? reg.ReadInteger(name) : def;
}

}  // namespace lumet
