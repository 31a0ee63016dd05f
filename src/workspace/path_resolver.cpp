#include "workspace/path_resolver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "workspace/paths.h"

namespace pavik::workspace {
namespace {

std::optional<std::string> WorkingDirectory(int* err) {
  std::string buf(PATH_MAX, '\0');
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) {
      *err = errno;
      return std::nullopt;
    }
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

// The operating system's real path, or nullopt with errno set.
std::optional<std::string> RealPath(const std::string& p) {
  char* real = realpath(p.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string out(real);
  std::free(real);
  return out;
}

// The first of `dir` and its ancestors that exists (links followed), or
// nullopt when none does before "/" is passed.
std::optional<std::string> nearestExistingAncestor(std::string dir) {
  for (;;) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) return dir;
    std::string parent = Dir(dir);
    if (parent == dir) return std::nullopt;
    dir = std::move(parent);
  }
}

// True when `dir` lies strictly above `path` (both clean and absolute).
bool IsAncestorOf(const std::string& dir, const std::string& path) {
  if (dir == path) return false;
  if (dir == "/") return true;
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

}  // namespace

Result<PathResolver> PathResolver::New(std::string_view root) {
  std::string abs;
  if (IsAbs(root)) {
    abs = Clean(root);
  } else {
    int err = 0;
    std::optional<std::string> cwd = WorkingDirectory(&err);
    if (!cwd) return Status::Error(std::string("resolve workspace root: ") + std::strerror(err));
    abs = Join(*cwd, root);
  }
  // A root that does not exist (yet) is kept as given; every lookup below it
  // then simply fails.
  std::optional<std::string> real = RealPath(abs);
  return PathResolver(Clean(real ? *real : abs));
}

Result<std::string> PathResolver::resolveCandidate(std::string_view path) const {
  // The file-system calls take C strings, which would silently end at the
  // NUL and name another path (possibly the root itself).
  if (path.find('\0') != std::string_view::npos) {
    return Status::Error("path contains a NUL byte");
  }
  if (IsAbs(path)) return Clean(path);
  return Join(root_, path);
}

Status PathResolver::ensureNoSymlinkSegments(const std::string& candidate) const {
  std::string rel;
  if (!Rel(root_, candidate, &rel)) return Status::Ok();
  std::string current = root_;
  size_t i = 0;
  while (i <= rel.size()) {
    size_t j = rel.find('/', i);
    if (j == std::string::npos) j = rel.size();
    std::string_view component(rel.data() + i, j - i);
    i = j + 1;
    if (component == ".") continue;
    std::string next = Join(current, component);
    struct stat st;
    // A component that cannot be looked up ends the walk: what follows does
    // not exist yet, so no link can stand there.
    if (lstat(next.c_str(), &st) != 0) return Status::Ok();
    if (S_ISLNK(st.st_mode)) return Status::Error("symlink paths are not allowed: " + next);
    current = std::move(next);
  }
  return Status::Ok();
}

Status PathResolver::ensureInsideWorkspace(const std::string& p) const {
  if (p == root_) return Status::Ok();
  // A root of "/" admits every absolute path; otherwise the root must be
  // followed by "/", so that /w/project2 is not taken to lie in /w/project.
  if (root_ == "/" ? IsAbs(p)
                   : (p.size() > root_.size() && p.compare(0, root_.size(), root_) == 0 &&
                      p[root_.size()] == '/')) {
    return Status::Ok();
  }
  return Status::Error("path is outside workspace: " + p);
}

Result<std::string> PathResolver::checkedCandidate(std::string_view path) const {
  Result<std::string> candidate = resolveCandidate(path);
  if (!candidate.ok()) return candidate.status();
  Status s = ensureNoSymlinkSegments(*candidate);
  if (!s.ok()) return s;
  s = ensureInsideWorkspace(*candidate);
  if (!s.ok()) return s;
  return candidate;
}

Result<std::string> PathResolver::ResolveExisting(std::string_view path) const {
  Result<std::string> candidate = checkedCandidate(path);
  if (!candidate.ok()) return candidate.status();
  struct stat st;
  if (lstat(candidate->c_str(), &st) != 0) {
    return Status::Error("path does not exist: " + std::string(path));
  }
  std::optional<std::string> real = RealPath(*candidate);
  if (!real) return Status::Error(std::string("resolve real path: ") + std::strerror(errno));
  std::string clean = Clean(*real);
  Status s = ensureInsideWorkspace(clean);
  if (!s.ok()) return s;
  return clean;
}

Result<std::string> PathResolver::ResolveForWrite(std::string_view path) const {
  Result<std::string> candidate = checkedCandidate(path);
  if (!candidate.ok()) return candidate.status();
  std::optional<std::string> ancestor = nearestExistingAncestor(Dir(*candidate));
  // Below a root that does not exist yet, the nearest existing directory is
  // one of the root's own ancestors: the new path runs through the missing
  // root, so it is inside, and writing it creates the root.
  if (ancestor && !(*candidate != root_ && IsAncestorOf(*ancestor, root_))) {
    std::optional<std::string> real = RealPath(*ancestor);
    if (real) {
      Status s = ensureInsideWorkspace(Clean(*real));
      if (!s.ok()) return s;
    }
  }
  return std::move(*candidate);
}

std::string PathResolver::RelPath(std::string_view abs) const {
  std::string rel;
  if (!Rel(root_, abs, &rel)) return std::string(abs);
  return rel;
}

}  // namespace pavik::workspace
