/*
 * Makes Intel HEX lines and works out, independently of the C++ parser, the image and byte sum
 * that a HEX file or raw bytes should give. A Python script does the reference work: it drops each
 * fourth byte, packs the other three together and cuts off at its size limit. It leaves the image
 * in a file and prints the sum, and Finish joins the two into one HexReference.
 */
#include "hex_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

#include "test_support.h"

namespace lumet::test {

namespace {

// argv: hex FILE OUT  |  bin FILE BASE OUT. Writes the image to OUT and prints its sum.
const char* const REFERENCE_PY = R"PY(
import re, subprocess, sys
MAX = 200000

def place(data, base):
    img = bytearray(MAX)
    hi = -1
    for i, b in enumerate(data):
        a = base + i
        if a % 4 == 3:
            continue
        off = a // 4 * 3 + a % 4
        if off < MAX:
            img[off] = b
            hi = max(hi, off)
    return bytes(img[:hi + 1]) if hi >= 0 else b'\0'

if sys.argv[1] == 'hex':
    path, out = sys.argv[2], sys.argv[3]
    listing = subprocess.run(['objdump', '-h', '-b', 'ihex', path], check=True,
                             capture_output=True, text=True).stdout
    sections = re.findall(r'^\s*\d+\s+(\S+)\s+([0-9a-fA-F]+)\s+([0-9a-fA-F]+)\s', listing, re.M)
    if not sections:
        sys.exit('objdump lists no sections in ' + path)
    keep = [int(vma, 16) for _, _, vma in sections if int(vma, 16) // 4 * 3 < MAX]
    remove = [name for name, _, vma in sections if int(vma, 16) // 4 * 3 >= MAX]
    if keep:
        args = ['objcopy', '-I', 'ihex', '-O', 'binary', '--gap-fill', '0']
        for name in remove:
            args += ['-R', name]
        subprocess.run(args + [path, out + '.bin'], check=True)
        image = place(open(out + '.bin', 'rb').read(), min(keep))
    else:
        image = b'\0'
else:
    image = place(open(sys.argv[2], 'rb').read(), int(sys.argv[3]))
    out = sys.argv[4]
open(out, 'wb').write(image)
print(sum(image) % 2**32)
)PY";

HexReference Finish(const std::string& printed, const std::filesystem::path& out) {
  HexReference r;
  // No output counts as failure before the file is touched, so an image left by an earlier run is
  // not taken for this one's.
  if (printed.empty()) {
    r.Why = "the reference script failed (see above)";
    return r;
  }
  const std::string bytes = ReadFile(out);
  r.Image.assign(bytes.begin(), bytes.end());
  r.Sum = static_cast<uint32_t>(std::stoul(printed));
  // The script writes a single zero byte even when no data lands inside the image, so an empty
  // file means that something went wrong.
  r.Ok = !r.Image.empty();
  if (!r.Ok) r.Why = "the reference script wrote no image";
  return r;
}

}  // namespace

std::string HexRecord(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
  // The length is a single byte, so `data` may hold at most 255 bytes.
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()),
                                static_cast<uint8_t>(address >> 8),
                                static_cast<uint8_t>(address & 0xFF), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  // Two's complement of the sum, so that all bytes of the record add up to 0 modulo 256. Bytes 00
  // to 07 at address 0 with type 0: 8 + 28 = 0x24, giving DC.
  bytes.push_back(static_cast<uint8_t>(-sum & 0xFF));
  std::string line = ":";
  const char* digits = "0123456789ABCDEF";
  for (uint8_t b : bytes) {
    line += digits[b >> 4];
    line += digits[b & 0xF];
  }
  return line;
}

HexReference ReferenceFromHexFile(const std::filesystem::path& hexFile,
                                  const std::filesystem::path& workDir) {
  const auto out = workDir / "reference.img";
  // The script has finished before Finish reads `out`. Later calls with the same folder overwrite
  // that file, but the result holds its own copy.
  return Finish(RunPython(REFERENCE_PY, {"hex", hexFile.string(), out.string()}), out);
}

HexReference ReferenceFromBytes(const std::filesystem::path& binFile, uint64_t base,
                                const std::filesystem::path& workDir) {
  const auto out = workDir / "reference.img";
  // `base` is the address of the first byte. With base 2, byte 0 goes to offset 2, byte 1 (address
  // 3) is dropped and byte 2 (address 4) goes to offset 3; offsets 0 and 1 stay zero.
  return Finish(
      RunPython(REFERENCE_PY, {"bin", binFile.string(), std::to_string(base), out.string()}), out);
}

bool HaveBinutils() {
  // Both tools must run; ReferenceFromHexFile needs them, ReferenceFromBytes does not.
  return RunShell("objcopy --version && objdump --version").first == 0;
}

}  // namespace lumet::test
