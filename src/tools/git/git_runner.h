// The one way this server runs the external program "git": a fixed deadline,
// standard output collected as text, every failure folded into empty (or
// partial) output.
#ifndef PAVIK_TOOLS_GIT_GIT_RUNNER_H_
#define PAVIK_TOOLS_GIT_GIT_RUNNER_H_

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace pavik::tools {

inline constexpr std::chrono::seconds kGitTimeout{30};

// Runs "git" (found on the server's PATH) with `args` in directory `dir`,
// with the server's environment, standard input from the null device and
// standard error discarded, for at most kGitTimeout. Returns what the child
// wrote to standard output, trimmed of surrounding Unicode white space,
// whatever happened: a missing program, a failed start, a non-zero exit
// status or a kill at the deadline all show only as empty or partial text.
//
// Blocks the calling thread. Thread-safe: concurrent calls share nothing.
std::string runGit(std::string_view dir, const std::vector<std::string>& args);

// runGit's mechanism with the program and the time limit as parameters. On
// expiry the child alone (not its process group) gets SIGKILL and reading
// stops, even when a descendant still holds the output open; what was written
// by then is returned.
std::string runForOutput(const std::string& program, std::string_view dir,
                         const std::vector<std::string>& args,
                         std::chrono::steady_clock::duration timeout);

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_GIT_GIT_RUNNER_H_
