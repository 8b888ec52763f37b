// Arbitrary text through the Intel HEX parser, from memory. A parse either fails with a line
// and no image or gives an image within bounds, which then goes through its chunks and its
// stream record unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/engine_classes.h"
#include "engine/object_stream.h"
#include "engine/type_registry.h"
#include "update/bios.h"
#include "update/update_classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumet;
  static const TTypeRegistry registry =
      ComposeRegistry({RegisterEngineClasses, RegisterUpdateClasses});
  TBios bios;
  int32_t length = -1;
  const THexParseResult r = TBios::ParseHexText(
      std::string_view(reinterpret_cast<const char*>(data), size), bios.FBuffer, length);
  if (!r) {
    if (!bios.FBuffer.empty() || length != 0 || r.Error.empty()) __builtin_trap();
    return 0;
  }
  if (length < 1 || length > MAXBYTES || bios.FBuffer.size() != static_cast<size_t>(length)) {
    __builtin_trap();
  }
  std::vector<uint8_t> joined;
  bios.InitProg();
  for (;;) {
    uint32_t address = 0;
    std::vector<uint8_t> chunk;
    bool last = false, done = false;
    bios.GetNextChunk(address, chunk, last, done);
    if (done) break;
    if (address != joined.size() / 3 * 2) __builtin_trap();
    joined.insert(joined.end(), chunk.begin(), chunk.end());
    if (joined.size() > static_cast<size_t>(MAXBYTES) + BIOSCHUNKLEN) __builtin_trap();
  }
  joined.resize(bios.FBuffer.size());
  if (joined != bios.FBuffer) __builtin_trap();

  TObjectStream s(registry);
  s.Put(bios);
  s.SetPosition(0);
  if (s.Get<TBios>()->FBuffer != bios.FBuffer) __builtin_trap();
  return 0;
}
