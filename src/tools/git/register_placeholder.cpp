// Placeholder registration until the family lands.
#include "tools/catalog/catalog.h"

namespace pavik::tools {
// Registers nothing, so a registry gets no Git tools from this call.
void registerGitTools(Registry&) {}
}  // namespace pavik::tools

#include "tools/git/methods.h"

namespace pavik::tools {
Result<json::Value> ProjectScan(const workspace::PathResolver&, std::string_view) {
  // Fails on every call, whatever the resolver and arguments are.
  return Status::Error("project/scan is not available yet");
}
Result<std::optional<json::Value>> GitDiffStats(const workspace::PathResolver&,
                                                std::string_view) {
  // An empty optional, not an error: no statistics and no failure.
  return std::optional<json::Value>();
}
}  // namespace pavik::tools
