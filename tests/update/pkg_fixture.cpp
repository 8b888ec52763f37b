/*
 * Builds the type registry and the reference package that the update tests read, each once per
 * process, and turns case descriptions into test names. A Python script prints the package as hex,
 * then the two section starts, then four positions per item, and GoldenPackage reads them back in
 * that order, so prints and reads must change together. The script first measures the catalogue
 * with zero offsets, which works because an ItemPt takes eight bytes whatever its value.
 */
#include "pkg_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#include "engine/engine_classes.h"
#include "test_support.h"
#include "update/update_classes.h"

namespace lumet::test {

// Composed at the first call and kept until the process ends, so callers may hold on to the
// reference.
const TTypeRegistry& UpdateRegistry() {
  static const TTypeRegistry registry =
      ComposeRegistry({RegisterEngineClasses, RegisterUpdateClasses});
  return registry;
}

// Google Test wants parameter names unique, so two descriptions that differ only in punctuation,
// such as "a-b" and "a b", would clash as a_b.
std::string TestName(const char* description) {
  std::string name;
  for (const char* p = description; *p; ++p) {
    // isalnum is undefined for a negative char, which a byte outside ASCII can be, hence the cast.
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

namespace {

// Prints the package's hex, the data and catalogue sections' starts, then a line per item.
constexpr const char* PY_PACKAGE_WRITER = R"PY(
import struct
def s(t):
    b = t.encode()
    return struct.pack('<H', len(b)) + b
def obj(code, body):
    return struct.pack('<H', code) + body
def lst(items, cap):
    return obj(150, struct.pack('<iih', len(items), cap, 16) + b''.join(items))
def rng(machine, a, b, c, d):
    return obj(17507, struct.pack('<i', 0) + s(machine) + struct.pack('<iiii', a, b, c, d))
def data(code, fname, payload):
    return obj(code, struct.pack('<i', 0) + s(fname) + struct.pack('<q', len(payload)) + payload)
def item(code, name, ver, fname, lang, pt, r):
    return obj(code, struct.pack('<i', 0) + s(name) + struct.pack('<i', ver) + s(fname) +
               s(lang) + struct.pack('<q', pt) + r)
# (catalogue kind, item code, name, version, file, language, range, data object, list capacity)
cats = [
  (1, 17503, 'XBoard', 7, 'xboard.hex', '', rng('LUMET', 10, 20, 1, 5),
   data(17501, 'xboard.hex', bytes(range(1, 10))), 4),
  (3, 17510, 'Control', 300, 'control.bin', '', rng('LUMET', 0, 99, 2, 9),
   data(17511, 'control.bin', b'PROGRAM'), 1),
  (2, 17512, 'Scripts', 12, 'scripts', 'en', rng('LUMET', 1, 2, 3, 4),
   lst([data(17513, 'a.1.scc', b'\x01\x02'), data(17513, 'b.2.scc', b'')], 2), 1),
  (4, 17508, 'NX4827', 5, 'display.tft', 'de', rng('LUMET', -5, 5, -1, 1),
   data(17509, 'display.tft', b'\xff' * 5), 1),
]
def catalogue(pts):
    return b''.join(obj(17504, struct.pack('<ii', 0, k) +
                        lst([item(c, n, v, f, l, pt, r)], cap))
                    for (k, c, n, v, f, l, r, d, cap), pt in zip(cats, pts))
# The package's record and the catalogue's, up to the catalogue section.
head = obj(17505, struct.pack('<i', 0) + s('Golden package') + struct.pack('<i', 4242) +
           obj(17506, struct.pack('<i', 0)))
data_start = len(head) + len(catalogue([0] * 4))
section, offsets = b'', []
for (k, c, n, v, f, l, r, d, cap) in cats:
    section += struct.pack('<H', 17504) + struct.pack('<ii', 0, k) + \
               struct.pack('<Hiih', 150, 1, cap, 16)
    offsets.append(data_start + len(section))
    section += d
out = head + catalogue(offsets) + section
print(out.hex())
print(data_start, len(head))
# Per item: its data object, its catalogue record, its ItemPt field, and the data object's
# Size field (for the scripts item, its list's count).
pos = len(head)
for (k, c, n, v, f, l, r, d, cap), off in zip(cats, offsets):
    start = pos + 2 + 8 + 2 + 10
    pt = start + 2 + 4 + len(s(n)) + 4 + len(s(f)) + len(s(l))
    size = off + 2 + 4 + len(s(f)) if k != 2 else off + 2
    print(off, start, pt, size)
    pos += len(obj(17504, struct.pack('<ii', 0, k) + lst([item(c, n, v, f, l, 0, r)], cap)))
)PY";

}  // namespace

const TGoldenPackage& GoldenPackage() {
  static const TGoldenPackage golden = [] {
    TGoldenPackage g;
    std::istringstream out(RunPython(PY_PACKAGE_WRITER));
    std::string hex;
    // Both sections open with 2 + 8 + 12 bytes of headers, so the first item has Data = DataStart
    // + 22 and Record = CatalogStart + 22.
    out >> hex >> g.DataStart >> g.CatalogStart;
    g.Bytes = HexBytes(hex);
    // An item is stored only after all four of its numbers were read, so output that ends early
    // gives fewer items, not a half-filled one.
    TGoldenItem item;
    while (out >> item.Data >> item.Record >> item.ItemPt >> item.SizeField) g.Items.push_back(item);
    return g;
  }();
  return golden;
}

}  // namespace lumet::test
