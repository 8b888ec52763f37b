// The text form of scripts: any bytes given to the importer either fail with EScriptText or give
// a script whose exported text imports back to the same binary script.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "app/program_classes.h"
#include "engine/comm_script.h"
#include "engine/object_stream.h"
#include "engine/script_text.h"

namespace {

std::string Binary(const lumet::TCommScript& script) {
  lumet::TObjectStream s(lumet::ProgramTypeRegistry());
  s.Put(script);
  return s.Data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<lumet::TCommScript> script;
  try {
    script = lumet::ImportScriptText(text, lumet::ProgramTypeRegistry(), "fuzz.1.txt");
  } catch (const lumet::EScriptText&) {
    return 0;
  }
  // Whatever imported must export, and the export must give the same bytes back.
  const std::string binary = Binary(*script);
  const std::string exported = lumet::ExportScriptText(*script, lumet::ProgramTypeRegistry());
  const std::unique_ptr<lumet::TCommScript> again = lumet::ImportScriptText(exported, lumet::ProgramTypeRegistry());
  if (Binary(*again) != binary) std::abort();
  if (lumet::DecompileScriptFile(binary, lumet::ProgramTypeRegistry()) != exported) std::abort();
  return 0;
}
