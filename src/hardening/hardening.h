// Makes the server process safer before it serves any request: removes
// dynamic-loader variables from the environment (so no child inherits an
// injected library or loader setting), switches core files off and refuses
// debugger attachment.
//
// Both operations run once, on the main thread, at start-up, before any
// other thread exists: they change process-wide state (the environment, a
// resource limit, the dumpable/attach flag) and are not thread-safe. Their
// effects last for the life of the process and are inherited by children.
#ifndef PAVIK_HARDENING_HARDENING_H_
#define PAVIK_HARDENING_HARDENING_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pavik::hardening {

// Removes every dangerous variable from the process environment and returns
// their names as spelled there, in environment order (empty when none). A
// failure to remove a variable is not reported; such a name is still listed.
std::vector<std::string> StripDangerousEnv();

struct HardeningError {
  int exit_code;      // status the process is to exit with (7 or 6)
  std::string cause;  // the system's description of the failure
  // "hardening failure (exit %d): %v"
  std::string message() const;
};

// Core-file size limit 0 (soft and hard; exit code 7 when refused), then
// debugger attachment refused (exit code 6 when the request fails). Stops
// at the first failure, so a core-limit failure leaves attachment allowed.
// Irreversible: an unprivileged process cannot raise the hard limit again.
std::optional<HardeningError> Apply();

// Internal steps, exposed for tests.
//
// The variable name of an environment entry: the text before the first
// "=", or the whole entry when it has none.
std::string_view envName(std::string_view entry);
// True when the ASCII upper-cased `name` equals one of the exact loader
// variable names or begins with one of the loader prefixes.
bool isDangerousEnv(std::string_view name);

}  // namespace pavik::hardening

#endif  // PAVIK_HARDENING_HARDENING_H_
