#include "gitignore/matcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"
#include "gitignore/pattern.h"

namespace pavik::gitignore {
namespace {

constexpr char kIgnoreFileName[] = ".gitignore";

// Directory names left out before any rule is consulted, so that no "!" line
// can bring them back.
constexpr std::string_view kAlwaysIgnoredDirs[] = {".git"};

std::string_view lastElement(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The whole content of `name` (relative to `dirFd`), or nullopt when it
// cannot be opened or read or is no regular file. Opening does not block, so
// a named pipe in the tree cannot stall the caller, and a device is never
// read without end.
std::optional<std::string> readRegularFile(int dirFd, const char* name) {
  const int fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> content;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    content.emplace();
    char buf[16384];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) {
        content->append(buf, static_cast<size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        content.reset();
        break;
      }
    }
  }
  close(fd);
  return content;
}

}  // namespace

std::optional<Rule> parsePattern(std::string_view line) {
  Rule rule;
  if (!line.empty() && line.front() == '!') {
    rule.negate = true;
    line.remove_prefix(1);
  }
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  if (line.empty()) return std::nullopt;
  if (line.back() == '/') {
    rule.dirOnly = true;
    line.remove_suffix(1);
  }
  if (!line.empty() && line.front() == '/') {
    rule.anchored = true;
    line.remove_prefix(1);
  } else {
    rule.anchored = line.find('/') != std::string_view::npos;
  }
  if (line.empty()) return std::nullopt;
  rule.pattern = std::string(line);
  return rule;
}

std::vector<Rule> parseGitignore(std::string_view content) {
  std::vector<Rule> rules;
  size_t start = 0;
  for (;;) {
    const size_t end = content.find('\n', start);
    std::string_view line =
        content.substr(start, end == std::string_view::npos ? end : end - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = TrimSpace(line);
    if (!line.empty() && line.front() != '#') {
      if (std::optional<Rule> rule = parsePattern(line)) rules.push_back(std::move(*rule));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return rules;
}

bool matchRule(std::string_view basePath, const Rule& rule, std::string_view path, bool isDir) {
  if (rule.dirOnly && !isDir) return false;
  std::string_view rel = path;
  if (!basePath.empty()) {
    if (path == basePath) {
      rel = ".";
    } else if (path.size() > basePath.size() && path.substr(0, basePath.size()) == basePath &&
               path[basePath.size()] == '/') {
      rel = path.substr(basePath.size() + 1);
    } else {
      return false;
    }
  }
  if (!rule.anchored && rule.pattern.find("**") == std::string::npos) {
    // The pattern holds no "/" (else it would be anchored) and so matches no
    // path holding one: only the last element can match, and one try
    // decides for both the whole path and that element.
    return ShellMatch(rule.pattern, lastElement(rel));
  }
  if (matchGlob(rule.pattern, rel)) return true;
  return !rule.anchored && matchGlob(rule.pattern, lastElement(rel));
}

bool IsDefaultIgnoredDir(std::string_view name) {
  for (std::string_view dir : kAlwaysIgnoredDirs) {
    if (name == dir) return true;
  }
  return false;
}

Matcher Matcher::New() {
  Layer builtIn;
  builtIn.rules = std::make_shared<std::vector<Rule>>();
  builtIn.rules->push_back(Rule{".git", false, true, false});
  auto layers = std::make_shared<std::vector<Layer>>();
  layers->push_back(std::move(builtIn));
  return Matcher(std::move(layers));
}

void Matcher::AddDefaults(std::initializer_list<std::string_view> patterns) {
  std::vector<Rule>& rules = *layers_->front().rules;
  for (std::string_view p : patterns) {
    if (std::optional<Rule> rule = parsePattern(p)) rules.push_back(std::move(*rule));
  }
}

Matcher Matcher::LoadDirectory(std::string_view dirPath, std::string_view relDir) const {
  std::string file(dirPath);
  file += '/';
  file += kIgnoreFileName;
  std::optional<std::string> content = readRegularFile(AT_FDCWD, file.c_str());
  if (!content) return *this;
  return WithFile(relDir, *content);
}

Matcher Matcher::WithFile(std::string_view relDir, std::string_view content) const {
  std::vector<Rule> rules = parseGitignore(content);
  if (rules.empty()) return *this;
  auto layers = std::make_shared<std::vector<Layer>>(*layers_);
  layers->push_back(
      Layer{std::string(relDir), std::make_shared<std::vector<Rule>>(std::move(rules))});
  return Matcher(std::move(layers));
}

bool Matcher::IsIgnored(std::string_view path, bool isDir) const {
  if (isDir && IsDefaultIgnoredDir(lastElement(path))) return true;
  bool ignored = false;
  for (const Layer& layer : *layers_) {
    for (const Rule& rule : *layer.rules) {
      if (matchRule(layer.basePath, rule, path, isDir)) ignored = !rule.negate;
    }
  }
  return ignored;
}

std::optional<std::string> ReadIgnoreFileAt(int dirFd) {
  return readRegularFile(dirFd, kIgnoreFileName);
}

}  // namespace pavik::gitignore
