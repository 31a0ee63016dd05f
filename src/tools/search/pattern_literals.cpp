#include "tools/search/pattern_literals.h"

#include <cctype>
#include <vector>

namespace pavik::tools {
namespace {

bool IsAsciiPunct(char c) { return static_cast<unsigned char>(c) < 0x80 && std::ispunct(c); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

// Scans the top level of a pattern. Each method that consumes syntax returns
// false when it meets something it does not understand; the scan then gives
// up on literals.
class Scanner {
 public:
  Scanner(std::string_view p, bool fold) : p_(p), fold_(fold) {}

  PatternLiterals Run() {
    PatternLiterals out;
    bool understood = true;
    while (understood && i_ < p_.size()) understood = Step();
    EndRun();
    if (!understood) return out;
    out.exact = pure_ && runs_.size() == 1 && runs_[0].size() == literal_bytes_;
    for (const std::string& r : runs_) {
      if (r.size() > out.required.size()) out.required = r;
    }
    return out;
  }

 private:
  bool Step() {
    const char c = p_[i_];
    switch (c) {
      case '\\':
        return Escape();
      case '[':
        Break();
        return SkipClass();
      case '(':
        Break();
        return SkipGroup();
      case '*':
      case '?':
      case '+':
        return Quantifier(c == '+');
      case '{':
        return Brace();
      case '|':
      case ')':
        return false;
      case '.':
      case '^':
      case '$':
      case '}':
      case '\r':
      case '\n':
        Break();
        ++i_;
        return true;
      default:
        Literal(Utf8Length(static_cast<unsigned char>(c)));
        return true;
    }
  }

  // Appends the character at i_ (len bytes) to the current run when it can
  // be searched as bytes under the case rule; otherwise ends the run.
  void Literal(size_t len) {
    if (i_ + len > p_.size()) len = p_.size() - i_;
    const std::string_view ch = p_.substr(i_, len);
    i_ += len;
    literal_bytes_ += len;
    const unsigned char lead = static_cast<unsigned char>(ch[0]);
    const bool foldable = lead < 0x80 && (lead | 0x20) != 'k' && (lead | 0x20) != 's';
    if (fold_ && !foldable) {
      Break();
      return;
    }
    cur_.append(ch);
    last_len_ = len;
  }

  void Break() {
    EndRun();
    pure_ = false;
  }

  void EndRun() {
    if (!cur_.empty()) runs_.push_back(cur_);
    cur_.clear();
    last_len_ = 0;
  }

  bool Escape() {
    if (i_ + 1 >= p_.size()) return false;
    const char d = p_[i_ + 1];
    if (IsAsciiPunct(d)) {
      ++i_;
      Literal(1);
      return true;
    }
    Break();
    i_ += 2;
    if (std::string_view("dDsSwWbBAzCaftnrv").find(d) != std::string_view::npos) return true;
    if (d == 'p' || d == 'P' || d == 'x') {
      if (i_ < p_.size() && p_[i_] == '{') return SkipPast('}');
      i_ += d == 'x' ? 2 : 1;
      return true;
    }
    if (d >= '0' && d <= '7') {
      for (int k = 0; k < 2 && i_ < p_.size() && p_[i_] >= '0' && p_[i_] <= '7'; ++k) ++i_;
      return true;
    }
    return false;  // \Q, \E and anything unknown
  }

  bool SkipPast(char close) {
    const size_t end = p_.find(close, i_);
    if (end == std::string_view::npos) return false;
    i_ = end + 1;
    return true;
  }

  // At "[": skips the class, honouring a leading "]" or "^]", escapes and
  // POSIX names such as [:alpha:].
  bool SkipClass() {
    ++i_;
    if (i_ < p_.size() && p_[i_] == '^') ++i_;
    if (i_ < p_.size() && p_[i_] == ']') ++i_;
    while (i_ < p_.size()) {
      const char c = p_[i_];
      if (c == ']') {
        ++i_;
        return true;
      }
      if (c == '\\') {
        if (i_ + 1 >= p_.size()) return false;
        const char d = p_[i_ + 1];
        if (d == 'Q' || d == 'E') return false;
        i_ += 2;
        if ((d == 'p' || d == 'P' || d == 'x') && i_ < p_.size() && p_[i_] == '{') {
          if (!SkipPast('}')) return false;
        }
        continue;
      }
      if (c == '[' && i_ + 1 < p_.size() && p_[i_ + 1] == ':') {
        const size_t end = p_.find(":]", i_ + 2);
        if (end != std::string_view::npos) {
          i_ = end + 2;
          continue;
        }
      }
      ++i_;
    }
    return false;
  }

  // At "(": skips a whole group. A flag group without ":" changes how the
  // rest of the pattern reads, so the scan gives up on it.
  bool SkipGroup() {
    if (p_.substr(i_, 2) == "(?") {
      const size_t j = p_.find_first_not_of("imsU-", i_ + 2);
      if (j != std::string_view::npos && p_[j] == ')') return false;
    }
    int depth = 0;
    while (i_ < p_.size()) {
      const char c = p_[i_];
      if (c == '\\') {
        if (i_ + 1 >= p_.size() || p_[i_ + 1] == 'Q') return false;
        i_ += 2;
      } else if (c == '[') {
        if (!SkipClass()) return false;
      } else {
        ++i_;
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) return true;
      }
    }
    return false;
  }

  // `*`, `?` make the preceding character optional; `+` keeps it but ends
  // the run (what follows need not be adjacent to it).
  bool Quantifier(bool keeps_one) {
    if (!keeps_one && last_len_ > 0) cur_.resize(cur_.size() - last_len_);
    Break();
    ++i_;
    if (i_ < p_.size() && p_[i_] == '?') ++i_;  // non-greedy form
    return true;
  }

  // "{n}", "{n,}" or "{n,m}" repeat; any other "{" is a plain character to
  // RE2, but is treated as unknown here (together with what follows up to a
  // "}"), which only loses literals.
  bool Brace() {
    size_t j = i_ + 1;
    size_t digits = 0;
    bool zero_min = true;
    while (j < p_.size() && IsDigit(p_[j])) {
      zero_min = zero_min && p_[j] == '0';
      ++j;
      ++digits;
    }
    if (digits > 0 && j < p_.size() && p_[j] == ',') {
      ++j;
      while (j < p_.size() && IsDigit(p_[j])) ++j;
    }
    if (digits > 0 && j < p_.size() && p_[j] == '}') {
      if (zero_min && last_len_ > 0) cur_.resize(cur_.size() - last_len_);
      Break();
      i_ = j + 1;
      if (i_ < p_.size() && p_[i_] == '?') ++i_;
      return true;
    }
    Break();
    const size_t close = p_.find('}', i_);
    i_ = close == std::string_view::npos ? p_.size() : close + 1;
    return true;
  }

  std::string_view p_;
  bool fold_;
  size_t i_ = 0;
  std::string cur_;
  size_t last_len_ = 0;       // bytes of the last character appended to cur_
  size_t literal_bytes_ = 0;  // bytes of all plain characters seen
  bool pure_ = true;          // nothing but plain characters so far
  std::vector<std::string> runs_;
};

bool HasLineAnchors(std::string_view p) {
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    if (p[i] == '\\' && (p[i + 1] == 'A' || p[i + 1] == 'z')) return true;
    if (p[i] == '(' && p[i + 1] == '?') {
      const size_t end = p.find_first_not_of("imsU-", i + 2);
      const std::string_view flags =
          p.substr(i + 2, end == std::string_view::npos ? end : end - i - 2);
      const size_t minus = flags.find('-');
      if (minus != std::string_view::npos && flags.find('m', minus) != std::string_view::npos) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

PatternLiterals AnalyzePattern(std::string_view pattern, bool fold_case) {
  PatternLiterals out = Scanner(pattern, fold_case).Run();
  out.line_anchors = HasLineAnchors(pattern);
  out.has_dollar = pattern.find('$') != std::string_view::npos;
  return out;
}

}  // namespace pavik::tools
