// git/diffStats: how far the working tree has moved from HEAD, counted by
// Git for tracked files and by us for untracked ones, with the repository's
// ignore files applied on top of Git's own output.
#include "tools/git/diff_stats.h"

#include <system_error>
#include <thread>

#include "base/text.h"
#include "json/decode.h"
#include "tools/git/git_runner.h"
#include "tools/git/methods.h"
#include "workspace/paths.h"

namespace pavik::tools {
namespace {

// The request's "rootPath", or empty. A decoding fault is ignored and what
// was decoded before it is used, so malformed params act like no rootPath.
std::string decodeRootPath(std::string_view params) {
  std::string rootPath;
  if (!params.empty()) static_cast<void>(json::Fields().Text("rootPath", &rootPath).Decode(params));
  return rootPath;
}

// Calls `fn` on each line of `text` (split at "\n").
template <typename Fn>
void forEachLine(std::string_view text, Fn fn) {
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    fn(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

std::string replaceDoubleSlashes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '/') ++i;
  }
  return out;
}

struct RawOutputs {
  std::string numstat;
  std::string untracked;
};

// The tracked-file diff against `head` and the untracked listing, run at the
// same time; returns when both have finished.
RawOutputs runDiffAndListing(const std::string& dir, const std::string& head) {
  RawOutputs out;
  auto diff = [&] { out.numstat = runGit(dir, {"diff", "--numstat", "--find-renames", head}); };
  auto listing = [&] {
    out.untracked = runGit(dir, {"ls-files", "--others", "--exclude-standard"});
  };
  try {
    std::thread diffTask(diff);
    listing();
    diffTask.join();
  } catch (const std::system_error&) {  // no thread to be had: one after the other
    diff();
    listing();
  }
  return out;
}

// Whether `text` is a full object name as "rev-parse HEAD" prints it. In a
// repository without commits the command fails yet still prints "HEAD",
// which must count as "no commit" rather than as a revision.
bool isObjectName(std::string_view text) {
  if (text.size() != 40 && text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The examined directory relative to the top level, or empty when they are
// the same or no relative path can be formed.
std::string prefixFor(const std::string& topLevel, const std::string& dir) {
  if (topLevel == dir) return "";
  std::string rel;
  if (!workspace::Rel(topLevel, dir, &rel) || rel == ".") return "";
  return rel;
}

}  // namespace

int64_t parseNumstatCount(std::string_view field) {
  std::string_view digits = field;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return 0;
  uint64_t value = 0;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (value > (limit - d) / 10) return 0;  // out of range
    value = value * 10 + d;
  }
  return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

std::string extractUpdatedPath(std::string_view field) {
  constexpr std::string_view kArrow = " => ";
  const size_t open = field.find('{');
  if (open != std::string_view::npos) {
    const size_t close = field.find('}', open);
    if (close != std::string_view::npos) {
      const std::string_view inner = field.substr(open + 1, close - open - 1);
      const size_t arrow = inner.find(kArrow);
      if (arrow != std::string_view::npos) {
        std::string joined(field.substr(0, open));
        joined += inner.substr(arrow + kArrow.size());
        joined += field.substr(close + 1);
        return replaceDoubleSlashes(joined);
      }
    }
  }
  const size_t arrow = field.rfind(kArrow);
  if (arrow != std::string_view::npos) {
    return std::string(TrimSpace(field.substr(arrow + kArrow.size())));
  }
  return std::string(field);
}

std::vector<NumstatEntry> parseNumstatOutput(std::string_view output) {
  std::vector<NumstatEntry> entries;
  if (output.empty()) return entries;
  forEachLine(output, [&entries](std::string_view line) {
    line = TrimSpace(line);
    const size_t tab1 = line.find('\t');
    if (line.empty() || tab1 == std::string_view::npos) return;
    const size_t tab2 = line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) return;
    std::string path = extractUpdatedPath(TrimSpace(line.substr(tab2 + 1)));
    if (path.empty()) return;
    entries.push_back(NumstatEntry{std::move(path), parseNumstatCount(line.substr(0, tab1)),
                                   parseNumstatCount(line.substr(tab1 + 1, tab2 - tab1 - 1))});
  });
  return entries;
}

std::vector<std::string> splitNonEmpty(std::string_view text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  forEachLine(text, [&lines](std::string_view line) {
    line = TrimSpace(line);
    if (!line.empty()) lines.emplace_back(line);
  });
  return lines;
}

void addParentDirs(std::set<std::string>& dirs, std::string_view path) {
  for (size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    if (slash > 0) dirs.emplace(path.substr(0, slash));
  }
}

gitignore::Matcher buildNestedMatcher(const std::string& topLevel,
                                      const std::vector<NumstatEntry>& entries,
                                      const std::vector<std::string>& untracked) {
  gitignore::Matcher m = gitignore::Matcher::New();
  m.AddDefaults({"node_modules/"});
  m = m.LoadDirectory(topLevel, "");
  std::set<std::string> dirs;  // byte order puts every directory after its ancestors
  for (const NumstatEntry& e : entries) addParentDirs(dirs, e.path);
  for (const std::string& p : untracked) addParentDirs(dirs, p);
  for (const std::string& dir : dirs) m = m.LoadDirectory(workspace::Join(topLevel, dir), dir);
  return m;
}

std::vector<NumstatEntry> filterIgnoredEntries(std::vector<NumstatEntry> entries,
                                               const gitignore::Matcher& matcher) {
  std::erase_if(entries, [&](const NumstatEntry& e) { return matcher.IsIgnored(e.path, false); });
  return entries;
}

std::vector<std::string> filterIgnoredPaths(std::vector<std::string> paths,
                                            const gitignore::Matcher& matcher) {
  std::erase_if(paths, [&](const std::string& p) { return matcher.IsIgnored(p, false); });
  return paths;
}

Result<std::optional<json::Value>> GitDiffStats(const workspace::PathResolver& resolver,
                                                std::string_view params) {
  std::string dir = decodeRootPath(params);
  if (dir.empty()) dir = resolver.Root();
  const std::string head = runGit(dir, {"rev-parse", "HEAD"});
  if (!isObjectName(head)) return std::optional<json::Value>();

  RawOutputs raw = runDiffAndListing(dir, head);
  std::string topLevel = runGit(dir, {"rev-parse", "--show-toplevel"});
  if (topLevel.empty()) topLevel = dir;
  const std::string prefix = prefixFor(topLevel, dir);

  std::vector<NumstatEntry> entries = parseNumstatOutput(raw.numstat);
  std::vector<std::string> untracked = splitNonEmpty(raw.untracked);
  if (!prefix.empty()) {
    for (std::string& p : untracked) p.insert(0, prefix + '/');
  }
  const gitignore::Matcher matcher = buildNestedMatcher(topLevel, entries, untracked);
  entries = filterIgnoredEntries(std::move(entries), matcher);
  untracked = filterIgnoredPaths(std::move(untracked), matcher);

  int64_t insertions = countUntrackedLines(topLevel, untracked);
  int64_t deletions = 0;
  for (const NumstatEntry& e : entries) {
    insertions += e.insertions;
    deletions += e.deletions;
  }
  const int64_t filesChanged = static_cast<int64_t>(entries.size() + untracked.size());
  if (filesChanged == 0 && insertions == 0 && deletions == 0) return std::optional<json::Value>();
  return std::optional<json::Value>(json::Record{
      {"filesChanged", filesChanged}, {"insertions", insertions}, {"deletions", deletions}});
}

}  // namespace pavik::tools
