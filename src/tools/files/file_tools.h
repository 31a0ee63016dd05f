// The handlers of the file and directory tools. Each decodes its raw JSON
// arguments, confines every path with the PathResolver and reports every
// failure inside the returned result; none keeps state between calls.
//
// Results echo path arguments as the caller sent them in their text and give
// the resolved path relative to the workspace root in their structured
// content. The four mutating tools add "action" and "timestamp" (RFC 3339,
// UTC, whole seconds).
#ifndef PAVIK_TOOLS_FILES_FILE_TOOLS_H_
#define PAVIK_TOOLS_FILES_FILE_TOOLS_H_

#include <string_view>

#include "tools/result.h"
#include "workspace/path_resolver.h"

namespace pavik::tools {

// Numbered lines of a file, whole or a window {path, offset, limit}. The file
// is streamed: memory stays near the size of the window.
ToolCallResult fileRead(const workspace::PathResolver& resolver, std::string_view arguments);

// The entries of one directory {path}, in byte order of their names.
ToolCallResult directoryList(const workspace::PathResolver& resolver, std::string_view arguments);

// Creates or replaces a file {path, content, overwrite (default true)}.
ToolCallResult fileWrite(const workspace::PathResolver& resolver, std::string_view arguments);

// Replaces the single occurrence of findText {path, findText, replaceText}.
ToolCallResult fileEdit(const workspace::PathResolver& resolver, std::string_view arguments);

// Renames a file or directory {sourcePath, targetPath, overwrite (default
// false)}. A target that names the source itself (the same entry) is renamed
// in place; the source is never removed to make room for itself.
ToolCallResult fileMove(const workspace::PathResolver& resolver, std::string_view arguments);

// Removes a file, or a directory tree with recursive true {path, recursive}.
// The workspace root itself is never removed.
ToolCallResult fileDelete(const workspace::PathResolver& resolver, std::string_view arguments);

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_FILES_FILE_TOOLS_H_
