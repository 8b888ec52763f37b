// The object stream: little-endian numbers, long strings and whole object trees written as
// type code + record, over memory or a file.
//
// Reading is bounded by the bytes the stream holds: every read that cannot be satisfied in
// full throws EObjectStream (OSE_READ_SHORT), so a file cut short fails its load instead of
// being read as if the missing bytes were there. Objects are nested at most MAXOBJECTNESTING
// deep. Objects returned by Get belong to the caller; on any failure nothing is returned and
// everything read so far is freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/stream_errors.h"
#include "engine/streamable.h"
#include "engine/type_registry.h"

namespace lumet {

// Open modes of InitFileStream and the numbers that stand for them.
enum TFileMode : uint16_t {
  fmOpenRead = 0x0000,       // existing file, reading
  fmOpenWrite = 0x0001,      // existing file, writing, not truncated
  fmOpenReadWrite = 0x0002,  // existing file, both
  fmCreate = 0xFF00,         // create or truncate, reading and writing
};

constexpr int MAXOBJECTNESTING = 64;
constexpr size_t MAXSTRLONG = 65535;

class TByteStream;  // the underlying byte stream (memory or file), private to the stream

class TObjectStream : public TExtendedObject {
  LUMET_CLASS(TObjectStream)
 public:
  // Create: over a new empty in-memory stream.
  explicit TObjectStream(const TTypeRegistry& registry);
  // Over an in-memory copy of the given bytes, positioned at 0.
  TObjectStream(const void* data, size_t size,
                const TTypeRegistry& registry);
  explicit TObjectStream(std::string_view bytes,
                         const TTypeRegistry& registry);
  explicit TObjectStream(std::vector<uint8_t> bytes,
                         const TTypeRegistry& registry);
  // Over a file (InitFileStream).
  TObjectStream(const std::filesystem::path& fileName, uint16_t mode,
                const TTypeRegistry& registry);
  ~TObjectStream() override;
  TObjectStream(const TObjectStream&) = delete;
  TObjectStream& operator=(const TObjectStream&) = delete;

  // Replaces the underlying stream by the file, opened with `mode` (TFileMode). The whole
  // path is used. Throws EObjectStream (OSE_OPEN_FAILED) when the file cannot be opened.
  void InitFileStream(const std::filesystem::path& fileName, uint16_t mode);

  // One object with its type code. Put throws for an empty registry or an unregistered class.
  void Put(const TStreamableObject& object);
  // Reads one object that must be of class `expected` or one of its descendants; anything
  // else fails without constructing it.
  std::unique_ptr<TStreamableObject> Get(const TClassInfo& expected);
  template <class T>
  std::unique_ptr<T> Get() {
    return std::unique_ptr<T>(static_cast<T*>(Get(T::StaticClass()).release()));
  }

  // Raw bytes. Read throws on a short read; ReadSome returns how many bytes it got.
  void Read(void* buffer, size_t count);
  size_t ReadSome(void* buffer, size_t count);
  void Write(const void* buffer, size_t count);
  // `count` bytes, refused (OSE_READ_SHORT) before anything is allocated when the stream
  // holds fewer: for records that carry their own lengths.
  std::vector<uint8_t> ReadBytes(size_t count);
  // Throws OSE_READ_SHORT unless at least `count` bytes remain; lets a reader refuse a claimed
  // length or item count before it reserves memory for it.
  void CheckAvailable(uint64_t count) const;

  // Numbers, little-endian. A boolean is one byte, true when non-zero.
  uint8_t ReadByte();
  bool ReadBool();
  uint16_t ReadWord();
  int16_t ReadSmallInt();
  uint32_t ReadDWord();
  int32_t ReadLongInt();
  uint64_t ReadQWord();
  int64_t ReadInt64();
  float ReadSingle();
  double ReadDouble();
  void WriteByte(uint8_t v);
  void WriteBool(bool v);  // 1 or 0
  void WriteWord(uint16_t v);
  void WriteSmallInt(int16_t v);
  void WriteDWord(uint32_t v);
  void WriteLongInt(int32_t v);
  void WriteQWord(uint64_t v);
  void WriteInt64(int64_t v);
  void WriteSingle(float v);
  void WriteDouble(double v);

  // Long string: 16-bit length, then the bytes. Writing more than 65535 bytes throws
  // (OSE_STRING_TOO_LONG) rather than writing a length that does not match.
  std::string ReadStrLong();
  void WriteStrLong(std::string_view s);

  int64_t GetPosition() const;
  // Any position >= 0; writing past the end fills the gap with zeros.
  void SetPosition(int64_t position);
  int64_t GetSize() const;
  int64_t Remaining() const;  // bytes from the position to the end, 0 when past it

  // Flush pushes buffered file data to the system; Truncate cuts the stream at the position.
  virtual void Flush();
  virtual void Truncate();
  // Flushes and closes a file stream, reporting a failed write (the destructor cannot);
  // afterwards the object stream is an empty memory stream.
  void Close();

  bool IsMemory() const;
  // The bytes of a memory stream (OSE_NOT_MEMORY for a file stream).
  const std::vector<uint8_t>& Bytes() const;
  std::string Data() const { return std::string(Bytes().begin(), Bytes().end()); }
  // Writes every byte of a memory stream to `path` through a temporary file renamed into
  // place, so a failed save never leaves a half-written file behind.
  void SaveToFile(const std::filesystem::path& path) const;

  const TTypeRegistry& Registry() const { return *FRegistry; }

  // Frees the underlying stream, which closes a file; leaves an empty memory stream.
  void ClearData() override;

 private:
  const TTypeRegistry* FRegistry;
  std::unique_ptr<TByteStream> FStream;
  int FDepth = 0;
};

// A deep copy through an in-memory stream (type code and record, read back).
std::unique_ptr<TStreamableObject> CloneObject(const TStreamableObject& object,
                                               const TTypeRegistry& registry);
template <class T>
std::unique_ptr<T> CloneObjectAs(const T& object,
                                 const TTypeRegistry& registry) {
  TObjectStream s(registry);
  s.Put(object);
  s.SetPosition(0);
  return s.Get<T>();
}

// Writes bytes to `path` through a temporary file in the same folder renamed into place.
// Throws EObjectStream (OSE_WRITE_FAILED / OSE_OPEN_FAILED).
void WriteFileAtomically(const std::filesystem::path& path, const void* data, size_t size);

}  // namespace lumet
