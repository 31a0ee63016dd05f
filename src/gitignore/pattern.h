// Matching of ignore-file patterns against "/"-separated relative paths.
//
// Two layers: ShellMatch is the shell-pattern match of one whole name, in
// which no wildcard ever crosses a "/"; matchGlob adds the "**" forms of
// ignore files on top of it. All functions are pure and thread-safe; the
// views they take are only read during the call.
#ifndef PAVIK_GITIGNORE_PATTERN_H_
#define PAVIK_GITIGNORE_PATTERN_H_

#include <string_view>
#include <vector>

namespace pavik::gitignore {

// True when `pattern` matches the whole of `name`:
//   "*"      any run of characters other than "/"
//   "?"      exactly one character (UTF-8 code point) other than "/"
//   "[...]"  one character other than "/" from a set of characters and
//            ranges ("a-z"), the set negated by a leading "^"; inside the
//            brackets "\" escapes, and "-" and "]" must be escaped where
//            they could end a range or the set
//   "\x"     the character x itself
// every other byte matches itself. A malformed pattern (an unclosed or empty
// "[...]", a range without an end, a trailing "\", invalid UTF-8 inside
// brackets) matches nothing.
bool ShellMatch(std::string_view pattern, std::string_view name);

// The pattern against the name: matchAnyDepth when the pattern holds "**",
// otherwise ShellMatch.
bool matchGlob(std::string_view pattern, std::string_view name);

// The "**" forms:
//  - "**/x": x matches some trailing run of whole elements of the name;
//  - "p/**": the name is p (shell-matched) or lies below the literal p;
//  - "p/**/x": the name lies below the literal p and x matches some
//    trailing run of whole elements of the rest;
//  - "**" alone matches everything.
// A pattern holding "**" twice or more is taken with every "**" as "*" and
// so never crosses a "/" at those places.
bool matchAnyDepth(std::string_view pattern, std::string_view name);

// The path itself, then the remainder after each "/" from left to right,
// empty remainders left out: "a/b/c" -> "a/b/c", "b/c", "c". The views point
// into `path`.
std::vector<std::string_view> allSuffixes(std::string_view path);

}  // namespace pavik::gitignore

#endif  // PAVIK_GITIGNORE_PATTERN_H_
