#include "gitignore/pattern.h"

#include <optional>
#include <string>

#include "base/text.h"

namespace pavik::gitignore {
namespace {

enum class ChunkMatch { kMatch, kNoMatch, kBadPattern };

// A pattern is a series of chunks: a run of stars followed by the text up to
// the next star that is not inside brackets.
struct Chunk {
  bool star = false;
  std::string_view text;
};

Chunk scanChunk(std::string_view* pattern) {
  std::string_view p = *pattern;
  Chunk chunk;
  while (!p.empty() && p.front() == '*') {
    p.remove_prefix(1);
    chunk.star = true;
  }
  bool inRange = false;
  size_t i = 0;
  for (; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '\\') {
      if (i + 1 < p.size()) ++i;  // a trailing "\" is reported by matchChunk
    } else if (c == '[') {
      inRange = true;
    } else if (c == ']') {
      inRange = false;
    } else if (c == '*' && !inRange) {
      break;
    }
  }
  chunk.text = p.substr(0, i);
  *pattern = p.substr(i);
  return chunk;
}

// One end of a range inside brackets. Fails on a malformed set; on success
// something always follows the character in `*chunk`.
bool readRangeEnd(std::string_view* chunk, char32_t* out) {
  std::string_view c = *chunk;
  if (c.empty() || c.front() == '-' || c.front() == ']') return false;
  if (c.front() == '\\') {
    c.remove_prefix(1);
    if (c.empty()) return false;
  }
  const Rune r = DecodeRune(c);
  if (r.value == kReplacementChar && r.width == 1) return false;
  c.remove_prefix(r.width);
  if (c.empty()) return false;
  *out = r.value;
  *chunk = c;
  return true;
}

// Reads a bracket set from `*chunk` (positioned after the "[") and tells
// whether `r` is in it. Returns false for a malformed set.
bool readSet(std::string_view* chunk, char32_t r, bool* inSet) {
  bool negated = false;
  if (!chunk->empty() && chunk->front() == '^') {
    negated = true;
    chunk->remove_prefix(1);
  }
  bool match = false;
  for (int ranges = 0;; ++ranges) {
    if (!chunk->empty() && chunk->front() == ']' && ranges > 0) {
      chunk->remove_prefix(1);
      break;
    }
    char32_t lo, hi;
    if (!readRangeEnd(chunk, &lo)) return false;
    hi = lo;
    if (chunk->front() == '-') {
      chunk->remove_prefix(1);
      if (!readRangeEnd(chunk, &hi)) return false;
    }
    if (lo <= r && r <= hi) match = true;
  }
  *inSet = match != negated;
  return true;
}

// Matches one chunk (without its stars) at the front of `s`. After the first
// mismatch the rest of the chunk is still read, so that a malformed pattern
// is recognised however the name looks.
ChunkMatch matchChunk(std::string_view chunk, std::string_view s, std::string_view* rest) {
  bool failed = false;
  while (!chunk.empty()) {
    if (!failed && s.empty()) failed = true;
    switch (chunk.front()) {
      case '[': {
        char32_t r = 0;
        if (!failed) {
          const Rune rune = DecodeRune(s);
          r = rune.value;
          s.remove_prefix(rune.width);
        }
        chunk.remove_prefix(1);
        bool inSet = false;
        if (!readSet(&chunk, r, &inSet)) return ChunkMatch::kBadPattern;
        if (!inSet || r == '/') failed = true;
        break;
      }
      case '?':
        if (!failed) {
          if (s.front() == '/') failed = true;
          s.remove_prefix(DecodeRune(s).width);
        }
        chunk.remove_prefix(1);
        break;
      case '\\':
        chunk.remove_prefix(1);
        if (chunk.empty()) return ChunkMatch::kBadPattern;
        [[fallthrough]];
      default:
        if (!failed) {
          if (chunk.front() != s.front()) failed = true;
          s.remove_prefix(1);
        }
        chunk.remove_prefix(1);
        break;
    }
  }
  if (failed) return ChunkMatch::kNoMatch;
  *rest = s;
  return ChunkMatch::kMatch;
}

// Calls `pred` on each entry of allSuffixes(path) until one returns true.
template <typename Pred>
bool anySuffix(std::string_view path, Pred pred) {
  if (!path.empty() && pred(path)) return true;
  for (size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    std::string_view rest = path.substr(slash + 1);
    if (!rest.empty() && pred(rest)) return true;
  }
  return false;
}

// anySuffix(path, ShellMatch(pattern, .)) for a pattern without "/": no
// element of such a pattern matches "/", so only the last element of the
// path (when not empty) can be matched, and the other suffixes need no try.
bool lastElementMatches(std::string_view pattern, std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return !last.empty() && ShellMatch(pattern, last);
}

// anySuffix(path, ShellMatch(pattern, .)), with the short cut above.
bool anySuffixMatches(std::string_view pattern, std::string_view path) {
  if (pattern.find('/') == std::string_view::npos) return lastElementMatches(pattern, path);
  return anySuffix(path, [pattern](std::string_view s) { return ShellMatch(pattern, s); });
}

bool hasDirPrefix(std::string_view name, std::string_view prefix) {
  return name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
         name[prefix.size()] == '/';
}

std::string replaceDoubleStars(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    out += pattern[i];
    if (pattern[i] == '*' && i + 1 < pattern.size() && pattern[i + 1] == '*') ++i;
  }
  return out;
}

// True when no byte of `s` has a meaning of its own in a pattern.
bool isPlainText(std::string_view s) { return s.find_first_of("*?[\\") == std::string_view::npos; }

// Most ignore rules are a plain name (".DS_Store") or a star and a plain
// ending ("*.pyc", "*~"); these are decided without the general matcher,
// with the answer it gives: the same text, or a name that ends in the text
// and holds no "/" before it. Nullopt for every other pattern.
std::optional<bool> matchCommonShape(std::string_view pattern, std::string_view name) {
  if (isPlainText(pattern)) return pattern == name;
  if (pattern.front() != '*') return std::nullopt;
  const std::string_view ending = pattern.substr(1);
  if (ending.empty() || !isPlainText(ending)) return std::nullopt;
  if (name.size() < ending.size()) return false;
  const size_t cut = name.size() - ending.size();
  return name.substr(cut) == ending && name.substr(0, cut).find('/') == std::string_view::npos;
}

}  // namespace

bool ShellMatch(std::string_view pattern, std::string_view name) {
  if (std::optional<bool> quick = matchCommonShape(pattern, name)) return *quick;
  while (!pattern.empty()) {
    const Chunk chunk = scanChunk(&pattern);
    if (chunk.star && chunk.text.empty()) return name.find('/') == std::string_view::npos;
    std::string_view rest;
    ChunkMatch m = matchChunk(chunk.text, name, &rest);
    // The last chunk must use up the name; an earlier one may leave a rest.
    if (m == ChunkMatch::kMatch && (rest.empty() || !pattern.empty())) {
      name = rest;
      continue;
    }
    if (m == ChunkMatch::kBadPattern || !chunk.star) return false;
    // The star swallows one more character at a time, never a "/". Where the
    // chunk starts with a plain byte, only places holding that byte are
    // tried: any other place gives no match, and a malformed chunk gives
    // false whether it is tried or not.
    const char lead = chunk.text.front();
    const bool plainLead = lead != '[' && lead != '?' && lead != '\\';
    bool advanced = false;
    for (size_t i = 0; !advanced && i < name.size() && name[i] != '/'; ++i) {
      if (plainLead && (i + 1 == name.size() || name[i + 1] != lead)) continue;
      m = matchChunk(chunk.text, name.substr(i + 1), &rest);
      if (m == ChunkMatch::kBadPattern) return false;
      if (m == ChunkMatch::kMatch && (rest.empty() || !pattern.empty())) {
        name = rest;
        advanced = true;
      }
    }
    if (!advanced) return false;
  }
  return name.empty();
}

bool matchGlob(std::string_view pattern, std::string_view name) {
  if (pattern.find("**") != std::string_view::npos) return matchAnyDepth(pattern, name);
  return ShellMatch(pattern, name);
}

bool matchAnyDepth(std::string_view pattern, std::string_view name) {
  const size_t first = pattern.find("**");
  if (first == std::string_view::npos) return ShellMatch(pattern, name);
  if (pattern.find("**", first + 2) != std::string_view::npos) {
    return ShellMatch(replaceDoubleStars(pattern), name);
  }
  std::string_view prefix = pattern.substr(0, first);
  std::string_view suffix = pattern.substr(first + 2);
  if (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  if (!suffix.empty() && suffix.front() == '/') suffix.remove_prefix(1);
  if (prefix.empty()) return suffix.empty() || anySuffixMatches(suffix, name);
  if (suffix.empty()) return ShellMatch(prefix, name) || hasDirPrefix(name, prefix);
  if (!hasDirPrefix(name, prefix)) return false;
  return anySuffixMatches(suffix, name.substr(prefix.size() + 1));
}

std::vector<std::string_view> allSuffixes(std::string_view path) {
  std::vector<std::string_view> out;
  anySuffix(path, [&out](std::string_view s) {
    out.push_back(s);
    return false;
  });
  return out;
}

}  // namespace pavik::gitignore
