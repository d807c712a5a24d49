// SPDX-License-Identifier: MIT
// Runs a program as a user runs it, its standard output (and, if asked,
// its standard error) sent to /dev/null, and waits for its end.
#ifndef KORVAL_BENCH_QUIET_RUN_H_
#define KORVAL_BENCH_QUIET_RUN_H_

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace korval::bench {

// Runs `args` (the program's path first): true when it exits with 0.
// `usage`, when given, receives the child's resource use (its peak
// resident memory, for one).
inline bool RunQuietly(std::vector<std::string> args, bool quiet_stderr, rusage* usage = nullptr) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (quiet_stderr) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  rusage ignored{};
  if (wait4(child, &status, 0, usage != nullptr ? usage : &ignored) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace korval::bench

#endif  // KORVAL_BENCH_QUIET_RUN_H_
