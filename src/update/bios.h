// The firmware image of the X-axis board: an Intel HEX file turned into the board's flash
// image, kept with its version and checksum, persisted in the object stream and handed out in
// chunks with their flash addresses.
//
// The board's flash holds 24-bit program words. A HEX file spells each word as four bytes, the
// fourth a phantom byte that is always dropped, so the byte at HEX address A belongs at image
// offset (A div 4) x 3 + A mod 4 (A mod 4 = 3 is the phantom), and flash address f is image
// offset 3f/2. Each byte is placed by its own address: a record need not start on a word.
//
// The file comes from outside, and a wrong byte can leave the board unusable, so the parser is
// strict: every record's checksum and byte count are checked, any malformed line fails the
// whole file with its line number, and nothing is read past a line or written past the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/streamable.h"

namespace lumet {

// Bytes per chunk sent to the board.
constexpr int32_t BIOSCHUNKLEN = 3072;
// The largest image; data that falls beyond it is dropped and counted.
constexpr int32_t MAXBYTES = 200000;
// The longest line taken. A record of 255 data bytes is 521 characters; what is left is room
// for trailing blanks. Anything longer is not a record and is refused before it is held whole.
constexpr size_t MAXHEXLINE = 1024;

// The outcome of a parse.
struct THexParseResult {
  bool Ok = false;
  size_t Line = 0;       // the failing line, counted from 1; 0 when no line is to blame
  std::string Error;     // why it failed and what to do about it; empty on success
  uint64_t Dropped = 0;  // data bytes that fell at image offsets of MAXBYTES or more

  explicit operator bool() const { return Ok; }
};

class TBios : public TStreamableObject {
  LUMET_CLASS(TBios)
 public:
  TBios() = default;

  // The image of a HEX file and its length: the highest stored offset + 1, or 1 when nothing
  // was stored (an end record first, no data, or data only beyond MAXBYTES). Record types 0
  // (data), 1 (end of file: nothing after it is read), 2 (segment address) and 4 (linear
  // address) are used; every other type is checked and ignored. A later record overwrites an
  // earlier one at the same place. On failure the image is empty and the length 0.
  static THexParseResult ParseHexFile(const std::filesystem::path& fileName,
                                      std::vector<uint8_t>& image, int32_t& length);
  // The same from the file's text in memory.
  static THexParseResult ParseHexText(std::string_view text, std::vector<uint8_t>& image,
                                      int32_t& length);

  // Splits one line (trailing blanks and a CR allowed) into its fields; `data` gets the data
  // bytes' hex digits. Empty when the line is a sound record, else why it is not: no colon,
  // shorter than a record, an odd number of digits, a character that is not a digit, a byte
  // count that does not match the data, a wrong record checksum, or an address record (type 2
  // or 4) without exactly two data bytes.
  static std::string ParseLineHex(std::string_view line, uint8_t& byteCount, uint16_t& address,
                                  uint8_t& recordType, std::string& data);

  int32_t GetProgLength() const { return static_cast<int32_t>(FBuffer.size()); }
  // FChecksum := the 32-bit wrapping sum of the image bytes.
  void CalculateChecksum();
  // Computes the checksum first when it is 0 (not yet computed).
  void GetChecksum(uint32_t& checksum, uint16_t& key1, uint16_t& key2);
  // Starts handing out chunks from the beginning.
  void InitProg();
  // The next chunk: its flash address, FChunkLen bytes (the image's, then zeros past its end)
  // and whether it is the last. Once every chunk is out, `done` and FProgDone are set instead.
  void GetNextChunk(uint32_t& address, std::vector<uint8_t>& data, bool& last, bool& done);

  // Record: a 4-byte 0, FBiosVersion as a long string, the image length as a 4-byte integer and
  // the image bytes. Loading refuses a length above MAXBYTES or beyond the bytes left; it sets
  // FChunkLen to BIOSCHUNKLEN and clears FProgDone, the checksum and the board's values.
  void Load(TObjectStream& stream) override;
  // Refuses an image above MAXBYTES, which could not be read back.
  void Store(TObjectStream& stream) const override;

  std::string FBiosVersion;
  std::vector<uint8_t> FBuffer;  // 3 bytes per 24-bit program word
  std::string FFileNameBin;
  uint16_t FKey1 = 0;  // handed to the bootloader with the checksum
  uint16_t FKey2 = 0;
  uint32_t FChecksum = 0;  // 0 = not yet computed
  int32_t FAddress = -1;   // offset in FBuffer of the chunk being sent; -1 before the first
  int32_t FChunkLen = BIOSCHUNKLEN;
  bool FProgDone = false;
  // Reported by the board.
  uint8_t FMcuType = 0;
  uint32_t FMcuSize = 0;
  uint16_t FMcuEraseBlock = 0;
  uint16_t FMcuWriteBlock = 0;
  uint32_t FMcuBootStart = 0;
};

}  // namespace lumet
