// Running one external program under a deadline. The shell and build tools
// start every program through runProcess; it collects both output streams
// whole, and on expiry ends the child together with everything it started in
// its process group.
//
//   auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
//   ProcessResult r = runProcess(deadline, resolver.Root(), "sh", {"-c", line});
//   if (r.timed_out) ...
//
// runProcess never fails: a program that cannot be started gives exit code
// -1 and empty outputs, and the cause is dropped on purpose (callers build
// their own message from the exit code).
#ifndef PAVIK_TOOLS_PROCESS_RUNNER_H_
#define PAVIK_TOOLS_PROCESS_RUNNER_H_

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace pavik::tools {

struct ProcessResult {
  // Every byte the child wrote to each stream, in order and unchanged; the
  // streams are never merged and never capped (the deadline bounds them).
  std::string stdout_text;
  std::string stderr_text;
  // The exit status (1 to 255) when the child exited with one; -1 when it
  // was ended by a signal, could not be started, or exited 0 after the
  // deadline; 0 when it exited 0 before the deadline.
  int exit_code = -1;
  // From just before the start attempt to the end of the wait.
  std::chrono::nanoseconds duration{0};
  // The deadline had passed when the wait ended (decided by the clock, so a
  // child that ended just before the deadline may still count as timed out).
  bool timed_out = false;
};

using Deadline = std::chrono::steady_clock::time_point;

// Runs `program` with `args` in working directory `dir` until it has exited
// and both of its output pipes are closed, or until `deadline`.
//
// The child gets: the server's environment with PWD set to the absolute form
// of `dir`; standard input from the null device; two pipes as standard
// output and error; no other descriptor of the server; default signal
// dispositions and an empty signal mask; a new process group that it leads;
// the server's resource limits. A `program` without "/" is looked up on the
// server's PATH; one with "/" is taken relative to `dir`.
//
// On expiry the group gets SIGTERM, 250 ms later SIGKILL. A descendant that
// left the group may keep the pipes open: after the SIGKILL the pipes are
// waited for at most 2 more seconds, then our ends are closed and what was
// collected is returned. A deadline already passed before the start, and a
// NUL byte in `program` or an argument, are start failures.
//
// Blocks the calling thread for the whole run. No child process, descriptor
// or thread of the run outlives the call (except descendants that left the
// group). Thread-safe: concurrent calls are independent.
ProcessResult runProcess(Deadline deadline, std::string_view dir, std::string_view program,
                         const std::vector<std::string>& args);

// Moves the run's outputs into `m` with the members every command tool
// reports: "exitCode", "stdout", "stderr", "durationMs" (whole milliseconds,
// truncated), "timedOut" and "timeoutMs".
void AddRunMembers(json::Map& m, ProcessResult&& run, int64_t timeout_ms);

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_PROCESS_RUNNER_H_
