// Confines every path a tool touches to the workspace directory tree.
//
// Tools hand in the path text the assistant sent (relative to the root, or
// absolute) and get back an absolute, verified path or an error whose message
// is shown to the assistant. No existing component between the root and the
// path may be a symbolic link, and the path (and for existing paths its real
// path) must lie inside the root.
//
// Immutable after construction: any thread may call it without locking. It
// never changes anything on disk.
#ifndef PAVIK_WORKSPACE_PATH_RESOLVER_H_
#define PAVIK_WORKSPACE_PATH_RESOLVER_H_

#include <string>
#include <string_view>

#include "base/status.h"

namespace pavik::workspace {

class PathResolver {
 public:
  // Makes `root` absolute (against the working directory) and clean, and
  // resolves its links when it exists. A missing root is accepted.
  // Fails with "resolve workspace root: ..." only when a relative root
  // cannot be made absolute.
  static Result<PathResolver> New(std::string_view root);

  // The real path of an existing path inside the workspace.
  Result<std::string> ResolveExisting(std::string_view path) const;
  // The cleaned absolute path of a path that may not exist yet.
  Result<std::string> ResolveForWrite(std::string_view path) const;
  // `abs` relative to the root ("." for the root itself, leading ".." when
  // outside); `abs` unchanged when it is not absolute.
  std::string RelPath(std::string_view abs) const;
  const std::string& Root() const { return root_; }

 private:
  explicit PathResolver(std::string root) : root_(std::move(root)) {}
  Result<std::string> resolveCandidate(std::string_view path) const;
  // The candidate after the link walk and the containment test, the steps
  // both resolutions begin with.
  Result<std::string> checkedCandidate(std::string_view path) const;
  Status ensureNoSymlinkSegments(const std::string& candidate) const;
  Status ensureInsideWorkspace(const std::string& p) const;

  std::string root_;
};

inline Result<PathResolver> NewPathResolver(std::string_view root) {
  return PathResolver::New(root);
}

}  // namespace pavik::workspace

#endif  // PAVIK_WORKSPACE_PATH_RESOLVER_H_
