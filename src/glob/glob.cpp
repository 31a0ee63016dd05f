#include "glob/glob.h"

#include <algorithm>
#include <utility>

namespace pavik::glob {
namespace {

constexpr char32_t kReplacementChar = 0xFFFD;

// Braces nest at most this deep. Parsing and building recurse once per
// level; the bound keeps a hostile pattern from exhausting the stack.
constexpr int kMaxBraceDepth = 1000;

// Decodes the UTF-8 character at s[*i] and advances *i past it. Bytes that
// do not start a valid sequence decode one at a time as U+FFFD.
char32_t DecodeChar(std::string_view s, size_t* i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  const unsigned char c = p[*i];
  if (c < 0x80) {
    ++*i;
    return c;
  }
  size_t len = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  }
  if (len == 0 || *i + len > n || p[*i + 1] < lo || p[*i + 1] > hi) {
    ++*i;
    return kReplacementChar;
  }
  for (size_t k = 1; k < len; ++k) {
    if (k > 1 && (p[*i + k] & 0xC0) != 0x80) {
      ++*i;
      return kReplacementChar;
    }
    cp = (cp << 6) | (p[*i + k] & 0x3F);
  }
  *i += len;
  return cp;
}

}  // namespace

struct Pattern::Item {
  enum class Kind { kLiteral, kAnyOne, kStar, kDoubleStar, kClass, kAlternatives };
  Kind kind = Kind::kLiteral;
  char32_t cp = 0;
  uint32_t cls = 0;
  std::vector<Sequence> alternatives;
};

// Recursive-descent parser from pattern text to a tree of Items. When
// `pattern` is null it only validates (no classes are recorded).
class Pattern::Parser {
 public:
  Parser(std::string_view text, Pattern* pattern) : text_(text), pattern_(pattern) {}

  // Parses the whole text; false when it breaks a validity rule.
  bool ParseAll(Sequence* out) { return ParseSequence(0, out) && pos_ == text_.size(); }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return text_[pos_]; }

  // Parses items up to the end, or, inside braces (depth > 0), up to the
  // "," or "}" that ends the alternative (left unconsumed).
  bool ParseSequence(int depth, Sequence* out) {
    while (!AtEnd()) {
      const char c = Peek();
      if (depth > 0 && (c == ',' || c == '}')) return true;
      if (c == '}') return false;  // no open brace
      Item item;
      if (!ParseItem(depth, &item)) return false;
      out->push_back(std::move(item));
    }
    return depth == 0;  // a brace left open
  }

  bool ParseItem(int depth, Item* item) {
    const char c = Peek();
    switch (c) {
      case '\\':
        ++pos_;
        if (AtEnd()) return false;
        item->cp = DecodeChar(text_, &pos_);
        return true;
      case '*':
        ++pos_;
        item->kind = Item::Kind::kStar;
        if (!AtEnd() && Peek() == '*') {
          ++pos_;
          item->kind = Item::Kind::kDoubleStar;
        }
        return true;
      case '?':
        ++pos_;
        item->kind = Item::Kind::kAnyOne;
        return true;
      case '[':
        ++pos_;
        item->kind = Item::Kind::kClass;
        return ParseClass(item);
      case '{':
        ++pos_;
        item->kind = Item::Kind::kAlternatives;
        return ParseAlternatives(depth, item);
      default:
        item->cp = DecodeChar(text_, &pos_);
        return true;
    }
  }

  // After "[": optional negation, at least one member, then "]".
  bool ParseClass(Item* item) {
    Class cls;
    if (!AtEnd() && (Peek() == '!' || Peek() == '^')) {
      cls.negated = true;
      ++pos_;
    }
    while (!AtEnd() && Peek() != ']') {
      char32_t lo = 0;
      if (!ClassChar(&lo)) return false;
      char32_t hi = lo;
      if (pos_ + 1 < text_.size() && Peek() == '-' && text_[pos_ + 1] != ']') {
        ++pos_;
        if (!ClassChar(&hi)) return false;
      }
      cls.ranges.emplace_back(lo, hi);
    }
    if (AtEnd() || cls.ranges.empty()) return false;
    ++pos_;  // "]"
    if (pattern_ != nullptr) {
      item->cls = static_cast<uint32_t>(pattern_->classes_.size());
      pattern_->classes_.push_back(std::move(cls));
    }
    return true;
  }

  bool ClassChar(char32_t* out) {
    if (Peek() == '\\') {
      ++pos_;
      if (AtEnd()) return false;
    }
    *out = DecodeChar(text_, &pos_);
    return true;
  }

  // After "{": alternatives separated by "," up to the matching "}".
  bool ParseAlternatives(int depth, Item* item) {
    if (depth >= kMaxBraceDepth) return false;
    for (;;) {
      Sequence alt;
      if (!ParseSequence(depth + 1, &alt)) return false;
      item->alternatives.push_back(std::move(alt));
      if (AtEnd()) return false;
      const char c = text_[pos_++];
      if (c == '}') return true;
    }
  }

  std::string_view text_;
  Pattern* pattern_;
  size_t pos_ = 0;
};

bool IsValid(std::string_view pattern) {
  Pattern::Sequence unused;
  return Pattern::Parser(pattern, nullptr).ParseAll(&unused);
}

// The automaton reads the path framed by one "/" on each side ("/a/b/"),
// and the pattern is framed the same way. With the frame, a `**` that forms
// a whole element always stands between two "/" characters, so the start,
// the middle and the end of a pattern need no separate cases: "/" `**` "/"
// matches either a single "/" (no element at all) or "/", anything, "/".
Result<Pattern> Pattern::Compile(std::string_view pattern) {
  Pattern p;
  Sequence items;
  if (!Parser(pattern, &p).ParseAll(&items)) return Status::Error("invalid glob pattern");
  p.accept_ = p.AddNode(Node{Op::kAccept, 0, 0, 0, {}});
  const uint32_t tail = p.AddNode(Node{Op::kLiteral, U'/', 0, p.accept_, {}});
  const uint32_t body = p.BuildSequence(items, tail);
  p.start_ = p.AddNode(Node{Op::kLiteral, U'/', 0, body, {}});
  p.tail_ = LiteralTail(items);
  return p;
}

// The trailing plain characters of the top level, as UTF-8. A U+FFFD stops
// it: the replacement character also stands for undecodable bytes.
std::string Pattern::LiteralTail(const Sequence& items) {
  std::string tail;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const char32_t c = it->cp;
    if (it->kind != Item::Kind::kLiteral || c == kReplacementChar) break;
    char buf[4];
    size_t n;
    if (c < 0x80) {
      buf[0] = static_cast<char>(c);
      n = 1;
    } else if (c < 0x800) {
      buf[0] = static_cast<char>(0xC0 | (c >> 6));
      buf[1] = static_cast<char>(0x80 | (c & 0x3F));
      n = 2;
    } else if (c < 0x10000) {
      buf[0] = static_cast<char>(0xE0 | (c >> 12));
      buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buf[2] = static_cast<char>(0x80 | (c & 0x3F));
      n = 3;
    } else {
      buf[0] = static_cast<char>(0xF0 | (c >> 18));
      buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buf[3] = static_cast<char>(0x80 | (c & 0x3F));
      n = 4;
    }
    tail.insert(0, buf, n);
  }
  return tail;
}

uint32_t Pattern::AddNode(Node n) {
  nodes_.push_back(std::move(n));
  return static_cast<uint32_t>(nodes_.size() - 1);
}

// Builds back to front: each item is compiled knowing the node that follows
// it (`cont`), so alternatives simply share their continuation.
uint32_t Pattern::BuildSequence(const Sequence& seq, uint32_t cont) {
  for (auto it = seq.rbegin(); it != seq.rend(); ++it) cont = BuildItem(*it, cont);
  return cont;
}

uint32_t Pattern::BuildItem(const Item& item, uint32_t cont) {
  switch (item.kind) {
    case Item::Kind::kLiteral:
      return AddNode(Node{Op::kLiteral, item.cp, 0, cont, {}});
    case Item::Kind::kAnyOne:
      return AddNode(Node{Op::kNotSlash, 0, 0, cont, {}});
    case Item::Kind::kClass:
      return AddNode(Node{Op::kClass, 0, item.cls, cont, {}});
    case Item::Kind::kStar:
      return BuildStar(cont);
    case Item::Kind::kDoubleStar:
      return BuildDoubleStar(cont);
    case Item::Kind::kAlternatives: {
      Node split;
      for (const Sequence& alt : item.alternatives) split.outs.push_back(BuildSequence(alt, cont));
      return AddNode(std::move(split));
    }
  }
  return cont;
}

uint32_t Pattern::BuildStar(uint32_t cont) {
  const uint32_t loop = AddNode(Node{Op::kSplit, 0, kStarSplit, 0, {}});
  const uint32_t one = AddNode(Node{Op::kNotSlash, 0, 0, loop, {}});
  nodes_[loop].outs = {one, cont};
  return loop;
}

// A `**` is always usable as a `*`. It is also a whole element when a "/"
// stands before it in the pattern (checked while matching: the character
// consumed just before must be "/") and a "/" follows it (one of the first
// consuming nodes of `cont` is a "/" literal). As a whole element it either
// vanishes together with that following "/" or consumes anything up to it.
uint32_t Pattern::BuildDoubleStar(uint32_t cont) {
  const uint32_t star = BuildStar(cont);
  std::vector<uint32_t> first;
  FirstConsuming(cont, &first);
  std::vector<uint32_t> slashes;
  for (uint32_t n : first) {
    if (nodes_[n].op == Op::kLiteral && nodes_[n].cp == U'/') slashes.push_back(n);
  }
  if (slashes.empty()) return star;
  const uint32_t more = AddNode(Node{});
  const uint32_t any = AddNode(Node{Op::kAnyChar, 0, 0, more, {}});
  nodes_[more].outs = slashes;
  nodes_[more].outs.push_back(any);
  Node whole{Op::kAfterSlash, 0, 0, 0, {any}};
  for (uint32_t n : slashes) whole.outs.push_back(nodes_[n].out);
  const uint32_t element = AddNode(std::move(whole));
  return AddNode(Node{Op::kSplit, 0, kStarSplit, 0, {star, element}});
}

// The nodes that can consume the pattern character right after an item
// whose continuation is `node`: epsilon edges of braces are followed, but a
// `*` or `**` counts as a character of its own and is not looked through.
void Pattern::FirstConsuming(uint32_t node, std::vector<uint32_t>* out) const {
  std::vector<bool> seen(nodes_.size());
  std::vector<uint32_t> stack{node};
  while (!stack.empty()) {
    const uint32_t n = stack.back();
    stack.pop_back();
    if (seen[n]) continue;
    seen[n] = true;
    const Node& nd = nodes_[n];
    if (nd.op == Op::kSplit && nd.arg != kStarSplit) {
      stack.insert(stack.end(), nd.outs.begin(), nd.outs.end());
    } else {
      out->push_back(n);
    }
  }
}

bool Pattern::Consumes(const Node& n, char32_t c) const {
  switch (n.op) {
    case Op::kLiteral:
      return n.cp == c;
    case Op::kNotSlash:
      return c != U'/';
    case Op::kAnyChar:
      return true;
    case Op::kClass: {
      if (c == U'/') return false;
      const Class& cls = classes_[n.arg];
      const bool in = std::any_of(cls.ranges.begin(), cls.ranges.end(),
                                  [c](const auto& r) { return r.first <= c && c <= r.second; });
      return in != cls.negated;
    }
    default:
      return false;
  }
}

// Adds `node` and everything reachable from it by epsilon edges to `into`,
// skipping nodes already marked in s->seen_.
void Pattern::AddClosure(State* s, uint32_t node, bool after_slash,
                         std::vector<uint32_t>* into) const {
  s->stack_.clear();
  s->stack_.push_back(node);
  while (!s->stack_.empty()) {
    const uint32_t n = s->stack_.back();
    s->stack_.pop_back();
    uint64_t& word = s->seen_[n / 64];
    const uint64_t bit = uint64_t{1} << (n % 64);
    if (word & bit) continue;
    word |= bit;
    const Node& nd = nodes_[n];
    if (nd.op == Op::kSplit || (nd.op == Op::kAfterSlash && after_slash)) {
      // Reverse order keeps the visiting order stable; it does not affect
      // the result, only which duplicates are skipped first.
      s->stack_.insert(s->stack_.end(), nd.outs.rbegin(), nd.outs.rend());
    } else if (nd.op != Op::kAfterSlash) {
      into->push_back(n);
    }
  }
}

void Pattern::Feed(State* s, char32_t c) const {
  std::fill(s->seen_.begin(), s->seen_.end(), 0);
  s->next_.clear();
  const bool slash = c == U'/';
  for (uint32_t n : s->nodes_) {
    const Node& nd = nodes_[n];
    if (Consumes(nd, c)) AddClosure(s, nd.out, slash, &s->next_);
  }
  s->nodes_.swap(s->next_);
}

void Pattern::Start(State* s) const {
  s->seen_.assign((nodes_.size() + 63) / 64, 0);
  s->nodes_.clear();
  AddClosure(s, start_, false, &s->nodes_);
  Feed(s, U'/');
}

void Pattern::Advance(const State& from, std::string_view name, State* to) const {
  to->nodes_.assign(from.nodes_.begin(), from.nodes_.end());
  to->seen_.resize((nodes_.size() + 63) / 64);
  size_t i = 0;
  while (i < name.size() && !to->nodes_.empty()) Feed(to, DecodeChar(name, &i));
  if (!to->nodes_.empty()) Feed(to, U'/');
}

bool Pattern::Accepts(const State& s) const {
  return std::find(s.nodes_.begin(), s.nodes_.end(), accept_) != s.nodes_.end();
}

bool Pattern::MatchesEntry(const State& dir, std::string_view name, State* scratch) const {
  if (tail_.size() > name.size() ? tail_.find('/') == std::string::npos
                                 : name.substr(name.size() - tail_.size()) != tail_) {
    // A tail longer than the name may still end in the parent's path when
    // it holds a "/"; otherwise the name is too short to match.
    return false;
  }
  Advance(dir, name, scratch);
  return Accepts(*scratch);
}

bool Pattern::Alive(const State& s) const {
  return std::any_of(s.nodes_.begin(), s.nodes_.end(), [this](uint32_t n) { return n != accept_; });
}

bool Pattern::Match(std::string_view path) const {
  State root, end;
  Start(&root);
  Advance(root, path, &end);
  return Accepts(end);
}

}  // namespace pavik::glob
