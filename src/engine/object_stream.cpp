/*
 * Turns objects and plain values into a little-endian byte sequence and back, over either a memory
 * buffer or a C file. Put writes a registered class code and lets the object store its fields; Get
 * reads the code, creates the object through the registry's factory and lets it load them. Typed
 * reads and writes pass through Read and Write to the current byte stream, which holds the one
 * position both share. Failures raised here are thrown as EObjectStream with a code, and a throw
 * does not rewind what was already read or written.
 */
#include "engine/object_stream.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include "platform/atomic_file.h"

namespace lumet {

namespace {

[[noreturn]] void Fail(const std::string& message, int32_t code) {
  throw EObjectStream(message, code);
}

}  // namespace

// The byte stream under an object stream. Reads return what they got; writes either write
// everything or throw.
class TByteStream {
 public:
  virtual ~TByteStream() = default;
  virtual size_t Read(void* buffer, size_t count) = 0;
  virtual void Write(const void* buffer, size_t count) = 0;
  virtual int64_t Position() const = 0;
  virtual void Seek(int64_t position) = 0;
  virtual int64_t Size() const = 0;
  virtual void Flush() {}
  virtual void Truncate() = 0;
  virtual void Close() {}
  // A non-null result is also how TObjectStream tells a memory stream from a file stream.
  virtual const std::vector<uint8_t>* Memory() const { return nullptr; }
};

namespace {

class TMemoryByteStream final : public TByteStream {
 public:
  TMemoryByteStream() = default;
  explicit TMemoryByteStream(std::vector<uint8_t> data) : FData(std::move(data)) {}

  // A position at or past the end yields 0 bytes; Seek accepts such positions without a check.
  size_t Read(void* buffer, size_t count) override {
    if (FPos >= static_cast<int64_t>(FData.size())) return 0;
    const size_t avail = FData.size() - static_cast<size_t>(FPos);
    const size_t n = count < avail ? count : avail;
    if (n > 0) std::memcpy(buffer, FData.data() + FPos, n);
    FPos += static_cast<int64_t>(n);
    return n;
  }

  // Overwrites in place and grows the buffer as needed. After a seek past the end the gap is
  // filled with zeros: with 4 bytes held and position 10, writing 2 bytes resizes to 12 and bytes
  // 4 to 9 become zero.
  void Write(const void* buffer, size_t count) override {
    if (count == 0) return;
    const size_t pos = static_cast<size_t>(FPos);
    if (count > FData.max_size() - pos) Fail("Stream write error: stream too large", OSE_WRITE_FAILED);
    if (pos + count > FData.size()) FData.resize(pos + count);
    std::memcpy(FData.data() + pos, buffer, count);
    FPos += static_cast<int64_t>(count);
  }

  int64_t Position() const override { return FPos; }
  void Seek(int64_t position) override { FPos = position; }
  int64_t Size() const override { return static_cast<int64_t>(FData.size()); }
  // Can shorten the buffer but not extend it: a position past the end leaves the size alone.
  void Truncate() override {
    if (FPos < static_cast<int64_t>(FData.size())) FData.resize(static_cast<size_t>(FPos));
  }
  const std::vector<uint8_t>* Memory() const override { return &FData; }

 private:
  std::vector<uint8_t> FData;
  int64_t FPos = 0;
};

class TFileByteStream final : public TByteStream {
 public:
  TFileByteStream(const std::filesystem::path& path, uint16_t mode) : FPath(path) {
    const char* how;
    // Create is tested first, on the high byte, and empties an existing file. Otherwise the low
    // two bits choose between read-only and read-write, and both of those need the file to exist.
    if ((mode & 0xFF00) == fmCreate) {
      how = "w+b";
    } else if ((mode & 0x0003) == fmOpenRead) {
      how = "rb";
    } else {
      how = "r+b";
    }
    FFile = std::fopen(path.string().c_str(), how);
    if (FFile == nullptr) {
      Fail(std::string((mode & 0xFF00) == fmCreate ? "Cannot create file \"" : "Cannot open file \"") +
               path.string() + "\"",
           OSE_OPEN_FAILED);
    }
  }
  // Reports nothing if the final flush fails; a caller that must know whether buffered bytes were
  // written has to use Close.
  ~TFileByteStream() override {
    if (FFile != nullptr) std::fclose(FFile);
  }

  size_t Read(void* buffer, size_t count) override {
    Switch(kRead);
    const size_t n = std::fread(buffer, 1, count, FFile);
    FPos += static_cast<int64_t>(n);
    return n;
  }

  void Write(const void* buffer, size_t count) override {
    Switch(kWrite);
    const size_t n = std::fwrite(buffer, 1, count, FFile);
    // Advanced by what was really written, before the check, so FPos also accounts for a partial
    // write when this throws.
    FPos += static_cast<int64_t>(n);
    if (n != count) Fail("Stream write error: \"" + FPath.string() + "\"", OSE_WRITE_FAILED);
  }

  int64_t Position() const override { return FPos; }

  void Seek(int64_t position) override {
    // fseek takes a long, which is 32 bits on some platforms; there a position above 2147483647 is
    // refused here instead of being cut down by the cast.
    if (position > std::numeric_limits<long>::max() ||
        std::fseek(FFile, static_cast<long>(position), SEEK_SET) != 0) {
      Fail("Cannot set position " + std::to_string(position) + " in \"" + FPath.string() + "\"",
           OSE_BAD_POSITION);
    }
    FPos = position;
    // A positioning call has just been made, so either a read or a write may follow directly.
    FLast = kNone;
  }

  // Measures by moving to the end and back, so FPos still holds for the caller. A failed ftell
  // counts as size 0, which makes Remaining 0 as well.
  int64_t Size() const override {
    // fseek also ends a pending write, so the size includes it.
    std::fseek(FFile, 0, SEEK_END);
    const long end = std::ftell(FFile);
    std::fseek(FFile, static_cast<long>(FPos), SEEK_SET);
    FLast = kNone;
    return end < 0 ? 0 : static_cast<int64_t>(end);
  }

  void Flush() override {
    if (std::fflush(FFile) != 0) Fail("Stream write error: \"" + FPath.string() + "\"", OSE_WRITE_FAILED);
  }

  void Truncate() override {
    // The file is cut through its path, not through FFile, so buffered bytes have to reach it
    // first. The closing Seek puts the C stream back at FPos.
    Flush();
    std::error_code ec;
    if (FPos < Size()) std::filesystem::resize_file(FPath, static_cast<uintmax_t>(FPos), ec);
    if (ec) Fail("Cannot truncate \"" + FPath.string() + "\"", OSE_WRITE_FAILED);
    Seek(FPos);
  }

  void Close() override {
    // Both calls run before either result is looked at, so the handle is released even when the
    // flush fails. Clearing FFile keeps the destructor from closing it again.
    const bool flushed = std::fflush(FFile) == 0;
    const bool closed = std::fclose(FFile) == 0;
    FFile = nullptr;
    if (!flushed || !closed) Fail("Stream write error: \"" + FPath.string() + "\"", OSE_WRITE_FAILED);
  }

 private:
  enum TLastOp { kNone, kRead, kWrite };
  // C streams need a positioning call between a read and a write.
  void Switch(TLastOp op) {
    // The target is the position the stream already has; the seek is made just to permit the
    // change of direction.
    if (FLast != kNone && FLast != op) std::fseek(FFile, static_cast<long>(FPos), SEEK_SET);
    FLast = op;
  }

  std::filesystem::path FPath;
  std::FILE* FFile = nullptr;
  int64_t FPos = 0;
  // Mutable because Size is const yet repositions the C stream.
  mutable TLastOp FLast = kNone;
};

// Keeps the nesting depth right whichever way a Get leaves.
class TDepthGuard {
 public:
  explicit TDepthGuard(int& depth) : FDepth(depth) { ++FDepth; }
  ~TDepthGuard() { --FDepth; }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;

 private:
  int& FDepth;
};

// Builds the value from the last byte down, so the result does not depend on the host's byte
// order: bytes 34 12 (hex) give 0x12, then 0x1234. The work is done in the unsigned type and cast
// at the end, so FF FF read as int16_t gives -1.
template <class T>
T ReadLE(TObjectStream& s) {
  uint8_t b[sizeof(T)];
  s.Read(b, sizeof(T));
  std::make_unsigned_t<T> v = 0;
  for (size_t i = sizeof(T); i-- > 0;) v = static_cast<std::make_unsigned_t<T>>((v << 8) | b[i]);
  return static_cast<T>(v);
}

// The mirror of ReadLE, lowest byte first: int16_t -2 becomes 0xFFFE and is written as FE FF.
template <class T>
void WriteLE(TObjectStream& s, T value) {
  auto v = static_cast<std::make_unsigned_t<T>>(value);
  uint8_t b[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) {
    b[i] = static_cast<uint8_t>(v & 0xFF);
    v = static_cast<std::make_unsigned_t<T>>(v >> 8);
  }
  s.Write(b, sizeof(T));
}

}  // namespace

LUMET_DEFINE_CLASS(TObjectStream, TExtendedObject, 0)

TObjectStream::TObjectStream(const TTypeRegistry& registry)
    : FRegistry(&registry), FStream(std::make_unique<TMemoryByteStream>()) {}

// Copies the bytes, so the caller's buffer may go afterwards. With size 0 the pointer is not used
// and may be null.
TObjectStream::TObjectStream(const void* data, size_t size, const TTypeRegistry& registry)
    : FRegistry(&registry) {
  const auto* p = static_cast<const uint8_t*>(data);
  FStream = std::make_unique<TMemoryByteStream>(
      size ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>());
}

TObjectStream::TObjectStream(std::string_view bytes, const TTypeRegistry& registry)
    : TObjectStream(bytes.data(), bytes.size(), registry) {}

TObjectStream::TObjectStream(std::vector<uint8_t> bytes, const TTypeRegistry& registry)
    : FRegistry(&registry), FStream(std::make_unique<TMemoryByteStream>(std::move(bytes))) {}

TObjectStream::TObjectStream(const std::filesystem::path& fileName, uint16_t mode,
                             const TTypeRegistry& registry)
    : TObjectStream(registry) {
  InitFileStream(fileName, mode);
}

TObjectStream::~TObjectStream() = default;

void TObjectStream::InitFileStream(const std::filesystem::path& fileName, uint16_t mode) {
  // Opened before the old stream is replaced: if opening throws, FStream stays as it was.
  auto file = std::make_unique<TFileByteStream>(fileName, mode);
  FStream = std::move(file);
}

void TObjectStream::Put(const TStreamableObject& object) {
  if (FRegistry->Count() == 0) {
    Fail("Attempt to write to stream, but no registered classes", OSE_WRITE_NO_TYPES);
  }
  uint16_t code = 0;
  // Looked up before anything is written, so an unregistered class leaves the stream unchanged.
  if (!FRegistry->FindCode(object.ClassType(), code)) {
    Fail(std::string("Attempt to write unregistered class ") + object.ClassName() + " to stream",
         OSE_WRITE_UNREGISTERED);
  }
  WriteWord(code);
  // No length is recorded for the object, so its Load must consume exactly what Store wrote;
  // otherwise whatever follows in the stream is read from the wrong place.
  object.Store(*this);
}

std::unique_ptr<TStreamableObject> TObjectStream::Get(const TClassInfo& expected) {
  if (FRegistry->Count() == 0) {
    Fail("Attempt to read from stream, but no registered classes", OSE_READ_NO_TYPES);
  }
  // FDepth counts the Get calls now inside a Load, so this bounds the recursion when loaded
  // objects read further objects. It is tested before the class code is read, so the position has
  // not moved.
  if (FDepth >= MAXOBJECTNESTING) {
    Fail("Attempt to read objects nested deeper than " + std::to_string(MAXOBJECTNESTING) +
             " from stream",
         OSE_READ_TOO_DEEP);
  }
  const uint16_t code = ReadWord();
  const TClassInfo* cls = FRegistry->FindClass(code);
  if (cls == nullptr) {
    Fail("Attempt to read unregistered class " + std::to_string(code) + " from stream",
         OSE_READ_UNREGISTERED);
  }
  // Checked before the object is created, so a caller may cast the result to the class it asked
  // for.
  if (!cls->InheritsFrom(expected)) {
    Fail(std::string("Attempt to read class ") + cls->Name + " from stream where " +
             expected.Name + " is expected",
         OSE_READ_WRONG_TYPE);
  }
  if (cls->Factory == nullptr) {
    Fail(std::string("Attempt to read class ") + cls->Name + " from stream, which cannot be created",
         OSE_READ_NOT_CREATABLE);
  }
  std::unique_ptr<TStreamableObject> object = cls->Factory();
  // If Load throws, the guard restores the depth and the unique_ptr frees the half-loaded object.
  TDepthGuard guard(FDepth);
  object->Load(*this);
  return object;
}

size_t TObjectStream::ReadSome(void* buffer, size_t count) {
  if (count == 0) return 0;
  return FStream->Read(buffer, count);
}

// All or nothing for the caller, but not for the position: on a short read the bytes that were
// there have been consumed when this throws.
void TObjectStream::Read(void* buffer, size_t count) {
  const size_t got = ReadSome(buffer, count);
  if (got != count) {
    Fail("Stream read error: " + std::to_string(count) + " bytes asked, " + std::to_string(got) +
             " left",
         OSE_READ_SHORT);
  }
}

void TObjectStream::CheckAvailable(uint64_t count) const {
  const int64_t left = Remaining();
  if (count > static_cast<uint64_t>(left)) {
    Fail("Stream read error: " + std::to_string(count) + " bytes asked, " +
             std::to_string(left) + " left",
         OSE_READ_SHORT);
  }
}

std::vector<uint8_t> TObjectStream::ReadBytes(size_t count) {
  // Checked before the allocation, so a damaged length throws instead of reserving memory for
  // bytes the stream does not hold.
  CheckAvailable(count);
  std::vector<uint8_t> bytes(count);
  Read(bytes.data(), count);
  return bytes;
}

void TObjectStream::Write(const void* buffer, size_t count) {
  if (count == 0) return;
  FStream->Write(buffer, count);
}

uint8_t TObjectStream::ReadByte() { return ReadLE<uint8_t>(*this); }
// Any non-zero byte reads as true, while WriteBool stores 1.
bool TObjectStream::ReadBool() { return ReadLE<uint8_t>(*this) != 0; }
uint16_t TObjectStream::ReadWord() { return ReadLE<uint16_t>(*this); }
int16_t TObjectStream::ReadSmallInt() { return ReadLE<int16_t>(*this); }
uint32_t TObjectStream::ReadDWord() { return ReadLE<uint32_t>(*this); }
int32_t TObjectStream::ReadLongInt() { return ReadLE<int32_t>(*this); }
uint64_t TObjectStream::ReadQWord() { return ReadLE<uint64_t>(*this); }
int64_t TObjectStream::ReadInt64() { return ReadLE<int64_t>(*this); }

// Moves the bit pattern through an integer of the same size with memcpy, so floats share the
// integer byte order and no value conversion takes place.
float TObjectStream::ReadSingle() {
  const uint32_t bits = ReadDWord();
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

double TObjectStream::ReadDouble() {
  const uint64_t bits = ReadQWord();
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void TObjectStream::WriteByte(uint8_t v) { WriteLE(*this, v); }
void TObjectStream::WriteBool(bool v) { WriteLE<uint8_t>(*this, v ? 1 : 0); }
void TObjectStream::WriteWord(uint16_t v) { WriteLE(*this, v); }
void TObjectStream::WriteSmallInt(int16_t v) { WriteLE(*this, v); }
void TObjectStream::WriteDWord(uint32_t v) { WriteLE(*this, v); }
void TObjectStream::WriteLongInt(int32_t v) { WriteLE(*this, v); }
void TObjectStream::WriteQWord(uint64_t v) { WriteLE(*this, v); }
void TObjectStream::WriteInt64(int64_t v) { WriteLE(*this, v); }

void TObjectStream::WriteSingle(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  WriteDWord(bits);
}

void TObjectStream::WriteDouble(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  WriteQWord(bits);
}

// A 16-bit byte count followed by the bytes, without a terminator: "AB" is stored as 02 00 41 42
// (hex).
std::string TObjectStream::ReadStrLong() {
  const uint16_t len = ReadWord();
  CheckAvailable(len);
  std::string s(len, '\0');
  Read(s.data(), len);
  return s;
}

void TObjectStream::WriteStrLong(std::string_view s) {
  // Tested before the length goes out, since the 16-bit cast would turn 65536 into 0.
  if (s.size() > MAXSTRLONG) {
    Fail("Attempt to write a string of " + std::to_string(s.size()) +
             " bytes to stream (at most 65535)",
         OSE_STRING_TOO_LONG);
  }
  WriteWord(static_cast<uint16_t>(s.size()));
  Write(s.data(), s.size());
}

int64_t TObjectStream::GetPosition() const { return FStream->Position(); }

// Negative positions are refused here because the memory stream later converts its position to
// size_t.
void TObjectStream::SetPosition(int64_t position) {
  if (position < 0) {
    Fail("Cannot set stream position " + std::to_string(position), OSE_BAD_POSITION);
  }
  FStream->Seek(position);
}

int64_t TObjectStream::GetSize() const { return FStream->Size(); }

int64_t TObjectStream::Remaining() const {
  const int64_t left = GetSize() - GetPosition();
  // A position past the end counts as nothing left: size 10 at position 12 gives 0, not -2.
  // CheckAvailable relies on this when it casts to unsigned.
  return left > 0 ? left : 0;
}

void TObjectStream::Flush() { FStream->Flush(); }

void TObjectStream::Truncate() { FStream->Truncate(); }

void TObjectStream::Close() {
  // The empty memory stream is put in place before the old one is closed, so this object stays
  // usable even if closing throws.
  std::unique_ptr<TByteStream> old = std::move(FStream);
  FStream = std::make_unique<TMemoryByteStream>();
  old->Close();
}

bool TObjectStream::IsMemory() const { return FStream->Memory() != nullptr; }

// The reference points into the current stream: later writes show through it, and Close, ClearData
// or InitFileStream leave it dangling.
const std::vector<uint8_t>& TObjectStream::Bytes() const {
  const std::vector<uint8_t>* mem = FStream->Memory();
  if (mem == nullptr) Fail("The bytes of a file stream are not in memory", OSE_NOT_MEMORY);
  return *mem;
}

// Saves the whole buffer whatever the position is; a file stream is refused by Bytes.
void TObjectStream::SaveToFile(const std::filesystem::path& path) const {
  const std::vector<uint8_t>& bytes = Bytes();
  WriteFileAtomically(path, bytes.data(), bytes.size());
}

void TObjectStream::ClearData() { FStream = std::make_unique<TMemoryByteStream>(); }

// The copy holds what the class's Store writes and its Load restores, so other state must be set
// by the caller, as TModule::CloneCommand does. The class has to be registered and have a factory.
std::unique_ptr<TStreamableObject> CloneObject(const TStreamableObject& object,
                                               const TTypeRegistry& registry) {
  TObjectStream s(registry);
  s.Put(object);
  s.SetPosition(0);
  return s.Get(TStreamableObject::StaticClass());
}

void WriteFileAtomically(const std::filesystem::path& path, const void* data, size_t size) {
  const TFileResult r = WriteFileAtomic(path, data, size);
  if (!r) {
    // Failing to create the file is reported as an open error, a failure at another step as a
    // write error.
    Fail(r.Message(), r.Step() == TAtomicFileStep::Create ? OSE_OPEN_FAILED : OSE_WRITE_FAILED);
  }
}

}  // namespace lumet
