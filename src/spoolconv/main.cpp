// spoolconv: started by the printer driver once per job. Whatever happens it ends with 0, as
// the driver expects, and lets no exception out.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/registry_store.h"
#include "spoolconv/spool_args.h"
#include "spoolconv/spool_convert.h"

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    lumet::TSocketNotifier notifier;
    lumet::TSpawnLauncher launcher;
    lumet::TSpoolEnvironment env;
    env.Registry = &lumet::ProgramRegistry(lumet::RegRoot::LocalMachine);
    env.Notifier = &notifier;
    env.Launcher = &launcher;
    env.Opener = lumet::SpoolOpener();
    lumet::RunSpoolconv(lumet::JoinSpoolArguments(args), env);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "spoolconv: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "spoolconv: stopped by an unknown failure\n");
  }
  return 0;
}
