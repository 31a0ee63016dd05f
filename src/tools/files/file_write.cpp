// The tools that change file contents: file_write and file_edit.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.h"
#include "json/decode.h"
#include "tools/files/file_tools.h"
#include "tools/files/fs_ops.h"
#include "workspace/paths.h"

namespace pavik::tools {
namespace {

// Decoded arguments for file_write; an absent overwrite is read as true, unlike file_move.
struct FileWriteArgs {
  std::string path;
  std::string content;
  std::optional<bool> overwrite;
};

// Decoded arguments for file_edit; an empty findText is rejected before any search.
struct FileEditArgs {
  std::string path;
  std::string find_text;
  std::string replace_text;
};

// Occurrences of `needle` (non-empty), each search resuming after the last
// one found, so overlapping occurrences count once. Also reports where the
// first one starts.
int64_t countOccurrences(std::string_view hay, std::string_view needle, size_t* first) {
  // needle must not be empty; fileEdit enforces this. For "aaaa" and "aa": a match at 0, then the
  // search resumes at 2 and finds a match, then it resumes at 4 and finds none, so the count is 2
  // and the overlap at 1 is skipped.
  int64_t count = 0;
  size_t pos = hay.find(needle);
  *first = pos;
  while (pos != std::string_view::npos) {
    ++count;
    pos = hay.find(needle, pos + needle.size());
  }
  return count;
}

json::Map pathAndOccurrences(std::string rel, int64_t occurrences) {
  json::Map m;
  m.emplace("path", std::move(rel));
  m.emplace("occurrences", occurrences);
  return m;
}

}  // namespace

ToolCallResult fileWrite(const workspace::PathResolver& resolver, std::string_view arguments) {
  FileWriteArgs a;
  Status s = json::Fields()
                 .Text("path", &a.path)
                 .Text("content", &a.content)
                 .Bool("overwrite", &a.overwrite)
                 .Decode(arguments);
  if (!s.ok()) return ErrorResult("Invalid arguments: " + s.message());
  if (a.path.empty()) return ErrorResult("Missing required argument: path");
  const bool overwrite = a.overwrite.value_or(true);
  Result<std::string> target = resolver.ResolveForWrite(a.path);
  if (!target.ok()) return ErrorResult(target.message());

  struct stat st;
  // Existence is checked only when overwrite is false; stat follows symlinks.
  if (!overwrite && stat(target->c_str(), &st) == 0) {
    json::Map m;
    m.emplace("path", resolver.RelPath(*target));
    return ErrorResult("File already exists and overwrite is false: " + a.path, std::move(m));
  }
  // Missing parent directories are created before the write.
  s = MakeDirs(workspace::Dir(*target));
  if (!s.ok()) return ErrorResult("Failed to create directories: " + s.message());
  s = WriteWholeFile(*target, a.content);
  if (!s.ok()) return ErrorResult("Failed to write file: " + s.message());

  // The size is read back from disk; it is 0 if that stat fails after a successful write.
  const int64_t size = stat(target->c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  json::Map m;
  m.emplace("action", "file_write");
  m.emplace("path", resolver.RelPath(*target));
  m.emplace("timestamp", NowUtc());
  m.emplace("bytes", size);
  return TextResult("Wrote " + std::to_string(size) + " bytes to " + a.path, std::move(m));
}

ToolCallResult fileEdit(const workspace::PathResolver& resolver, std::string_view arguments) {
  FileEditArgs a;
  Status s = json::Fields()
                 .Text("path", &a.path)
                 .Text("findText", &a.find_text)
                 .Text("replaceText", &a.replace_text)
                 .Decode(arguments);
  if (!s.ok()) return ErrorResult("Invalid arguments: " + s.message());
  // An empty findText would match everywhere, so it is rejected with the path.
  if (a.path.empty() || a.find_text.empty()) {
    return ErrorResult("Missing required arguments: path, findText");
  }
  Result<std::string> file = resolver.ResolveExisting(a.path);
  if (!file.ok()) return ErrorResult(file.message());
  Result<std::string> content = ReadWholeFile(*file);
  if (!content.ok()) return ErrorResult("Failed to read file: " + content.message());

  size_t first = 0;
  const int64_t count = countOccurrences(*content, a.find_text, &first);
  // No match: nothing is written, and the structured content reports 0 occurrences.
  if (count == 0) {
    return ErrorResult("Text not found in file", pathAndOccurrences(resolver.RelPath(*file), 0));
  }
  // More than one match: the file is left unchanged and the count is reported.
  if (count > 1) {
    return ErrorResult("Expected exactly one match but found " + std::to_string(count),
                       pathAndOccurrences(resolver.RelPath(*file), count));
  }
  // With exactly one match, first holds its start, so the splice replaces exactly that span.
  content->replace(first, a.find_text.size(), a.replace_text);
  s = WriteWholeFile(*file, *content);
  if (!s.ok()) return ErrorResult("Failed to write file: " + s.message());

  json::Map m;
  m.emplace("action", "file_edit");
  m.emplace("path", resolver.RelPath(*file));
  m.emplace("timestamp", NowUtc());
  m.emplace("occurrences", 1);
  // replacementLength is the byte length of replaceText.
  m.emplace("replacementLength", static_cast<int64_t>(a.replace_text.size()));
  return TextResult("Replaced 1 occurrence in " + a.path, std::move(m));
}

}  // namespace pavik::tools
