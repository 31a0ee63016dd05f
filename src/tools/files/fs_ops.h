// File-system steps shared by the file and directory tools.
//
// Every function takes an absolute path that the caller has already checked
// with the PathResolver. A failed Status carries only the platform's
// description of the failure (e.g. "Is a directory"); the tool puts its own
// prefix in front. Nothing here keeps state; all functions may run on any
// thread.
//
// Files are created with permission bits 0644 and directories with 0755,
// both before the process's file-creation mask. Files are opened without
// blocking, so that a named pipe in the workspace cannot stall the server.
#ifndef PAVIK_TOOLS_FILES_FS_OPS_H_
#define PAVIK_TOOLS_FILES_FS_OPS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace pavik::tools {

// The platform's description of `err` (an errno value).
std::string ErrnoText(int err);

// The whole content of the file at `path`.
Result<std::string> ReadWholeFile(const std::string& path);

// Creates the file (0644) or truncates it, then writes `content` from the
// start. An existing file keeps its permission bits. A failure in the middle
// can leave the file short.
Status WriteWholeFile(const std::string& path, std::string_view content);

// Creates `path` and every missing ancestor as directories (0755); existing
// directories are left alone. Fails when something other than a directory
// stands on the way.
Status MakeDirs(const std::string& path);

// Removes a file, a link or an empty directory.
Status RemoveEntry(const std::string& path);

// Removes `path` and, when it is a directory, everything below it. Links are
// removed as links; nothing they point to is touched, even if a directory is
// swapped for a link while the walk runs. A failure part-way leaves the rest
// of the tree in place.
Status RemoveTree(const std::string& path);

struct DirEntry {
  std::string name;
  bool is_dir = false;  // the entry itself; a link to a directory is not one
  int64_t size = 0;     // the entry's own size; 0 for directories and when unknown
};

// The entries of the directory at `path`, without "." and "..", in the order
// the platform returns them.
Result<std::vector<DirEntry>> ListDirectory(const std::string& path);

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_FILES_FS_OPS_H_
