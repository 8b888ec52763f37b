// What the firmware-image tests share: HEX records written by hand, and an independent
// reference image built by objcopy and Python from the same input.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumet::test {

// One Intel HEX record line (no line end) with its byte count and checksum.
std::string HexRecord(uint8_t type, uint16_t address, const std::vector<uint8_t>& data);
// The end-of-file record.
inline std::string HexEnd() { return ":00000001FF"; }

// The reference image: every byte at HEX address A dropped when A mod 4 = 3, else put at
// (A div 4) x 3 + A mod 4 below 200000; the length is the highest offset + 1 (1 when none).
struct HexReference {
  bool Ok = false;
  std::string Why;  // when not Ok
  std::vector<uint8_t> Image;
  uint32_t Sum = 0;  // Python's sum of the image mod 2**32
};
// From a HEX file, through objdump -h (to drop sections that start past the image) and
// objcopy -O binary --gap-fill 0 (whose output starts at the lowest section left).
HexReference ReferenceFromHexFile(const std::filesystem::path& hexFile,
                                  const std::filesystem::path& workDir);
// From plain bytes that start at HEX address `base`.
HexReference ReferenceFromBytes(const std::filesystem::path& binFile, uint64_t base,
                                const std::filesystem::path& workDir);

// objcopy and objdump are there to build references with.
bool HaveBinutils();

}  // namespace lumet::test
