// The steps behind git/diffStats (see methods.h for the method itself):
// parsing Git's numstat and untracked listings, filtering the paths through
// the repository's ignore files, and counting lines of untracked files.
//
// All paths here are relative to the repository's top level unless said
// otherwise. Every function is thread-safe; none reports a failure.
#ifndef PAVIK_TOOLS_GIT_DIFF_STATS_H_
#define PAVIK_TOOLS_GIT_DIFF_STATS_H_

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gitignore/matcher.h"

namespace pavik::tools {

// One line of "git diff --numstat": a tracked file and its line counts.
struct NumstatEntry {
  std::string path;
  int64_t insertions = 0;
  int64_t deletions = 0;

  bool operator==(const NumstatEntry&) const = default;
};

// The entries of a numstat listing, in order. Lines with fewer than three
// tab-separated fields or an empty path are skipped.
std::vector<NumstatEntry> parseNumstatOutput(std::string_view output);

// A count field: its decimal value; 0 for "-" (a file Git does not compare
// as text) and for anything that is not a decimal integer.
int64_t parseNumstatCount(std::string_view field);

// The path after a rename, from either of Git's forms: "dir/{a => b}/f"
// gives "dir/b/f", "a => b" gives "b"; any other text is returned unchanged.
std::string extractUpdatedPath(std::string_view field);

// The non-empty lines, each trimmed of surrounding white space, in order.
std::vector<std::string> splitNonEmpty(std::string_view text);

// Adds every proper ancestor directory of `path` to `dirs`: "a/b/c" adds "a"
// and "a/b"; "sub/" adds "sub". Empty names are never added.
void addParentDirs(std::set<std::string>& dirs, std::string_view path);

// A matcher with the default "node_modules/" rule and the ignore files of the
// top level and of every directory on the way to an entry or untracked path.
// Nothing else of the tree is read.
gitignore::Matcher buildNestedMatcher(const std::string& topLevel,
                                      const std::vector<NumstatEntry>& entries,
                                      const std::vector<std::string>& untracked);

// The entries, and the paths, that `matcher` does not ignore as files.
std::vector<NumstatEntry> filterIgnoredEntries(std::vector<NumstatEntry> entries,
                                               const gitignore::Matcher& matcher);
std::vector<std::string> filterIgnoredPaths(std::vector<std::string> paths,
                                            const gitignore::Matcher& matcher);

// Lines of one file: a line ends at "\n", a last line without one counts, an
// empty file has none. Counting stops before the first line of 1 MiB or more
// (not counting its "\n") and at the first read error; a file that cannot be
// opened, or is no regular file after following links, has 0 lines. Reads
// through a fixed buffer; the file is never loaded whole.
int64_t countFileLines(const std::string& path);

// The total of countFileLines over `topLevel` joined with each path, at most
// 32 files being read at any moment. Blocks until all are counted.
int64_t countUntrackedLines(const std::string& topLevel, const std::vector<std::string>& paths);

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_GIT_DIFF_STATS_H_
