// Conservative literal analysis of a regular expression (RE2 syntax), used
// to find candidate lines quickly before the exact per-line match.
//
// The analysis reads only the top level of the pattern: a run of plain
// characters that no quantifier makes optional must occur in every match.
// Anything it does not fully understand (alternation at the top level, flag
// groups such as "(?i)", \Q...\E, unknown escapes) makes it give up, which is
// always safe: giving up only costs speed.
#ifndef PAVIK_TOOLS_SEARCH_PATTERN_LITERALS_H_
#define PAVIK_TOOLS_SEARCH_PATTERN_LITERALS_H_

#include <string>
#include <string_view>

namespace pavik::tools {

struct PatternLiterals {
  // True when the pattern matches exactly the occurrences of `required`
  // (no other syntax at all), under the case rule it was analysed with.
  bool exact = false;
  // A byte string that every match contains; empty when none was found.
  // With `fold_case` it is to be searched with ASCII letters compared
  // without regard to case, and it holds no byte that Unicode case folding
  // could match outside ASCII (non-ASCII bytes and the letters k and s).
  std::string required;
  // Zero-width assertions or flags that a search over a whole buffer cannot
  // reproduce line by line: \A, \z or a flag group that clears "m".
  bool line_anchors = false;
  // The pattern holds a "$" (end of line, which a carriage return before a
  // line feed hides from a whole-buffer search).
  bool has_dollar = false;
};

// Analyses `pattern` as it will be compiled; `fold_case` is true when the
// search is case-insensitive. Never fails.
PatternLiterals AnalyzePattern(std::string_view pattern, bool fold_case);

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_SEARCH_PATTERN_LITERALS_H_
