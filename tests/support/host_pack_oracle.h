// An independent writer of payload fields, in Python, for the golden payload tests.
// Each field is "kind:value": b byte, o boolean, w word, d double word, r real (the value is
// first made a 32-bit float, as the host holds it), s string (value in hex, may be empty),
// x bytes without a length (value in hex, may be empty).
#pragma once

#include <string>
#include <vector>

#include "test_support.h"

namespace lumet::test {

inline std::string PythonPack(const std::vector<std::string>& fields) {
  static const char* kPacker = R"PY(
import struct, sys
out = b''
for f in sys.argv[1:]:
    kind, _, value = f.partition(':')
    if kind == 'b': out += struct.pack('>B', int(value))
    elif kind == 'o': out += struct.pack('>B', 1 if value == '1' else 0)
    elif kind == 'w': out += struct.pack('>H', int(value))
    elif kind == 'd': out += struct.pack('>I', int(value))
    elif kind == 'r':
        x = struct.unpack('<f', struct.pack('<f', float(value)))[0]
        out += struct.pack('>BI', 1 if x < 0 else 0, round(abs(x) * 10000) & 0xFFFFFFFF)
    elif kind == 's':
        s = bytes.fromhex(value)
        out += struct.pack('>B', len(s)) + s
    elif kind == 'x': out += bytes.fromhex(value)
    else: raise SystemExit('unknown field ' + f)
print(' '.join('%02X' % c for c in out))
)PY";
  std::string hex = RunPython(kPacker, fields);
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  return hex;
}

inline std::string HexOf(const std::string& s) {
  std::string out;
  static const char* digits = "0123456789abcdef";
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace lumet::test
