// The workspace walk shared by the two search tools.
//
// Depth-first from the workspace root: a directory is reported before its
// contents, and the entries of each directory come in ascending byte order of
// their names. Symbolic links are never followed and never reported. A
// directory whose own name is one of the skipped names (see
// IsSkippedDirName) is neither reported nor entered; the root itself is exempt
// from that test, so a workspace whose directory happens to be called "build"
// is still searched. Entries that cannot be read (a directory that cannot be
// opened or listed, an entry that vanished) are passed over silently.
//
// Not thread-safe; one walk per thread. The walk holds one open descriptor
// per directory level it is inside.
#ifndef PAVIK_TOOLS_SEARCH_WALK_H_
#define PAVIK_TOOLS_SEARCH_WALK_H_

#include <functional>
#include <string>
#include <string_view>

namespace pavik::tools {

// True for the nine names a search never descends into: ".git", ".gradle",
// ".idea", "build", "coverage", "dist", "node_modules", "out", "target".
// Exact, case-sensitive comparison of a single name.
bool IsSkippedDirName(std::string_view name);

enum class EntryKind {
  kDirectory,
  kRegular,
  kOther,  // a named pipe, socket or device: reported, never opened here
};

// One entry. The views and the descriptor are valid during the visitor call
// only.
struct WalkEntry {
  std::string_view path;  // relative to the root, "/"-separated
  std::string_view name;  // the last element of `path`; a NUL follows it
  EntryKind kind;
  int depth;   // 1 for the entries of the root
  int dir_fd;  // open descriptor of the directory that holds the entry
};

// Called for each entry in walk order. For a directory, the return value
// decides whether the walk enters it; for other entries it is ignored.
using WalkVisitor = std::function<bool(const WalkEntry&)>;

// The number of threads a search spreads its work over on this machine.
int SearchThreadCount();

// Walks the tree below `root` (an absolute directory path). Nothing is
// reported when the root cannot be opened.
void WalkWorkspace(const std::string& root, const WalkVisitor& visit);

// Walks the tree below the directory open as `fd` (not closed here), whose
// path relative to the root is `path` ("" for the root) and whose depth is
// `depth` (0 for the root): the same walk as WalkWorkspace from there on.
// Lets callers spread the subtrees of a workspace over threads.
void WalkTree(int fd, std::string_view path, int depth, const WalkVisitor& visit);

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_SEARCH_WALK_H_
