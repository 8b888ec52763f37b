// Arbitrary bytes as a script file, loaded the way the module loads every script: either nothing
// comes back (and nothing throws), or a script whose commands are bound to the module, can be
// shown and indented, and whose stored form is a fixed point (saved, loaded and saved again it
// gives the same bytes).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/program_classes.h"
#include "engine/flow_control.h"
#include "engine/module.h"
#include "engine/object_stream.h"
#include "engine/script_file.h"
#include "platform/clock.h"

namespace {

// A private file, made once, and removed with its reservation when the run ends.
std::string g_reserved;
std::string g_scratch;

void RemoveScratch() {
  std::remove(g_scratch.c_str());
  std::remove(g_reserved.c_str());
}

const std::string& ScratchFile() {
  if (g_scratch.empty()) {
    char name[] = "/tmp/fuzz_script_file.XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    g_reserved = name;
    g_scratch = g_reserved + ".scc";
    std::atexit(RemoveScratch);
  }
  return g_scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& file = ScratchFile();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  lumet::ManualClock clock;
  lumet::TModule module(lumet::ProgramTypeRegistry(), clock);
  module.NewPackDriver(1);
  std::unique_ptr<lumet::TCommScript> script = module.LoadScriptFromFile(file);
  if (script == nullptr) return 0;
  for (int i = 0; i < script->Count(); ++i) {
    lumet::TBaseCommand* c = script->Command(i);
    if (c->FModule != &module) std::abort();
    (void)c->GetIndentDisplayName();
  }
  lumet::IndentCommands(*script);

  lumet::TObjectStream first(lumet::ProgramTypeRegistry());
  first.Put(*script);
  first.SetPosition(0);
  std::unique_ptr<lumet::TCommScript> again = lumet::ReadScript(first);
  if (again == nullptr || first.Remaining() != 0) std::abort();
  lumet::TObjectStream second(lumet::ProgramTypeRegistry());
  second.Put(*again);
  if (second.Bytes() != first.Bytes()) std::abort();
  return 0;
}
