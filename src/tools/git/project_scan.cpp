// project/scan: the project's tree of directories and regular files in
// display order, without what the ignore files exclude, within a budget of
// entries.
//
// Each directory is read once through one descriptor; the entries that will
// be listed are examined (lstat relative to that descriptor) before it is
// closed, so that the walk holds a single directory open however deep it
// goes.
#include "tools/git/project_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/clock.h"
#include "json/decode.h"
#include "tools/git/lower_case.h"
#include "tools/git/methods.h"

namespace pavik::tools {
namespace {

constexpr char kIgnoreFileName[] = ".gitignore";

ScanEntryType typeOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return ScanEntryType::kDirectory;
  if (S_ISREG(mode)) return ScanEntryType::kRegular;
  if (S_ISLNK(mode)) return ScanEntryType::kSymlink;
  return ScanEntryType::kOther;
}

void takeInfo(const struct stat& st, ScanEntry* e) {
  e->hasInfo = true;
  e->size = static_cast<int64_t>(st.st_size);
  e->modified = st.st_mtime;
}

// Classifies an entry from its directory record; only when the file system
// does not tell the type there is the entry examined, and that status kept.
bool classify(int dirFd, const struct dirent* d, ScanEntry* e) {
  switch (d->d_type) {
    case DT_DIR:
      e->type = ScanEntryType::kDirectory;
      return true;
    case DT_REG:
      e->type = ScanEntryType::kRegular;
      return true;
    case DT_LNK:
      e->type = ScanEntryType::kSymlink;
      return true;
    case DT_UNKNOWN:
      break;
    default:
      e->type = ScanEntryType::kOther;
      return true;
  }
  struct stat st;
  if (fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;  // gone meanwhile
  e->type = typeOfMode(st.st_mode);
  takeInfo(st, e);
  return true;
}

// All entries of the open directory, or nullopt when reading fails part way.
std::optional<std::vector<ScanEntry>> readEntries(DIR* dir, bool* hasIgnoreFile) {
  const int fd = dirfd(dir);
  std::vector<ScanEntry> entries;
  for (;;) {
    errno = 0;
    const struct dirent* d = readdir(dir);
    if (d == nullptr) {
      if (errno != 0) return std::nullopt;
      return entries;
    }
    const std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    ScanEntry e;
    if (!classify(fd, d, &e)) continue;
    e.name = name;
    if (NeedsLowering(e.name)) {
      e.lowerName = ToLowerUnicode(e.name);
      if (e.lowerName == e.name) e.lowerName.clear();
    }
    if (name == kIgnoreFileName) *hasIgnoreFile = true;
    entries.push_back(std::move(e));
  }
}

// An entry that passed the filters and will be counted (budget allowing).
struct Listed {
  ScanEntry entry;
  std::string relPath;
};

// Applies the filters in display order and examines the regular files among
// the survivors, while the directory is still open.
std::vector<Listed> filterEntries(std::vector<ScanEntry>& entries, const std::string& relPath,
                                  const gitignore::Matcher& matcher, int dirFd) {
  std::vector<Listed> listed;
  listed.reserve(entries.size());
  for (ScanEntry& e : entries) {
    if (e.type == ScanEntryType::kSymlink) continue;
    const bool isDir = e.type == ScanEntryType::kDirectory;
    if (isDir && gitignore::IsDefaultIgnoredDir(e.name)) continue;
    std::string rel = relPath.empty() ? e.name : relPath + "/" + e.name;
    if (matcher.IsIgnored(rel, isDir)) continue;
    if (e.type == ScanEntryType::kRegular && !e.hasInfo) {
      struct stat st;
      if (fstatat(dirFd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) takeInfo(st, &e);
    }
    listed.push_back(Listed{std::move(e), std::move(rel)});
  }
  return listed;
}

json::Value fileNode(Listed&& f) {
  json::Record r;
  r.reserve(5);
  r.emplace_back("name", std::move(f.entry.name));
  r.emplace_back("relativePath", std::move(f.relPath));
  r.emplace_back("kind", "file");
  if (f.entry.hasInfo) {
    r.emplace_back("size", f.entry.size);
    r.emplace_back("modifiedAt", FormatUtc(f.entry.modified));
  }
  return json::Value(std::move(r));
}

json::Value directoryNode(Listed&& d, json::List children) {
  json::Record r;
  r.reserve(4);
  r.emplace_back("name", std::move(d.entry.name));
  r.emplace_back("relativePath", std::move(d.relPath));
  r.emplace_back("kind", "directory");
  if (!children.empty()) r.emplace_back("children", std::move(children));
  return json::Value(std::move(r));
}

json::List scanLevel(const std::string& dirPath, const std::string& relPath,
                     const gitignore::Matcher& matcher, ScanState& state, bool followLink);

// Counts and lists the filtered entries of one directory in order,
// descending into subdirectories, until the budget runs out.
json::List visit(std::vector<Listed>& listed, const std::string& dirPath,
                 const gitignore::Matcher& matcher, ScanState& state) {
  json::List nodes;
  nodes.reserve(listed.size());
  for (Listed& l : listed) {
    if (state.truncated) break;
    if (state.count >= state.limit) {
      state.truncated = true;
      break;
    }
    ++state.count;
    if (l.entry.type == ScanEntryType::kDirectory) {
      std::string childPath = dirPath + "/" + l.entry.name;
      json::List children = scanLevel(childPath, l.relPath, matcher, state, false);
      nodes.push_back(directoryNode(std::move(l), std::move(children)));
    } else if (l.entry.type == ScanEntryType::kRegular) {
      nodes.push_back(fileNode(std::move(l)));
    }  // anything else stays counted but gets no node
  }
  return nodes;
}

// scanDirectory; `followLink` is false below the scanned directory, where a
// directory replaced by a link meanwhile must not be entered.
json::List scanLevel(const std::string& dirPath, const std::string& relPath,
                     const gitignore::Matcher& matcher, ScanState& state, bool followLink) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  const int fd = open(dirPath.c_str(), flags);
  if (fd < 0) return {};
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return {};
  }
  bool hasIgnoreFile = false;
  std::optional<std::vector<ScanEntry>> entries = readEntries(dir, &hasIgnoreFile);
  if (!entries) {
    closedir(dir);
    return {};
  }
  std::optional<gitignore::Matcher> extended;
  if (hasIgnoreFile) {
    if (std::optional<std::string> rules = gitignore::ReadIgnoreFileAt(fd)) {
      extended = matcher.WithFile(relPath, *rules);
    }
  }
  const gitignore::Matcher& here = extended ? *extended : matcher;
  sortDirEntries(*entries);
  std::vector<Listed> listed = filterEntries(*entries, relPath, here, fd);
  closedir(dir);
  return visit(listed, dirPath, here, state);
}

// Last element of the path as given, trailing "/" ignored; not cleaned.
std::string lastElement(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

void sortDirEntries(std::vector<ScanEntry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const ScanEntry& a, const ScanEntry& b) {
    const bool aDir = a.type == ScanEntryType::kDirectory;
    const bool bDir = b.type == ScanEntryType::kDirectory;
    if (aDir != bDir) return aDir;
    const int c = a.sortKey().compare(b.sortKey());
    if (c != 0) return c < 0;
    return a.name < b.name;
  });
}

json::List scanDirectory(const std::string& dirPath, const std::string& relPath,
                         const gitignore::Matcher& matcher, ScanState& state) {
  return scanLevel(dirPath, relPath, matcher, state, true);
}

Result<json::Value> ProjectScan(const workspace::PathResolver& resolver, std::string_view params) {
  std::string rootPath;
  std::optional<int64_t> maxNodes;
  if (!params.empty()) {
    // Each member on its own, so that a malformed one leaves the other
    // decoded; faults are ignored and leave the defaults.
    static_cast<void>(json::Fields().Text("rootPath", &rootPath).Decode(params));
    static_cast<void>(json::Fields().Int("maxNodes", &maxNodes).Decode(params));
  }
  std::string dir = std::move(rootPath);
  if (dir.empty()) dir = resolver.Root();
  ScanState state;
  state.limit = maxNodes && *maxNodes >= 1 ? *maxNodes : kDefaultScanBudget;
  gitignore::Matcher matcher = gitignore::Matcher::New();
  matcher.AddDefaults({"node_modules/"});
  json::List tree = scanDirectory(dir, "", matcher, state);

  std::string rootName = lastElement(dir);
  json::Record result;
  result.reserve(6);
  result.emplace_back("rootPath", std::move(dir));
  result.emplace_back("rootName", std::move(rootName));
  result.emplace_back("tree", std::move(tree));
  result.emplace_back("truncated", state.truncated);
  result.emplace_back("totalNodeCount", state.count);
  result.emplace_back("scannedAt", NowUtc());
  return json::Value(std::move(result));
}

}  // namespace pavik::tools
