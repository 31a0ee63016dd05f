// file_search_grep: regular-expression search of file contents.
#include <optional>
#include <string>

#include "glob/glob.h"
#include "json/decode.h"
#include "json/writer.h"
#include "tools/search/grep_run.h"
#include "tools/search/search_tools.h"

namespace pavik::tools {
namespace {

// Decoded call arguments. fileSearchGrep reads an empty mode as "content" and an empty glob as
// "**". case_sensitive is optional so that only an explicit false turns on case folding.
struct GrepArgs {
  std::string pattern;
  std::string glob;
  int64_t context_lines = 0;
  std::string mode;
  std::optional<bool> case_sensitive;
};

// Content-mode result. The visible text and the matches JSON both come from RunGrep, and the
// matches are embedded as raw JSON without being encoded again. With no matches, "matches" is null
// rather than an empty array; the tests expect `"matches":null` for a pattern that is absent.
ToolCallResult contentResult(const GrepArgs& a, GrepRunResult run) {
  json::Map structured;
  structured.emplace("pattern", a.pattern);
  structured.emplace("mode", "content");
  structured.emplace("totalMatches", run.total);
  if (run.matches_json.empty()) {
    structured.emplace("matches", nullptr);
  } else {
    structured.emplace("matches", json::RawJson{std::move(run.matches_json)});
  }
  return TextResult(std::move(run.text), std::move(structured));
}

// "files", "count" and any mode outside the three names.
ToolCallResult fileCountResult(const GrepArgs& a, const std::string& mode, GrepRunResult run) {
  // Only "files" and "count" fill the list, and both give the same output apart from the mode
  // name. Any other mode, such as "lines", keeps totalMatches from the run but has empty text and
  // "matches":[].
  const bool listed = mode == "files" || mode == "count";
  std::string text;
  std::string list = "[";
  if (listed) {
    for (const FileCount& f : run.files) {
      text += f.path;
      text += ": ";
      text += std::to_string(f.count);
      text += " matches\n";
      // A size above 1 means an entry already follows the "[", so a comma must separate the next
      // one.
      if (list.size() > 1) list += ',';
      list += "{\"count\":";
      list += std::to_string(f.count);
      list += ",\"path\":";
      // The path goes through json::AppendString, while the count is written as a bare number.
      json::AppendString(list, f.path);
      list += '}';
    }
  }
  list += ']';
  json::Map structured;
  structured.emplace("pattern", a.pattern);
  structured.emplace("mode", mode);
  structured.emplace("totalMatches", run.total);
  structured.emplace("matches", json::RawJson{std::move(list)});
  return TextResult(std::move(text), std::move(structured));
}

}  // namespace

ToolCallResult fileSearchGrep(const workspace::PathResolver& resolver, std::string_view arguments) {
  GrepArgs a;
  Status s = json::Fields()
                 .Text("pattern", &a.pattern)
                 .Text("glob", &a.glob)
                 .Int("contextLines", &a.context_lines)
                 .Text("mode", &a.mode)
                 .Bool("caseSensitive", &a.case_sensitive)
                 .Decode(arguments);
  if (!s.ok()) return ErrorResult("Invalid arguments: " + s.message());
  if (a.pattern.empty()) return ErrorResult("Missing required argument: pattern");
  // Context lines only matter for content mode, so the other modes pass 0.
  const std::string mode = a.mode.empty() ? "content" : a.mode;
  const bool content = mode == "content";
  // An absent caseSensitive means a case-sensitive search; only an explicit false folds case.
  const bool fold_case = a.case_sensitive.has_value() && !*a.case_sensitive;
  auto grep = Grep::New(a.pattern, fold_case, content, content ? a.context_lines : 0);
  if (!grep.ok()) return ErrorResult("Invalid regex: " + grep.message());

  // The glob is not validated: a pattern the matcher rejects selects no
  // file, so there is nothing to walk. "**" selects every file.
  GrepRunResult run;
  const std::string glob = a.glob.empty() ? "**" : a.glob;
  Result<glob::Pattern> filter = glob::Pattern::Compile(glob);
  if (filter.ok()) {
    // The default "**" passes no filter at all. Any other glob that compiled is passed as the
    // filter.
    run = RunGrep(resolver.Root(), glob == "**" ? nullptr : &*filter, **grep, DefaultGrepWorkers());
  }
  // Content mode gets per-match output. Every other mode string, known or not, goes to the
  // per-file formatter.
  return content ? contentResult(a, std::move(run)) : fileCountResult(a, mode, std::move(run));
}

}  // namespace pavik::tools
