// The two methods of this server's own that the dispatcher sends on:
// project/scan and git/diffStats. Both take the request's raw params (empty
// when the request had none).
#ifndef PAVIK_TOOLS_GIT_METHODS_H_
#define PAVIK_TOOLS_GIT_METHODS_H_

#include <optional>
#include <string_view>

#include "base/status.h"
#include "json/value.h"
#include "workspace/path_resolver.h"

namespace pavik::tools {

// The ProjectScanResult as a record (members in their fixed order), or a
// failure whose message is sent as error -32000.
Result<json::Value> ProjectScan(const workspace::PathResolver& resolver, std::string_view params);

// The GitDiffStatsResult, or nullopt when there is nothing to report (the
// response then carries neither result nor error), or a failure.
Result<std::optional<json::Value>> GitDiffStats(const workspace::PathResolver& resolver,
                                                std::string_view params);

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_GIT_METHODS_H_
