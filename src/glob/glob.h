// Glob patterns over "/"-separated relative paths.
//
// The dialect: `*` (a run of characters other than "/"), `?` (one character
// other than "/"), classes `[abc]`, `[a-z]`, `[!a-z]`, `[^a-z]` (one character
// other than "/"), brace alternatives `{a,b{c,d}}` that may hold any other
// element, `\` escapes (also inside classes), and `**`. A `**` that forms a
// whole path element matches any number of whole elements, including none:
// `**/x` matches "x" and "a/b/x", `a/**/x` matches "a/x", and `a/**` matches
// "a" and everything below it. A `**` inside a longer element is a `*`.
// Matching is case-sensitive, by UTF-8 character, over the whole path; "/" is
// the only separator.
//
// A pattern is compiled once into a small automaton and matched by keeping
// the set of live states, so the cost of a match is bounded by the path
// length times the pattern length, whatever the pattern (no backtracking).
//
// Thread-safety: a Pattern is immutable after Compile; any number of threads
// may match against it at once, each with its own State objects.
#ifndef PAVIK_GLOB_GLOB_H_
#define PAVIK_GLOB_GLOB_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace pavik::glob {

// Checks the validity rules without building anything: false when a `[` is
// not closed or closes with no member, when a `}` has no open `{` or a `{` is
// never closed, or when the pattern ends in a lone backslash. Braces nested
// more than 1000 deep are refused too.
bool IsValid(std::string_view pattern);

class Pattern {
 public:
  // Live states after some prefix of a path. Reusable: handing the same
  // State objects to every Advance avoids allocation after the first few.
  class State {
   private:
    friend class Pattern;
    std::vector<uint32_t> nodes_;  // consuming nodes and the accepting node
    std::vector<uint32_t> next_;   // scratch for the following step
    std::vector<uint32_t> stack_;  // scratch for epsilon closures
    std::vector<uint64_t> seen_;   // scratch membership bits
  };

  // Fails with "invalid glob pattern" when IsValid(pattern) is false.
  static Result<Pattern> Compile(std::string_view pattern);

  // True when the whole of `path` matches.
  bool Match(std::string_view path) const;

  // Incremental matching along a directory walk. Start gives the state for
  // the workspace root. Advance consumes one path element: `to` becomes the
  // state for the path `from` + `name`, which is both the state to test with
  // Accepts (does that path match?) and the state to hand to Advance for the
  // entries below it. `to` must not be `from`.
  void Start(State* s) const;
  void Advance(const State& from, std::string_view name, State* to) const;
  bool Accepts(const State& s) const;
  // Whether the path of `dir` + `name` matches; the same as Advance then
  // Accepts, but rejects most names without running the automaton.
  // `scratch` is overwritten.
  bool MatchesEntry(const State& dir, std::string_view name, State* scratch) const;
  // False when no longer path that starts with the state's path (and a "/")
  // can match: a walk need not enter a directory whose state is not alive.
  bool Alive(const State& s) const;

 private:
  enum class Op : uint8_t {
    kLiteral,     // one character equal to `cp`
    kNotSlash,    // any one character but "/"
    kAnyChar,     // any one character
    kClass,       // one character but "/" in (or, negated, not in) classes_[arg]
    kSplit,       // epsilon edges to `outs`
    kAfterSlash,  // epsilon edges to `outs`, taken only right after a "/"
    kAccept,
  };
  struct Node {
    Op op = Op::kSplit;
    char32_t cp = 0;
    uint32_t arg = 0;            // class index; for kSplit, kStarSplit or 0
    uint32_t out = 0;            // successor of a consuming node
    std::vector<uint32_t> outs;  // epsilon successors
  };
  static constexpr uint32_t kStarSplit = 1;  // the split that starts a `*` or `**`
  struct Class {
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;
  };
  struct Item;
  using Sequence = std::vector<Item>;
  class Parser;
  friend class Parser;
  friend bool IsValid(std::string_view pattern);

  static std::string LiteralTail(const Sequence& items);
  uint32_t AddNode(Node n);
  uint32_t BuildSequence(const Sequence& seq, uint32_t cont);
  uint32_t BuildItem(const Item& item, uint32_t cont);
  uint32_t BuildStar(uint32_t cont);
  uint32_t BuildDoubleStar(uint32_t cont);
  void FirstConsuming(uint32_t node, std::vector<uint32_t>* out) const;
  bool Consumes(const Node& n, char32_t c) const;
  void AddClosure(State* s, uint32_t node, bool after_slash, std::vector<uint32_t>* into) const;
  void Feed(State* s, char32_t c) const;

  std::vector<Node> nodes_;
  std::vector<Class> classes_;
  uint32_t start_ = 0;
  uint32_t accept_ = 0;
  // UTF-8 of the plain characters that end the pattern: every matching
  // path ends with them.
  std::string tail_;
};

}  // namespace pavik::glob

#endif  // PAVIK_GLOB_GLOB_H_
