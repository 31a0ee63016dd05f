// Starting one child process. Every program this server starts goes through
// Spawn, so that every child gets the same clean start: default signal
// dispositions, an empty signal mask, standard input from the null device,
// no descriptor of the server except the two output pipes it is given.
#ifndef PAVIK_TOOLS_PROCESS_SPAWN_H_
#define PAVIK_TOOLS_PROCESS_SPAWN_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"

namespace pavik::tools {

struct SpawnOptions {
  // A name without "/" is looked up on the server's PATH; a name with "/" is
  // used as given (relative names are taken against `cwd`).
  std::string program;
  // The arguments after the program name.
  std::vector<std::string> args;
  // Working directory of the child; empty = the server's.
  std::string cwd;
  // Descriptors that become the child's standard output and error; -1 = the
  // null device.
  int stdout_fd = -1;
  int stderr_fd = -1;
  // Make the child the leader of a new process group.
  bool new_process_group = true;
  // Variables set (or replaced) in the child's copy of the server's
  // environment, e.g. {"PWD", cwd}.
  std::vector<std::pair<std::string, std::string>> env_overrides;
};

// Starts the child and returns its pid. Fails (nothing started) when the
// program cannot be found or executed, when the program or an argument holds
// a NUL byte, or when the working directory cannot be entered. The caller
// reaps the child.
// REQUIRES: `stdout_fd` and `stderr_fd` are -1 or above 2 (0 to 2 are the
// server's own protocol streams and are never handed on); otherwise fails.
// Thread-safe; reads the process environment at the time of the call.
Result<pid_t> Spawn(const SpawnOptions& options);

// Creates a pipe whose two ends are close-on-exec: {read end, write end}.
// The caller owns both descriptors. Fails with the system's description.
Result<std::pair<int, int>> MakePipe();

// The path of the executable file `name` would start as, looked up like
// Spawn does: a name with "/" is checked as given, any other name in the
// directories of the server's PATH (relative and empty entries are skipped,
// so nothing is found through the server's working directory). nullopt when
// there is no regular file with execute permission. Thread-safe.
std::optional<std::string> FindExecutable(std::string_view name);

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_PROCESS_SPAWN_H_
