// The two search tools: file_search_glob and file_search_grep. Handlers of
// the ToolFunc shape; registered by registerSearchTools.
#ifndef PAVIK_TOOLS_SEARCH_SEARCH_TOOLS_H_
#define PAVIK_TOOLS_SEARCH_SEARCH_TOOLS_H_

#include <string_view>

#include "tools/result.h"
#include "workspace/path_resolver.h"

namespace pavik::tools {

// Files whose workspace-relative path matches a glob, newest first.
ToolCallResult fileSearchGlob(const workspace::PathResolver& resolver, std::string_view arguments);

// Regular-expression search of file contents, line by line.
ToolCallResult fileSearchGrep(const workspace::PathResolver& resolver, std::string_view arguments);

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_SEARCH_SEARCH_TOOLS_H_
