// The read-only tools: file_read and directory_list.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

#include "json/decode.h"
#include "tools/files/file_tools.h"
#include "tools/files/fs_ops.h"
#include "tools/files/line_window.h"
#include "workspace/paths.h"

namespace pavik::tools {
namespace {

// offset and limit stay 0 when absent or null; offset counts lines to skip from the start.
struct FileReadArgs {
  std::string path;
  int64_t offset = 0;
  int64_t limit = 0;
};

void AppendInt(std::string& out, int64_t v) {
  // The longest int64_t, INT64_MIN, takes 20 characters with its sign, so 24 bytes always fit and
  // the error code can be ignored.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

// "<number>: <text>\n" per line, and the matching {number, text} objects.
ToolCallResult numberedLines(const workspace::PathResolver& resolver, const std::string& path,
                             LineWindow window) {
  std::string text;
  json::List lines;
  lines.reserve(window.lines.size());
  int64_t number = window.first + 1;
  for (std::string& line : window.lines) {
    AppendInt(text, number);
    text += ": ";
    text += line;
    text += '\n';
    json::Map item;
    item.emplace("number", number);
    // The line is moved into its JSON object only after it was copied into the text above.
    item.emplace("text", std::move(line));
    lines.emplace_back(std::move(item));
    ++number;
  }
  json::Map structured;
  structured.emplace("path", resolver.RelPath(path));
  // lineCount counts every line of the file, while returnedLineCount counts only the window.
  structured.emplace("lineCount", window.line_count);
  structured.emplace("returnedLineCount", static_cast<int64_t>(lines.size()));
  structured.emplace("lines", std::move(lines));
  return TextResult(std::move(text), std::move(structured));
}

}  // namespace

ToolCallResult fileRead(const workspace::PathResolver& resolver, std::string_view arguments) {
  FileReadArgs a;
  Status s = json::Fields()
                 .Text("path", &a.path)
                 .Int("offset", &a.offset)
                 .Int("limit", &a.limit)
                 .Decode(arguments);
  if (!s.ok()) return ErrorResult("Invalid arguments: " + s.message());
  if (a.path.empty()) return ErrorResult("Missing required argument: path");
  Result<std::string> resolved = resolver.ResolveExisting(a.path);
  if (!resolved.ok()) return ErrorResult(resolved.message());
  // An offset below the schema's minimum reads from the first line.
  Result<LineWindow> window =
      ReadLineWindow(*resolved, LineRange{std::max<int64_t>(a.offset, 0), a.limit});
  // A directory fails here, for example with EISDIR.
  if (!window.ok()) return ErrorResult("Failed to read file: " + window.message());
  return numberedLines(resolver, *resolved, std::move(*window));
}

ToolCallResult directoryList(const workspace::PathResolver& resolver, std::string_view arguments) {
  std::string path;
  Status s = json::Fields().Text("path", &path).Decode(arguments);
  if (!s.ok()) return ErrorResult("Invalid arguments: " + s.message());
  // An empty or absent path lists the workspace root.
  std::string dir = resolver.Root();
  if (!path.empty()) {
    Result<std::string> resolved = resolver.ResolveExisting(path);
    if (!resolved.ok()) return ErrorResult(resolved.message());
    dir = std::move(*resolved);
  }
  Result<std::vector<DirEntry>> entries = ListDirectory(dir);
  if (!entries.ok()) return ErrorResult("Failed to list directory: " + entries.message());
  // Names compare as bytes, so ".hidden" sorts before "B", "B" before "C", and "C" before "a".
  std::sort(entries->begin(), entries->end(),
            [](const DirEntry& x, const DirEntry& y) { return x.name < y.name; });

  std::string text;
  json::List list;
  list.reserve(entries->size());
  for (DirEntry& e : *entries) {
    // Entry paths join the argument as sent; the tests show Join normalising "./src//" and
    // "sub/../src" to "src/sub".
    std::string entry_path = path.empty() ? e.name : workspace::Join(path, e.name);
    // Anything that is not a directory is reported as "file", including a symlink to a directory.
    const char* kind = e.is_dir ? "directory" : "file";
    text += kind;
    text += ' ';
    text += entry_path;
    text += '\n';
    json::Map item;
    item.emplace("name", std::move(e.name));
    item.emplace("path", std::move(entry_path));
    item.emplace("type", kind);
    item.emplace("size", e.size);
    list.emplace_back(std::move(item));
  }
  json::Map structured;
  // The structured path echoes the argument exactly as sent, or "." for the root.
  structured.emplace("path", path.empty() ? std::string(".") : path);
  structured.emplace("entries", std::move(list));
  return TextResult(std::move(text), std::move(structured));
}

}  // namespace pavik::tools
