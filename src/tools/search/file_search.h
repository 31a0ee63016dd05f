// The content search of one file.
//
// A file is read whole into a reusable buffer. It is skipped when its first
// 8192 bytes hold a NUL byte. Lines end at a line feed, which is not part of
// the line; one carriage return right before it (or at the very end of the
// file) is dropped too. Lines are searched only up to the first line that
// would not fit, with its line feed, in a 10 MiB line buffer.
//
// Matching is defined line by line: each line is matched on its own, and
// all successive non-overlapping matches in it are reported, an empty match
// directly after the previous match excepted. To be fast on large trees the
// searcher does not run the expression on every line: it first finds the
// candidate lines over the whole buffer (by a literal every match must hold,
// or by one run of the expression in multi-line form) and then applies the
// exact per-line rule to those lines only. The results are the same as the
// plain line-by-line definition in every case.
//
// A Searcher is not thread-safe: use one per thread. The Grep it was made
// from must outlive it.
#ifndef PAVIK_TOOLS_SEARCH_FILE_SEARCH_H_
#define PAVIK_TOOLS_SEARCH_FILE_SEARCH_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"
#include "tools/search/pattern_literals.h"

namespace re2 {
class RE2;
}

namespace pavik::tools {

class LiteralFinder;

// Largest line (with its line feed) that the line buffer holds.
inline constexpr size_t kMaxLineBytes = size_t{10} * 1024 * 1024;
// Bytes tested for a NUL to tell binary files from text.
inline constexpr size_t kSniffBytes = 8192;

// What a search call asks for; validated once by Grep::New.
class Grep {
 public:
  // Compiles `pattern`, prefixed with "(?i)" when `fold_case`. Fails with
  // the engine's description of the fault. `content`: report each match
  // (else only counts are kept). `context_lines` <= 0 means no context.
  static Result<std::unique_ptr<const Grep>> New(std::string_view pattern, bool fold_case,
                                                 bool content, int64_t context_lines);

  enum class Strategy { kExactLiteral, kRequiredLiteral, kWholeBuffer, kEveryLine };

  const std::string& expression() const { return expression_; }
  bool content() const { return content_; }
  int64_t context_lines() const { return context_lines_; }
  bool fold_case() const { return fold_case_; }
  Strategy strategy() const { return strategy_; }
  const PatternLiterals& literals() const { return literals_; }

 private:
  std::string expression_;
  bool fold_case_ = false;
  bool content_ = true;
  int64_t context_lines_ = 0;
  PatternLiterals literals_;
  Strategy strategy_ = Strategy::kEveryLine;
};

// Output of one file: the number of matches, and in content mode the text
// lines ("path:line:column: match\n") and the JSON objects of the matches,
// each followed by a comma, appended to the caller's buffers.
struct FileOutput {
  std::string* text = nullptr;
  std::string* json = nullptr;
};

class Searcher {
 public:
  explicit Searcher(const Grep& grep);
  ~Searcher();
  Searcher(const Searcher&) = delete;
  Searcher& operator=(const Searcher&) = delete;

  // Reads the open file `fd` (not closed here) and searches it. A file that
  // is not regular, cannot be read or is binary counts no matches. Returns
  // the number of matches.
  int64_t SearchFile(int fd, std::string_view path, FileOutput out);

  // Searches file content already in memory, as SearchFile does after
  // reading.
  int64_t SearchContent(std::string_view content, std::string_view path, FileOutput out);

  // Strategy used for the last file (for tests).
  Grep::Strategy last_strategy() const { return last_strategy_; }

 private:
  class Pass;
  bool ReadAll(int fd, size_t* size);
  void Reserve(size_t want, size_t keep);

  const Grep& grep_;
  std::unique_ptr<re2::RE2> line_re_;    // the exact per-line expression
  std::unique_ptr<re2::RE2> buffer_re_;  // multi-line form for candidate lines
  std::unique_ptr<LiteralFinder> finder_;
  std::unique_ptr<char[]> buf_;
  size_t cap_ = 0;
  Grep::Strategy last_strategy_ = Grep::Strategy::kEveryLine;
};

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_SEARCH_FILE_SEARCH_H_
