/*
 * Picks the server's log level and workspace root from the arguments, then from an environment
 * value, then from a default. Both selectors ask ScanFlag first, so a repeated flag yields its
 * first value.
 */
#include "app/settings.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/logger.h"
#include "workspace/paths.h"

namespace pavik::app {

std::optional<std::string> ScanFlag(const std::vector<std::string>& args, std::string_view flag) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == flag) return args[i + 1];
  }
  return std::nullopt;
}

int parseLogLevel(std::string_view word) {
  std::string w(word);
  for (char& c : w) {
    // This changes ASCII capitals only, so " debug" keeps its space and falls to info.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  if (w == "debug") return log::kDebug;
  if (w == "info") return log::kInfo;
  if (w == "warn" || w == "warning") return log::kWarn;
  if (w == "error") return log::kError;
  return log::kInfo;
}

int selectLogLevel(const std::vector<std::string>& args, const char* env_level) {
  if (auto v = ScanFlag(args, "--log-level")) return parseLogLevel(*v);
  // A trailing bare "--log-level" has no value for ScanFlag, yet it still hides the environment
  // value, which gives info.
  bool flag_present = false;
  for (const auto& a : args) flag_present |= a == "--log-level";
  if (!flag_present && env_level != nullptr && *env_level != '\0') {
    return parseLogLevel(env_level);
  }
  return log::kInfo;
}

Result<std::string> resolveWorkspaceRoot(const std::vector<std::string>& args,
                                         const char* env_root) {
  if (auto v = ScanFlag(args, "--workspace-root")) return *v;
  if (env_root != nullptr && *env_root != '\0') return std::string(env_root);
  std::string cwd(4096, '\0');
  // On ERANGE the buffer doubles (4096, 8192, ...) until the path fits; any other error fails the
  // call.
  while (getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) {
      return Status::Error(std::string("cannot determine working directory: ") +
                           std::strerror(errno));
    }
    cwd.resize(cwd.size() * 2);
  }
  // Cuts the string at the terminating NUL so that Clean gets only the path.
  cwd.resize(std::strlen(cwd.c_str()));
  return workspace::Clean(cwd);
}

}  // namespace pavik::app
