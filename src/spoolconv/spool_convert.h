// spoolconv as a function: one job of the printer driver, from its command line to the launch
// of the application that takes the converted pages. It reaches the outside only through the
// environment's registry store, notifier, launcher and log, and the files of the job.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/registry_store.h"
#include "spoolconv/notify_socket.h"
#include "spoolconv/spool_launch.h"
#include "spoolconv/spool_log.h"

namespace lumet {

struct TSpoolEnvironment {
  RegistryStore* Registry = nullptr;  // the machine-wide root, holding the driver key
  TSpoolNotifier* Notifier = nullptr;
  TSpoolLauncher* Launcher = nullptr;
  // Opens the log named by the driver key; the default writes the file.
  std::function<std::unique_ptr<TSpoolLog>(const std::filesystem::path&)> OpenLog;
  std::string Opener = SPOOL_OPENER;  // starts each file when the key names no application
};

// Runs one job. Throws only what the registry store throws for a damaged store file; the
// program's main catches it.
void RunSpoolconv(std::string_view commandLine, TSpoolEnvironment& env);

}  // namespace lumet
