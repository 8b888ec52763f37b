/*
 * Parses Intel HEX text into a packed flash image and serves an image to a sender chunk by chunk.
 * ParseHexText and ParseHexFile both feed a THexReader, which cuts the text into lines, has
 * SplitRecord check each one and stores the data bytes at offsets worked out from the current base
 * addresses; Finish then hands over the image or the first error. The parse functions are static
 * and leave FBuffer alone: the caller puts the image there. To send it, call InitProg, then
 * GetNextChunk until it reports done; FAddress keeps the place between calls.
 */
#include "update/bios.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>

#include "engine/object_stream.h"
#include "engine/stream_errors.h"
#include "platform/text.h"

namespace lumet {

LUMET_DEFINE_CLASS(TBios, TStreamableObject, 1029)

namespace {

enum THexRecordType : uint8_t {
  HR_DATA = 0,
  HR_END = 1,
  HR_SEGMENT = 2,
  HR_LINEAR = 4,
};

// Colon, count (2 digits), address (4), type (2) and checksum (2).
constexpr size_t MIN_RECORD_CHARS = 11;

const char* const DAMAGED_HINT =
    "; the file is damaged or is not an Intel HEX file: take a sound copy of the firmware";

// One decoded line. The fields mean something only after SplitRecord returned an empty string; on
// an error some may already be filled. Data has room for the largest count one byte can express.
struct THexRecord {
  uint8_t ByteCount = 0;
  uint16_t Address = 0;
  uint8_t Type = 0;
  std::array<uint8_t, 255> Data{};
  size_t DataLen = 0;
};

std::string HexByte(unsigned v) {
  const char* digits = "0123456789ABCDEF";
  return std::string{'0', 'x', digits[(v >> 4) & 0xF], digits[v & 0xF]};
}

// A character for a message: itself when printable, else its code.
std::string Shown(char c) {
  // Where char is signed, a byte such as 0xE9 is negative, so the range test needs the unsigned
  // value. The range starts above the space, which is therefore shown as "byte 0x20".
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x21 && u < 0x7F) return std::string("'") + c + "'";
  return "byte " + HexByte(u);
}

// Empty when `line` is a sound record (filled into `rec`), else why it is not.
std::string SplitRecord(std::string_view line, THexRecord& rec) {
  line = TrimTrailingBlanks(line);
  if (line.empty() || line.front() != ':') {
    return "it does not begin with a colon, as every record does";
  }
  // With at least 11 characters there are at least 5 bytes, so the subtraction of 5 for DataLen
  // below cannot wrap round.
  if (line.size() < MIN_RECORD_CHARS) {
    return "it is " + std::to_string(line.size()) + " characters long, shorter than any record (" +
           std::to_string(MIN_RECORD_CHARS) + ")";
  }
  if ((line.size() - 1) % 2 != 0) return "it holds an odd number of hex digits";
  for (size_t i = 1; i < line.size(); ++i) {
    if (HexDigitValue(line[i]) < 0) {
      return Shown(line[i]) + " at column " + std::to_string(i + 1) + " is not a hex digit";
    }
  }
  const size_t bytes = (line.size() - 1) / 2;
  auto byteAt = [&](size_t k) {
    return static_cast<uint8_t>(HexDigitValue(line[1 + 2 * k]) * 16 +
                                HexDigitValue(line[2 + 2 * k]));
  };
  // Example: ":02000400A1B2A7" has count 2, address 0x0004, type 0, data A1 B2 and checksum A7.
  rec.ByteCount = byteAt(0);
  rec.Address = static_cast<uint16_t>(byteAt(1) << 8 | byteAt(2));
  rec.Type = byteAt(3);
  rec.DataLen = bytes - 5;
  // This also bounds the copy into Data: a count held in one byte is at most 255, so an equal
  // DataLen fits the array.
  if (rec.ByteCount != rec.DataLen) {
    return "its byte count says " + std::to_string(rec.ByteCount) + " data bytes but it carries " +
           std::to_string(rec.DataLen);
  }
  unsigned sum = 0;
  for (size_t k = 0; k < bytes; ++k) sum += byteAt(k);
  // The checksum byte is chosen so that all bytes, itself included, add up to a multiple of 256:
  // 02+00+04+00+A1+B2 is 0x159, and adding A7 gives 0x200.
  if (sum % 256 != 0) {
    const unsigned stored = byteAt(bytes - 1);
    // Taking the stored byte back out of the sum and negating the rest gives the right checksum.
    // With A0 stored in place of A7 the sum is 0x1F9, and 0xA0 - 0x1F9 leaves 0xA7 in the low
    // byte.
    const unsigned wanted = (stored - sum) & 0xFF;
    return "its checksum is " + HexByte(stored) + " but its bytes give " + HexByte(wanted);
  }
  if ((rec.Type == HR_SEGMENT || rec.Type == HR_LINEAR) && rec.DataLen != 2) {
    return "its address record (type " + std::to_string(rec.Type) + ") carries " +
           std::to_string(rec.DataLen) + " data bytes instead of 2";
  }
  for (size_t k = 0; k < rec.DataLen; ++k) rec.Data[k] = byteAt(4 + k);
  return {};
}

// Builds the image from the file's text, fed in pieces of any size.
class THexReader {
 public:

  bool Finished() const { return FEnded || !FResult.Error.empty(); }

  // A piece may end in the middle of a line; the rest waits in FPartial for the next call. Text
  // after an end record or an error is ignored.
  void Feed(std::string_view text) {
    while (!text.empty() && !Finished()) {
      const size_t eol = text.find('\n');
      const std::string_view piece = text.substr(0, eol);
      // The limit covers the part already held plus the new piece, so a file without line ends
      // cannot make FPartial grow without bound. The line has not been counted yet, hence FLine +
      // 1.
      if (FPartial.size() + piece.size() > MAXHEXLINE) {
        Fail(FLine + 1, "it is longer than any record (" + std::to_string(MAXHEXLINE) +
                            " characters at most)");
        return;
      }
      if (eol == std::string_view::npos) {
        FPartial.append(piece);
        return;
      }
      if (FPartial.empty()) {
        Line(piece);
      } else {
        FPartial.append(piece);
        Line(FPartial);
        FPartial.clear();
      }
      text.remove_prefix(eol + 1);
    }
  }

  // The last line may lack its line end; a file without an end record ends here.
  THexParseResult Finish(std::vector<uint8_t>& image, int32_t& length) {
    if (!Finished() && !FPartial.empty()) Line(FPartial);
    if (!FResult.Error.empty()) {
      image.clear();
      length = 0;
      return FResult;
    }
    // FWork grows in steps and may be longer than the data, so it is cut to the highest offset
    // stored. With nothing stored, the image is a single zero byte.
    length = FHighest < 0 ? 1 : static_cast<int32_t>(FHighest + 1);
    FWork.resize(static_cast<size_t>(length));
    // The buffer is moved out, so a reader can be finished once.
    image = std::move(FWork);
    FResult.Ok = true;
    return FResult;
  }

  void Fail(size_t line, const std::string& why) {
    FResult.Line = line;
    FResult.Error = "line " + std::to_string(line) + ": " + why + DAMAGED_HINT;
  }

 private:
  void Line(std::string_view line) {
    // Blank lines are counted too, so that an error names the line an editor would show.
    ++FLine;
    if (TrimTrailingBlanks(line).empty()) return;
    THexRecord rec;
    const std::string why = SplitRecord(line, rec);
    if (!why.empty()) {
      Fail(FLine, why);
      return;
    }
    switch (rec.Type) {
      case HR_DATA:
        Store(rec);
        break;
      case HR_END:
        FEnded = true;
        break;
      case HR_SEGMENT:
        // Both kinds of base stay in force for the records that follow and are added together in
        // Store. Segment 0x1000 gives 0x10000, and so does linear 0x0001.
        FSegment = (uint64_t{rec.Data[0]} << 8 | rec.Data[1]) * 16;
        break;
      case HR_LINEAR:
        FUpper = (uint64_t{rec.Data[0]} << 8 | rec.Data[1]) << 16;
        break;
      default:
        break;  // start addresses and other types say nothing about the image
    }
  }

  // Each byte by its own address: a record may start anywhere in a program word. The sums stay
  // far inside 64 bits, so no address wraps round to land inside the image.
  void Store(const THexRecord& rec) {
    const uint64_t base = FUpper + FSegment + rec.Address;
    for (size_t i = 0; i < rec.DataLen; ++i) {
      const uint64_t a = base + i;
      if (a % 4 == 3) continue;  // the phantom byte of a program word
      // Example: address 5 is byte 1 of the second word and lands at 5 / 4 * 3 + 1 = 4; address 7
      // is that word's phantom byte and was skipped above, so it is not counted as dropped either.
      const uint64_t offset = a / 4 * 3 + a % 4;
      if (offset >= static_cast<uint64_t>(MAXBYTES)) {
        ++FResult.Dropped;
        continue;
      }
      // The work buffer grows as far as the data reach, zero-filled, never past MAXBYTES.
      if (offset >= FWork.size()) {
        // Doubling keeps the number of reallocations low, and the bounds keep the size between
        // what this byte needs and the limit. From 300 bytes, offset 300 grows the buffer to 600
        // and offset 900 to 901. The bounds are in order because offset is below MAXBYTES here.
        FWork.resize(std::clamp<size_t>(FWork.size() * 2, static_cast<size_t>(offset) + 1,
                                        static_cast<size_t>(MAXBYTES)));
      }
      FWork[static_cast<size_t>(offset)] = rec.Data[i];
      FHighest = std::max(FHighest, static_cast<int64_t>(offset));
    }
  }

  std::vector<uint8_t> FWork;  // the image so far
  std::string FPartial;  // a line whose end has not been fed yet
  size_t FLine = 0;
  uint64_t FUpper = 0;
  uint64_t FSegment = 0;
  int64_t FHighest = -1;
  bool FEnded = false;
  THexParseResult FResult;
};

}  // namespace

std::string TBios::ParseLineHex(std::string_view line, uint8_t& byteCount, uint16_t& address,
                                uint8_t& recordType, std::string& data) {
  THexRecord rec;
  std::string why = SplitRecord(line, rec);
  if (!why.empty()) return why;
  byteCount = rec.ByteCount;
  address = rec.Address;
  recordType = rec.Type;
  // The digits start at 9, after the colon and the count, address and type digits. SplitRecord
  // trimmed its own view of the line, but only at the end, so this position holds for the
  // untrimmed line too.
  data.assign(line.substr(9, rec.DataLen * 2));
  return {};
}

THexParseResult TBios::ParseHexText(std::string_view text, std::vector<uint8_t>& image,
                                    int32_t& length) {
  THexReader reader;
  reader.Feed(text);
  return reader.Finish(image, length);
}

THexParseResult TBios::ParseHexFile(const std::filesystem::path& fileName,
                                    std::vector<uint8_t>& image, int32_t& length) {
  image.clear();
  length = 0;
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    THexParseResult r;
    r.Error = "cannot open the firmware file " + fileName.string() +
              ": check that it exists and can be read";
    return r;
  }
  THexReader reader;
  std::vector<char> block(64 * 1024);
  while (!reader.Finished() && in) {
    // The last block is usually short, which puts the stream in a failed state; gcount still tells
    // how many bytes arrived, and they are fed before the loop ends.
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    reader.Feed(std::string_view(block.data(), static_cast<size_t>(in.gcount())));
  }
  // A read error must not pass for the end of the file: a file without an end record is accepted,
  // so the part read so far would come out as a whole image.
  if (in.bad()) {
    THexParseResult r;
    r.Error = "reading the firmware file " + fileName.string() +
              " failed: check that it is a readable file and try again";
    return r;
  }
  return reader.Finish(image, length);
}

void TBios::CalculateChecksum() {
  uint32_t sum = 0;
  for (uint8_t b : FBuffer) sum += b;
  FChecksum = sum;
}

void TBios::GetChecksum(uint32_t& checksum, uint16_t& key1, uint16_t& key2) {
  // An image whose bytes add up to 0 is simply summed again on each call. After a change to
  // FBuffer, FChecksum must be set to 0 or recalculated, since a value other than 0 is returned as
  // it stands.
  if (FChecksum == 0) CalculateChecksum();
  checksum = FChecksum;
  key1 = FKey1;
  key2 = FKey2;
}

void TBios::InitProg() {
  FAddress = -1;
  FProgDone = false;
}

void TBios::GetNextChunk(uint32_t& address, std::vector<uint8_t>& data, bool& last,
                         bool& done) {
  address = 0;
  data.clear();
  last = false;
  done = false;
  // Once done the offset stays where it is, so asking again cannot run it round; a chunk
  // length below 1 would never get past the end.
  if (FProgDone || FChunkLen <= 0) {
    FProgDone = true;
    done = true;
    return;
  }
  const int64_t length = static_cast<int64_t>(FBuffer.size());
  // Example with 7000 bytes and chunks of 3072: offsets 0, 3072 and 6144 go out, then 9216 is past
  // the end and reports done. An empty image is done on the first call, with no chunk marked last.
  const int64_t next = FAddress < 0 ? 0 : int64_t{FAddress} + FChunkLen;
  if (next >= length) {
    FAddress = static_cast<int32_t>(std::min<int64_t>(next, INT32_MAX));
    FProgDone = true;
    done = true;
    return;
  }
  FAddress = static_cast<int32_t>(next);
  // Three image bytes take two flash addresses, so offset 3072 becomes 2048. The division comes
  // first, so the address is exact only when the chunk length is a multiple of 3.
  address = static_cast<uint32_t>(FAddress / 3 * 2);
  const int64_t end = std::min<int64_t>(next + FChunkLen, length);
  // The chunk is filled with zeros first and the image copied over them: in the example above the
  // last chunk holds 856 image bytes and 2216 zeros.
  data.assign(static_cast<size_t>(FChunkLen), 0);
  std::copy(FBuffer.begin() + next, FBuffer.begin() + end, data.begin());
  last = end == length;
}

void TBios::Store(TObjectStream& stream) const {
  if (FBuffer.size() > static_cast<size_t>(MAXBYTES)) {
    throw EObjectStream("Attempt to write a firmware image of " + std::to_string(FBuffer.size()) +
                            " bytes; at most " + std::to_string(MAXBYTES) + " can be read back",
                        OSE_BAD_LENGTH);
  }
  stream.WriteLongInt(0);
  stream.WriteStrLong(FBiosVersion);
  stream.WriteLongInt(static_cast<int32_t>(FBuffer.size()));
  stream.Write(FBuffer.data(), FBuffer.size());
}

void TBios::Load(TObjectStream& stream) {
  stream.ReadLongInt();  // always 0
  std::string version = stream.ReadStrLong();
  // Read as unsigned, so a negative length shows up as a huge one and is refused by the same test.
  const uint32_t length = stream.ReadDWord();
  if (length > static_cast<uint32_t>(MAXBYTES)) {
    throw EObjectStream("Attempt to read a firmware image of " + std::to_string(length) +
                            " bytes; no image holds more than " + std::to_string(MAXBYTES),
                        OSE_BAD_LENGTH);
  }
  // Everything is read into locals before a member changes, so a stream that ends early leaves the
  // object as it was.
  std::vector<uint8_t> image = stream.ReadBytes(length);
  FBiosVersion = std::move(version);
  FBuffer = std::move(image);
  FChecksum = 0;  // a checksum of the image this object held before would be wrong
  FChunkLen = BIOSCHUNKLEN;
  FProgDone = false;
  FMcuType = 0;
  FMcuSize = 0;
  FMcuEraseBlock = 0;
  FMcuWriteBlock = 0;
  FMcuBootStart = 0;
}

}  // namespace lumet
