// Arbitrary bytes read as one object of any registered class. A load either fails with a
// stream error or yields an object whose stored form is a fixed point: written, read back and
// written again it gives the same bytes (nothing read is lost or invented on the way).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "app/program_classes.h"
#include "engine/object_stream.h"
#include "engine/stream_errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const lumet::TTypeRegistry& registry = lumet::ProgramTypeRegistry();
  std::unique_ptr<lumet::TStreamableObject> object;
  try {
    lumet::TObjectStream in(data, size, registry);
    object = in.Get(lumet::TStreamableObject::StaticClass());
  } catch (const lumet::EStreamError&) {
    return 0;
  } catch (const lumet::EListError&) {
    return 0;
  }
  lumet::TObjectStream first(registry);
  first.Put(*object);
  first.SetPosition(0);
  std::unique_ptr<lumet::TStreamableObject> again =
      first.Get(lumet::TStreamableObject::StaticClass());
  if (first.Remaining() != 0) std::abort();
  lumet::TObjectStream second(registry);
  second.Put(*again);
  if (second.Bytes() != first.Bytes()) std::abort();
  return 0;
}
