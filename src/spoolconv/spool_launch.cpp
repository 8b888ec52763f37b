/*
 * Starts a program from an argument vector, detached from the converter: SpoolOpener picks the
 * default program's name, and TSpawnLauncher reports through TResult whether the start worked, not
 * how the program ended.
 */
#include "spoolconv/spool_launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace lumet {

std::string SpoolOpener() {
  const char* v = std::getenv(SPOOL_OPENER_ENV);
  // A variable set to nothing counts as unset.
  return (v != nullptr && *v != '\0') ? std::string(v) : std::string(SPOOL_OPENER);
}

TResult TSpawnLauncher::Spawn(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return TResult::Failure("No program to start.");
  std::vector<char*> args;
  // The pointers borrow from argv, so argv must stay unchanged until posix_spawnp returns.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int e = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so the message uses e, not errno.
  if (e != 0) {
    return TResult::Failure("Cannot start \"" + argv.front() + "\": " + std::strerror(e) +
                            ". Check the \"extapp\" value of the driver key.");
  }
  return {};
}

}  // namespace lumet
