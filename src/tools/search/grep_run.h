// One content search over the workspace: the walk, the glob filter and the
// file searches, with the results in walk order.
//
// The calling thread walks the tree and opens each selected file; a few
// worker threads read and search the files. Each worker writes into its own
// buffers and the pieces are joined in walk order at the end, so the result
// does not depend on how the work was spread. Non-regular entries (named
// pipes, sockets, devices) are passed over before they are opened, and files
// are opened without blocking and checked again after opening, so a search
// never waits on one.
#ifndef PAVIK_TOOLS_SEARCH_GREP_RUN_H_
#define PAVIK_TOOLS_SEARCH_GREP_RUN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "glob/glob.h"
#include "tools/search/file_search.h"

namespace pavik::tools {

struct FileCount {
  std::string path;
  int64_t count = 0;
};

struct GrepRunResult {
  // Content mode only: "path:line:column: match\n" per match, and the JSON
  // list of the match objects (empty text when there is no match).
  std::string text;
  std::string matches_json;
  // Every file with at least one match, in walk order.
  std::vector<FileCount> files;
  int64_t total = 0;
};

// Searches every regular file below `root` whose relative path `filter`
// accepts (every file when `filter` is null). `workers` is the number of
// searching threads; 0 searches on the calling thread only. Cannot fail:
// unreadable entries are passed over.
GrepRunResult RunGrep(const std::string& root, const glob::Pattern* filter, const Grep& grep,
                      int workers);

// The number of workers a search uses on this machine.
int DefaultGrepWorkers();

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_SEARCH_GREP_RUN_H_
