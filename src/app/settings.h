// The two settings of the server, the workspace root and the log level, from
// the command line, else the environment, else a default.
#ifndef PAVIK_APP_SETTINGS_H_
#define PAVIK_APP_SETTINGS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace pavik::app {

// The value following the first argument equal to `flag` that has one;
// nullopt when there is none. `args` excludes the program name.
std::optional<std::string> ScanFlag(const std::vector<std::string>& args, std::string_view flag);

// Level word (compared after lower-casing, no trimming) to level; anything
// unknown is info (0).
int parseLogLevel(std::string_view word);

// The minimum level: the flag's value, else QV_LOG_LEVEL when non-empty and
// no argument equals "--log-level", else info. `env_level` is the
// variable's value (nullptr when unset).
int selectLogLevel(const std::vector<std::string>& args, const char* env_level);

// The root text: the flag's value unchanged, else QV_WORKSPACE_ROOT when
// non-empty, else the working directory made absolute and clean.
Result<std::string> resolveWorkspaceRoot(const std::vector<std::string>& args,
                                         const char* env_root);

}  // namespace pavik::app

#endif  // PAVIK_APP_SETTINGS_H_
