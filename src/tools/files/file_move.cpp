// The tools that rearrange the workspace: file_move and file_delete.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "base/clock.h"
#include "json/decode.h"
#include "tools/files/file_tools.h"
#include "tools/files/fs_ops.h"
#include "workspace/paths.h"

namespace pavik::tools {
namespace {

// Decoded arguments for file_move; overwrite stays empty when the member is absent and is read as
// false.
struct FileMoveArgs {
  std::string source_path;
  std::string target_path;
  std::optional<bool> overwrite;
};

struct FileDeleteArgs {
  std::string path;
  std::optional<bool> recursive;
};

// Only the ASCII letters A to Z are folded; every other byte must match exactly. "A.txt" equals
// "a.txt", while strings of different lengths fail at once.
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Whether `target` names the very directory entry `source` is, rather than
// another entry of the same file (a hard link). On a file system that ignores
// letter case, "a.txt" and "A.txt" are one entry: removing the target to make
// room would remove the source.
bool sameEntry(const std::string& source, const struct stat& src, const std::string& target,
               const struct stat& tgt) {
  // A different device or inode means a different file, never the same entry.
  if (src.st_dev != tgt.st_dev || src.st_ino != tgt.st_ino) return false;
  // The inode matches: it is the same entry when the resolved paths are equal, when it is a
  // directory (a directory cannot carry a second hard link), when the file has a single name, or
  // when the names differ only in ASCII case. Two hard links "one" and "two" (link count 2) fail
  // every test, so the target is replaced.
  return source == target || S_ISDIR(src.st_mode) || src.st_nlink == 1 ||
         equalIgnoringAsciiCase(source, target);
}

// Whether `p` lies strictly below the directory `dir`.
bool isBelow(const std::string& p, const std::string& dir) {
  // The separator test stops "/w/d2" from counting as below "/w/d". For "/w/d/sub" and "/w/d": 8 >
  // 4, the prefix matches and the fifth character is '/', so it is below; equal paths are not.
  return p.size() > dir.size() && p.compare(0, dir.size(), dir) == 0 &&
         (dir == "/" || p[dir.size()] == '/');
}

}  // namespace

ToolCallResult fileMove(const workspace::PathResolver& resolver, std::string_view arguments) {
  FileMoveArgs a;
  Status s = json::Fields()
                 .Text("sourcePath", &a.source_path)
                 .Text("targetPath", &a.target_path)
                 .Bool("overwrite", &a.overwrite)
                 .Decode(arguments);
  if (!s.ok()) return ErrorResult("Invalid arguments: " + s.message());
  if (a.source_path.empty() || a.target_path.empty()) {
    return ErrorResult("Missing required arguments: sourcePath, targetPath");
  }
  const bool overwrite = a.overwrite.value_or(false);
  Result<std::string> source = resolver.ResolveExisting(a.source_path);
  if (!source.ok()) return ErrorResult("Source: " + source.message());
  Result<std::string> target = resolver.ResolveForWrite(a.target_path);
  if (!target.ok()) return ErrorResult("Target: " + target.message());

  struct stat src;
  // lstat does not follow a final symlink. When it fails, have_src is false, the directory and
  // same-entry checks are skipped, and the rename reports the error.
  const bool have_src = lstat(source->c_str(), &src) == 0;
  struct stat tgt;
  const bool target_exists = lstat(target->c_str(), &tgt) == 0;
  // This refusal happens before anything changes, and it applies even when the target is the
  // source itself.
  if (target_exists && !overwrite) {
    return ErrorResult("Target already exists and overwrite is false: " + a.target_path);
  }
  // A directory cannot move below itself; the rename would refuse, but only
  // after an existing target had been removed for nothing.
  if (have_src && S_ISDIR(src.st_mode) && isBelow(*target, *source)) {
    return ErrorResult("Failed to move file: " + ErrnoText(EINVAL));
  }
  // The existing target is removed only when it is a different entry; otherwise removing it would
  // delete the source. RemoveEntry fails on a non-empty directory, as the tests show with
  // ENOTEMPTY.
  if (target_exists && !(have_src && sameEntry(*source, src, *target, tgt))) {
    s = RemoveEntry(*target);
    if (!s.ok()) return ErrorResult("Failed to remove existing target: " + s.message());
  }
  // Missing parents of the target are created; a parent that is a plain file fails here with
  // ENOTDIR.
  s = MakeDirs(workspace::Dir(*target));
  if (!s.ok()) return ErrorResult("Failed to create target directory: " + s.message());
  // When source and target are the same file, rename succeeds and changes nothing, so a same-entry
  // move is a rename in place.
  if (std::rename(source->c_str(), target->c_str()) != 0) {
    return ErrorResult("Failed to move file: " + ErrnoText(errno));
  }

  json::Map m;
  m.emplace("action", "file_move");
  // The structured paths are resolved and relative to the root, while the reply text echoes the
  // arguments as sent.
  m.emplace("sourcePath", resolver.RelPath(*source));
  m.emplace("targetPath", resolver.RelPath(*target));
  m.emplace("timestamp", NowUtc());
  return TextResult("Moved " + a.source_path + " to " + a.target_path, std::move(m));
}

ToolCallResult fileDelete(const workspace::PathResolver& resolver, std::string_view arguments) {
  FileDeleteArgs a;
  Status s = json::Fields().Text("path", &a.path).Bool("recursive", &a.recursive).Decode(arguments);
  if (!s.ok()) return ErrorResult("Invalid arguments: " + s.message());
  if (a.path.empty()) return ErrorResult("Missing required argument: path");
  const bool recursive = a.recursive.value_or(false);
  Result<std::string> resolved = resolver.ResolveExisting(a.path);
  if (!resolved.ok()) return ErrorResult(resolved.message());
  // The comparison uses the resolved path, so ".", "./", "sub/.." and the absolute root are all
  // refused.
  if (*resolved == resolver.Root()) return ErrorResult("Refusing to delete the workspace root");

  struct stat st;
  // A failed lstat is reported as a missing path.
  if (lstat(resolved->c_str(), &st) != 0) return ErrorResult("Path does not exist: " + a.path);
  // A directory needs recursive, even an empty one; the refusal names the path in its structured
  // content.
  if (S_ISDIR(st.st_mode) && !recursive) {
    json::Map m;
    m.emplace("path", resolver.RelPath(*resolved));
    return ErrorResult("Path is a directory; use recursive=true to delete", std::move(m));
  }
  // Directories go to RemoveTree and every other entry, including a symlink, goes to RemoveEntry.
  s = S_ISDIR(st.st_mode) ? RemoveTree(*resolved) : RemoveEntry(*resolved);
  if (!s.ok()) return ErrorResult("Failed to delete: " + s.message());

  json::Map m;
  m.emplace("action", "file_delete");
  m.emplace("path", resolver.RelPath(*resolved));
  m.emplace("timestamp", NowUtc());
  // The flag is echoed as decoded, so true is reported even when a plain file was deleted.
  m.emplace("recursive", recursive);
  return TextResult("Deleted " + a.path, std::move(m));
}

}  // namespace pavik::tools
