// The steps behind project/scan (see methods.h for the method itself): one
// directory level of the walk and the display order of its entries.
#ifndef PAVIK_TOOLS_GIT_PROJECT_SCAN_H_
#define PAVIK_TOOLS_GIT_PROJECT_SCAN_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "gitignore/matcher.h"
#include "json/value.h"

namespace pavik::tools {

inline constexpr int64_t kDefaultScanBudget = 100000;

// Shared by all levels of one walk.
struct ScanState {
  int64_t limit = kDefaultScanBudget;  // entries that may be counted
  int64_t count = 0;                   // entries counted so far
  bool truncated = false;              // an entry passed the filters after the budget ran out
};

enum class ScanEntryType { kDirectory, kRegular, kSymlink, kOther };

// One entry of a directory as read, before filtering.
struct ScanEntry {
  std::string name;
  ScanEntryType type = ScanEntryType::kOther;
  std::string lowerName;  // display-order key; empty when `name` is its own key
  // Status without following links, when it was taken (once per entry).
  bool hasInfo = false;
  int64_t size = 0;
  time_t modified = 0;

  const std::string& sortKey() const { return lowerName.empty() ? name : lowerName; }
};

// Display order: directories first, then by lower-cased name in byte order
// (ties broken by the name itself so that the order is always the same).
void sortDirEntries(std::vector<ScanEntry>& entries);

// Lists the directory `dirPath` (`relPath` from the scanned directory, empty
// for the scanned directory itself) under `matcher` extended by the
// directory's own ignore file, and recurses into its subdirectories. Returns
// the directory's nodes as ProjectTreeNode records:
//   {"name","relativePath","kind":"directory","children"?} or
//   {"name","relativePath","kind":"file","size"?,"modifiedAt"?}.
// Symbolic links, ".git" directories and ignored entries are skipped
// uncounted; every other entry is counted against `state` (special files
// too, though they get no node). An unreadable directory gives no nodes.
//
// Reads each directory once and examines each listed regular file once
// without following links; holds one directory descriptor at a time.
json::List scanDirectory(const std::string& dirPath, const std::string& relPath,
                         const gitignore::Matcher& matcher, ScanState& state);

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_GIT_PROJECT_SCAN_H_
