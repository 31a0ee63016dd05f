// Definitions and registration of the search tools.
#include "tools/catalog/catalog.h"
#include "tools/search/search_tools.h"

namespace pavik::tools {
namespace {

// Definition of file_search_glob. Its input schema has a single string property, "pattern", which
// is also the only required field.
ToolDefinition globDefinition() {
  return {"file_search_glob",
          "Search for files matching a glob pattern in the workspace.",
          {json::Map{
               {"pattern", prop("string", "Glob pattern (e.g. **/*.java)")},
           },
           {"pattern"}}};
}

// Only "pattern" is required. contextLines has a minimum of 0 and mode is limited to three names
// in the schema, though the handler formats any other mode string as well.
ToolDefinition grepDefinition() {
  return {"file_search_grep",
          "Search file contents using a regular expression.",
          {json::Map{
               {"pattern", prop("string", "Regular expression pattern")},
               {"glob", prop("string", "Glob filter for files (default **/**)")},
               {"contextLines", propWithMin("integer", "Lines of context around matches", 0)},
               {"mode", propEnum("string", "Output mode", {"content", "files", "count"})},
               {"caseSensitive", prop("boolean", "Case sensitive search (default true)")},
           },
           {"pattern"}}};
}

}  // namespace

// Pairs each definition with its handler from search_tools.h.
void registerSearchTools(Registry& r) {
  r.Register(globDefinition(), fileSearchGlob);
  r.Register(grepDefinition(), fileSearchGrep);
}

}  // namespace pavik::tools
